#include "reg/network_settings.h"

void FixProxySettings(WorkerParams&) {}
void FixDnsSettings(WorkerParams&, const wchar_t*) {}
