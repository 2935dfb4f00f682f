#include "reg/network_settings_win.h"

void FixProxySettings(ScanContext&) {}
void FixDnsSettings(ScanContext&, const wchar_t*) {}
