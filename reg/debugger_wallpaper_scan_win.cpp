#include "reg/debugger_wallpaper_scan_win.h"

// Empty until the image-file-execution-options scanner lands.
void ScanIfeo(ScanContext&) {}
// Empty until the wallpaper check lands.
void CheckWallpaper(ScanContext&) {}
// Empty until the missing-value check lands.
void CheckMissingValue(HKEY, const std::wstring&, std::uint32_t, const std::wstring&, const std::wstring&,
                       ScanContext&) {}
// Empty until the browser-command check lands.
void CheckBrowserCommand(HKEY, const std::wstring&, std::uint32_t, const std::wstring&, const std::wstring&,
                         ScanContext&) {}
