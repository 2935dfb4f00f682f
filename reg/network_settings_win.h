#pragma once
// Proxy and DNS settings: scan and removal. Empty until the registry scanners land.
#include "detect/scan_context_win.h"

// The current user's and the machine's proxy settings, then the other browsers' settings.
void FixProxySettings(ScanContext& scan);
// The DNS servers of one control set's Tcpip parameters key.
void FixDnsSettings(ScanContext& scan, const wchar_t* parameters_key);
