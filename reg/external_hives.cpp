/*
 * Makes the text decisions behind the scan of other installations' hives, working on strings and
 * the structures passed in, without opening a drive, file or key. The scan first picks a drive,
 * then feeds each folder value it reads into the installation's SystemInfo. Those folders keep the
 * drive letters that installation wrote, so they must go through MapPathToDrive before a file on
 * the real drive is touched.
 */
#include "reg/external_hives.h"

#include "platform/text.h"
#include "reg/reg_key.h"

namespace {

// Value name of the installation's registry -> the folder it sets.
struct FolderValue {
  const wchar_t* name;
  FolderIndex folder;
};
// Names are matched whole, so "AppData" never catches "Common AppData". "SystemRoot" is not listed
// because it sets several fields at once.
constexpr FolderValue kFolderValues[] = {
    {L"Common Start Menu", kFolderCommonStartMenu},
    {L"Common AppData", kFolderCommonAppData},
    {L"Common Startup", kFolderCommonStartup},
    {L"Common Desktop", kFolderCommonDesktop},
    {L"ProgramFilesDir", kFolderProgramFiles},
    {L"ProgramFilesDir (x86)", kFolderProgramFilesX86},
    {L"AppData", kFolderAppData},
    {L"Desktop", kFolderDesktop},
    {L"Local AppData", kFolderLocalAppData},
    {L"Personal", kFolderDocuments},
    {L"Start Menu", kFolderStartMenu},
    {L"Startup", kFolderStartup},
};

}  // namespace

bool ExamineExternalDrive(const DriveInfo& drive, const std::wstring& system_drive) {
  if (drive.type != kDriveFixed && drive.type != kDriveRemovable) return false;
  // Windows reports floppy drives as removable too, so the type test alone would let them through.
  if (NameContainsNoCase(drive.device_path, L"floppy")) return false;
  return !equal_ignoring_case(drive.name, system_drive);
}

std::wstring MapPathToDrive(const std::wstring& drive, const std::wstring& path) {
  // Only a path that starts with a drive is moved: a bare name would lose its first two letters.
  if (path.size() <= 2 || path[1] != L':') return path;
  // The rest keeps its leading backslash, so `drive` must come without one: "E:" + "\Temp\x.exe".
  return drive + path.substr(2);
}

std::wstring ExternalUserLabel(const std::wstring& drive, const std::wstring& profile) { return drive + profile; }

std::vector<std::wstring> ProfileHivePaths(const std::wstring& profiles_root,
                                           const std::vector<std::wstring>& folder_names) {
  std::vector<std::wstring> paths;
  for (const std::wstring& name : folder_names) {
    // The scan passes one name at a time and takes an empty result as "skip this folder".
    if (name.empty() || name == L"." || name == L"..") continue;
    paths.push_back(profiles_root + L"\\" + name + L"\\NTUSER.DAT");
  }
  return paths;
}

std::uint32_t ExternalKeyView(const std::wstring& key_path) {
  // Both backslashes must be present: a path ending in "\Wow6432Node" gets kView64.
  return NameContainsNoCase(key_path, L"\\Wow6432Node\\") ? kView32 : kView64;
}

void AddExternalHive(std::vector<std::wstring>& hives, const std::wstring& path) {
  for (const std::wstring& known : hives) {
    if (equal_ignoring_case(known, path)) return;
  }
  hives.push_back(path);
}

bool ApplyExternalFolderValue(SystemInfo& installation, const std::wstring& name, const std::wstring& text) {
  if (equal_ignoring_case(name, L"SystemRoot")) {
    installation.folders[kFolderWindows] = text;
    installation.folders[kFolderSystem] = text + L"\\system32";
    installation.folders[kFolderSystemX86] = text + L"\\syswow64";
    installation.folders[kFolderTemp] = text + L"\\temp";
    // "C:\Windows" gives "C:", the installation's own letter, even when its drive is now "E:".
    installation.system_drive = text.substr(0, 2);
    return true;
  }
  for (const FolderValue& value : kFolderValues) {
    if (equal_ignoring_case(name, value.name)) {
      installation.folders[value.folder] = text;
      return true;
    }
  }
  return false;
}

std::wstring ExternalHiveCopyBase(const std::wstring& hive_path) {
  std::wstring base;
  for (wchar_t c : hive_path) {
    base += (c == L':' || c == L'\\' || c == L'/') ? L'_' : c;
  }
  // "D:\x" gives "D__x": one separator is enough.
  std::wstring out;
  for (wchar_t c : base) {
    // Comparing with the last character kept shrinks a run of any length to one '_'.
    if (c == L'_' && !out.empty() && out.back() == L'_') continue;
    out += c;
  }
  return out;
}
