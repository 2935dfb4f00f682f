#pragma once
// Debugger entries, the wallpaper, a missing open command and the browsers' start commands.
#include <windows.h>

#include <cstdint>
#include <string>

#include "detect/scan_context_win.h"

void ScanIfeo(ScanContext& scan);
void CheckWallpaper(ScanContext& scan);
void CheckMissingValue(HKEY root, const std::wstring& key_path, std::uint32_t view, const std::wstring& value_name,
                       const std::wstring& good_text, ScanContext& scan);
void CheckBrowserCommand(HKEY root, const std::wstring& key_path, std::uint32_t view, const std::wstring& exe_name,
                         const std::wstring& folder_name, ScanContext& scan);
