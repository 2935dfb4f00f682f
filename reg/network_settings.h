#pragma once
// Proxy and DNS settings: scan and removal. Empty until the registry scanners land.
#include "app/app_context.h"

// The current user's and the machine's proxy settings, then the other browsers' settings.
void FixProxySettings(WorkerParams& params);
// The DNS servers of one control set's Tcpip parameters key.
void FixDnsSettings(WorkerParams& params, const wchar_t* parameters_key);
