/*
 * Builds a scan context whose user folders point into another profile, and looks up where profiles
 * lie. The path macros in the shared lists are swapped while a view lives, so nested views must
 * end in reverse order.
 */
#include "reg/profile_view_win.h"

#include <windows.h>
#include <userenv.h>

#include <cwchar>

#include "platform/system_info_win.h"
#include "platform/text.h"
#include "reg/profile_paths.h"
#include "reg/reg_access_win.h"
#include "reg/reg_key.h"

ProfileView::ProfileView(const ScanContext& base, const std::wstring& profile)
    : system(*base.system), scan(base), lists(base.lists) {
  const std::wstring own = base.system->folders[kFolderProfile];
  for (std::wstring& folder : system.folders) folder = FolderInProfile(folder, own, profile);
  // Points into this very object, which is why a view cannot be copied.
  scan.system = &system;
  saved_macros = lists->macros;
  BuildPathMacros(system, lists->macros);
}

ProfileView::~ProfileView() { lists->macros = saved_macros; }

std::wstring ProfilesFolder() {
  DWORD size = 0;
  // This call only asks for the needed size, terminating zero included; the zero is cut off below.
  GetProfilesDirectoryW(nullptr, &size);
  if (size == 0) return {};
  std::wstring folder(size, L'\0');
  if (!GetProfilesDirectoryW(folder.data(), &size)) return {};
  folder.resize(std::wcslen(folder.c_str()));
  return folder;
}

std::wstring ProfileOfUser(const std::wstring& sid) {
  RegKey key;
  ReadKey(true, HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid, kView64,
          nullptr, key);
  if (key.open_status != 0) return {};
  for (const RegValue& value : key.values) {
    if (equal_ignoring_case(value.name, L"ProfileImagePath")) return ExpandEnvironment(value.text);
  }
  return {};
}
