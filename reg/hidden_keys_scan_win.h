#pragma once
// Keys hidden from the registry functions, and the hives of other installations on the disks.
#include <windows.h>

#include <cstdint>
#include <string>

#include "detect/scan_context_win.h"

void ScanHiddenEntries(HKEY root, const std::wstring& key_path, const std::wstring& tag, std::uint32_t category,
                       ScanContext& scan);
void ScanExternalHives(ScanContext& scan);
