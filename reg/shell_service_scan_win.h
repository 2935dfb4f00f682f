#pragma once
// The shell-value, service and class-identifier scanners.
#include <windows.h>

#include <cstdint>
#include <string>

#include "detect/scan_context_win.h"

void ScanClsid(ScanContext& scan);
void ScanShellKey(HKEY root, const std::wstring& key_path, const std::wstring& user_label, std::uint32_t view,
                  ScanContext& scan);
void ScanShellKeyAllUsers(const std::wstring& key_path, ScanContext& scan);
void ScanServices(const std::wstring& services_path, ScanContext& scan);
// mode 0: the GUID is the value name, 1: the value's data, 2: a subkey name.
void ScanGuidList(HKEY root, const std::wstring& key_path, const std::wstring& tag, std::uint32_t category,
                  std::uint32_t mode, ScanContext& scan);
