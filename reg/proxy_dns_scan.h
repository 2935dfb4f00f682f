#pragma once
// The proxy and DNS scanners of Scan and Delete mode.
#include <windows.h>

#include <string>

#include "app/app_context.h"

void CheckIeProxy(HKEY root, WorkerParams& params);
void CheckFirefoxProxy(WorkerParams& params);
void ScanDnsServers(const std::wstring& parameters_path, WorkerParams& params);
