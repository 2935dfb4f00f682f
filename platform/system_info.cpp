/*
 * Derives paths, names and descriptions from facts already gathered in a SystemInfo, without
 * calling Windows itself. For another installation, InstallationSystemFolder picks the system
 * folder and FillInstallationPaths builds the rest from it, including the hive paths through
 * FillHivePaths. The functions that read info.folders use whatever is there, so the folders have
 * to be filled first.
 */
#include "platform/system_info.h"


void BuildPathMacros(const SystemInfo& info, PathMacros& macros) {
  macros[L"@@WIN@@"] = info.folders[kFolderWindows];
  macros[L"@@SYS32@@"] = info.folders[kFolderSystem];
  macros[L"@@SYSWOW64@@"] = info.folders[kFolderSystemX86];
  macros[L"@@APPDATA@@"] = info.folders[kFolderAppData];
  macros[L"@@LOCALAPPDATA@@"] = info.folders[kFolderLocalAppData];
  macros[L"@@SYSDRV@@"] = info.system_drive;
  // The system's own Program Files folder, as localized ("C:\\Programme"); a 32-bit process on
  // 64-bit Windows is shown the x86 one under that name, hence the native one where it is known.
  macros[L"@@PROGRAMFILES@@"] =
      info.native_program_files.empty() ? info.folders[kFolderProgramFiles] : info.native_program_files;
  macros[L"@@PROGRAMFILESX86@@"] = info.folders[kFolderProgramFilesX86];
}

std::wstring JoinDriveNames(const SystemInfo& info) {
  std::wstring names;
  for (const DriveInfo& drive : info.local_drives) names += drive.name;
  return names;
}

// These short names differ from those OsFromVersion gives for the same id: 5 is "Windows Seven"
// here and "Windows 7" there.
std::wstring OsName(std::uint32_t os_id) {
  switch (os_id) {
    case 1: return L"Windows 2000";
    case 2: return L"Windows XP";
    case 3: return L"Windows Server 2003";
    case 4: return L"Windows Vista";
    case 5: return L"Windows Seven";
    case 6: return L"Windows Server 2008";
    case 7: return L"Windows Server 2008 R2";
    case 8: return L"Windows Eight";
    default: return L"NONE";
  }
}

OsVersionName OsFromVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t product_type) {
  const bool workstation = product_type == 1;
  if (major == 5 && minor == 0) return {L"Windows 2000", 1};
  if (major == 5 && minor == 1) return {L"Windows XP", 2};
  if (major == 5 && minor == 2) return {L"Windows XP 64 / Windows Home Server / Windows Server 2003", 3};
  // Client and server releases share a version number, so only the product type separates them:
  // 6.0 is id 4 on a workstation and id 6 otherwise.
  if (major == 6 && minor == 0) return workstation ? OsVersionName{L"Windows Vista", 4} : OsVersionName{L"Windows Server 2008", 6};
  if (major == 6 && minor == 1) return workstation ? OsVersionName{L"Windows 7", 5} : OsVersionName{L"Windows Server 2008 R2", 7};
  if (major == 6 && minor == 2 && workstation) return {L"Windows 8", 8};
  return {};
}

// The leading space is part of the text because FormatOsDescription appends it without a
// separator.
std::wstring BitText(bool machine_64bit) { return machine_64bit ? L" 64 bits version" : L" 32 bits version"; }

std::wstring FormatOsDescription(const std::wstring& name, std::uint32_t major, std::uint32_t minor,
                                 std::uint32_t build, const std::wstring& service_pack,
                                 const std::wstring& bit_text) {
  // An empty service pack still leaves its space: "Windows 7", 6, 1, 7601 and " 64 bits version"
  // give "Windows 7 (6.1.7601 ) 64 bits version".
  std::wstring text = name + L" (" + std::to_wstring(major) + L"." + std::to_wstring(minor) + L"." +
                      std::to_wstring(build) + L" " + service_pack + L")" + bit_text;
  // The description has room for 259 characters; a longer one is cut.
  if (text.size() > 259) text.resize(259);
  return text;
}

void FillHivePaths(SystemInfo& info, const std::wstring& profile_folder) {
  const std::wstring& system = info.folders[kFolderSystem];
  info.hive_paths[kHiveSystem] = system + L"\\config\\SYSTEM";
  info.hive_paths[kHiveSoftware] = system + L"\\config\\SOFTWARE";
  info.hive_paths[kHiveSecurity] = system + L"\\config\\SECURITY";
  info.hive_paths[kHiveSam] = system + L"\\config\\SAM";
  info.hive_paths[kHiveDefault] = system + L"\\config\\DEFAULT";
  // Without a profile folder the user hive path stays empty, rather than becoming "\NTUSER.DAT" on
  // the current drive.
  info.hive_paths[kHiveNtUser] = profile_folder.empty() ? std::wstring() : profile_folder + L"\\NTUSER.DAT";
}

std::wstring InstallationSystemFolder(const std::wstring& drive, const FileExistsFn& exists) {
  static const wchar_t* const kWindowsFolders[] = {L"\\windows", L"\\WINNT"};
  for (const wchar_t* windows : kWindowsFolders) {
    const std::wstring system = drive + windows + L"\\system32";
    // The hive file is probed, not just the folder. For "D:" the first test is
    // D:\windows\system32\config\SYSTEM, then the same under D:\WINNT. An empty `exists` function
    // finds nothing and leads to the default below.
    if (exists && exists(system + L"\\config\\SYSTEM")) return system;
  }
  return drive + kWindowsFolders[0] + L"\\system32";
}

void FillInstallationPaths(SystemInfo& info, const std::wstring& drive, const std::wstring& system_folder) {
  // Folders that cannot be derived from the system folder end up empty, so none from another
  // installation remains.
  for (std::wstring& folder : info.folders) folder.clear();
  info.folders[kFolderSystem] = system_folder;
  const std::size_t slash = system_folder.find_last_of(L'\\');
  // "D:\WINNT\system32" gives "D:\WINNT"; a text without a backslash leaves the Windows folder
  // empty.
  if (slash != std::wstring::npos) info.folders[kFolderWindows] = system_folder.substr(0, slash);
  // No user profile is known for this installation, so the NTUSER.DAT path is left empty.
  FillHivePaths(info, std::wstring());
  info.system_root_text = L"%SystemRoot%";
  info.system32_text = L"%SystemRoot%\\system32";
  info.install_drive = drive;
  info.system_drive.clear();
  info.quarantine_folder.clear();
  info.debug_log_path.clear();
}

void FillQuarantinePaths(SystemInfo& info) {
  info.quarantine_folder = info.folders[kFolderDesktop] + L"\\" + kQuarantineFolderName;
  info.debug_log_path = info.quarantine_folder + L"\\" + kDebugLogFileName;
}
