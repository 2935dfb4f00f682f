#pragma once
// The proxy and DNS scanners of Scan and Delete mode.
#include <windows.h>

#include <string>

#include "detect/scan_context_win.h"

void CheckIeProxy(HKEY root, ScanContext& scan);
void CheckFirefoxProxy(ScanContext& scan);
void ScanDnsServers(const std::wstring& parameters_path, ScanContext& scan);
