#pragma once
// Debugger entries, the wallpaper, a missing open command and the browsers' start commands.
#include <windows.h>

#include <cstdint>
#include <string>

#include "app/app_context.h"

void ScanIfeo(WorkerParams& params);
void CheckWallpaper(WorkerParams& params);
void CheckMissingValue(HKEY root, const std::wstring& key_path, std::uint32_t view, const std::wstring& value_name,
                       const std::wstring& good_text, WorkerParams& params);
void CheckBrowserCommand(HKEY root, const std::wstring& key_path, std::uint32_t view, const std::wstring& exe_name,
                         const std::wstring& folder_name, WorkerParams& params);
