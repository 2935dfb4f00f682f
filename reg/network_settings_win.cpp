#include "reg/network_settings_win.h"

void FixProxySettings(WorkerParams&) {}
void FixDnsSettings(WorkerParams&, const wchar_t*) {}
