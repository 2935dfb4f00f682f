#pragma once
// The shell-value, service and class-identifier scanners.
#include <windows.h>

#include <cstdint>
#include <string>

#include "app/app_context.h"

void ScanClsid(WorkerParams& params);
void ScanShellKey(HKEY root, const std::wstring& key_path, const std::wstring& user_label, std::uint32_t view,
                  WorkerParams& params);
void ScanShellKeyAllUsers(const std::wstring& key_path, WorkerParams& params);
void ScanServices(const std::wstring& services_path, WorkerParams& params);
// mode 0: the GUID is the value name, 1: the value's data, 2: a subkey name.
void ScanGuidList(HKEY root, const std::wstring& key_path, const std::wstring& tag, std::uint32_t category,
                  std::uint32_t mode, WorkerParams& params);
