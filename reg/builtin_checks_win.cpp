#include "reg/builtin_checks_win.h"

#include "reg/debugger_wallpaper_scan_win.h"
#include "reg/reg_key.h"

namespace {

// The start-menu commands of the browsers, each rebuilt from the program found in its own folder.
struct BrowserCommandRow {
  const wchar_t* key_path;
  const wchar_t* exe_name;
  const wchar_t* folder_name;
};

constexpr BrowserCommandRow kBrowserCommandRows[] = {
    {L"Software\\Clients\\StartMenuInternet\\FIREFOX.EXE\\shell\\open\\command", L"firefox.exe", L"firefox"},
    {L"Software\\Clients\\StartMenuInternet\\FIREFOX.EXE\\shell\\safemode\\command", L"firefox.exe", L"firefox"},
    {L"Software\\Clients\\StartMenuInternet\\IEXPLORE.EXE\\shell\\open\\command", L"iexplore.exe",
     L"internet explorer"},
    {L"Software\\Clients\\StartMenuInternet\\Opera.exe\\shell\\open\\command", L"opera.exe", L"opera"},
};

void CheckBrowserCommandRows(ScanContext& scan) {
  for (const BrowserCommandRow& row : kBrowserCommandRows) {
    CheckBrowserCommand(HKEY_LOCAL_MACHINE, row.key_path, kView64, row.exe_name, row.folder_name, scan);
  }
}

}  // namespace

// Each group is empty until the built-in table lands, except the browsers' commands and the
// executable open command, whose checks are in place.
void CheckPolicyRows(ScanContext&) {}
void CheckDesktopIconRows(ScanContext&) {}
void CheckPathRows(ScanContext&) {}
void CheckShellSpawnRows(ScanContext& scan) { CheckBrowserCommandRows(scan); }
void CheckMissingKeyRow(ScanContext& scan) {
  CheckMissingValue(HKEY_CLASSES_ROOT, L"exefile\\shell\\open\\command", kView64, L"", L"\"%1\" %*", scan);
}
void CheckSafeBootRows(ScanContext&) {}
void CheckCommandProcessorRows(ScanContext&) {}
void CheckDllLoadingRows(ScanContext&) {}
void CheckGuidRows(ScanContext&) {}
void CheckHiddenKeyRows(ScanContext&) {}
