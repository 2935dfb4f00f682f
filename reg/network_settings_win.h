#pragma once
// The proxy and DNS fix modes: the checks of Scan and Delete mode, removing what they find (the
// scan context's mode says which fix runs).
#include "detect/scan_context_win.h"

// The current user's and the machine's Internet Explorer proxy, then every Firefox profile's.
void FixProxySettings(ScanContext& scan);
// The DNS servers of one control set's Tcpip parameters key and of its interfaces.
void FixDnsSettings(ScanContext& scan, const wchar_t* parameters_key);
