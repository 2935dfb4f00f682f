/*
 * Fills a SystemInfo from what Windows reports. BuildSystemInfo describes the running installation
 * and also prepares the quarantine folder, while BuildSystemInfoForDrive takes its paths from
 * another drive and shares only the steps for system, user and drive facts. The order inside
 * BuildSystemInfo matters, since later paths are built from folders looked up earlier. A failed
 * folder lookup leaves an empty text instead of stopping the build. The redirection pair and
 * IsAdmin can be called on their own.
 */
#include "platform/system_info_win.h"

#include <windows.h>
#include <shlobj.h>
#include <wininet.h>

#include <vector>

#include "platform/admin_security_win.h"
#include "platform/handles_win.h"
#include "platform/process_bits_win.h"

namespace {

std::wstring ShellFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  // S_FALSE, returned for a valid folder id whose folder does not exist, is treated like a failure
  // and gives an empty text.
  if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK) return {};
  return buffer;
}

std::wstring LongTempFolder() {
  std::wstring temp = ExpandEnvironment(L"%TEMP%");
  wchar_t buffer[MAX_PATH] = {};
  // %TEMP% may hold 8.3 short names such as "LONGNA~1"; the long form is wanted so that the folder
  // matches paths written in full.
  DWORD length = GetLongPathNameW(temp.c_str(), buffer, MAX_PATH);
  // A long form that does not fit or a failed call keeps the text as expanded.
  if (length == 0 || length >= MAX_PATH) return temp;
  return buffer;
}

std::wstring UserName() {
  std::vector<wchar_t> buffer(32767);
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!GetUserNameW(buffer.data(), &size)) return {};
  return buffer.data();
}

// Under WOW64 the shell gives the x86 folder as Program Files; the 64-bit one is in the registry's
// 64-bit view. Empty for any other process, or when it cannot be read.
std::wstring NativeProgramFiles() {
  // Only a 32-bit process on 64-bit Windows needs this lookup; elsewhere the shell's own answer
  // stands.
  if (!RunningProcessBits().wow64) return {};
  KeyHandle key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE | ViewFlags(kView64), key.put()) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD size = MAX_PATH * sizeof(wchar_t);  // one character short: the text always ends
  DWORD type = 0;
  if (RegQueryValueExW(key.get(), L"ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return {};
  }
  // A REG_EXPAND_SZ value may still contain variables such as %SystemDrive%, which the registry
  // call does not expand.
  return type == REG_EXPAND_SZ ? ExpandEnvironment(buffer) : std::wstring(buffer);
}

// The facts that come from the running system whichever installation is described.
void FillRunningSystemFacts(SystemInfo& info) {
  // From what the process is, never from folder names: a lookup that fails or differs in case
  // must not make a 32-bit Windows look 64-bit.
  info.is_64bit = MachineIs64Bit(RunningProcessBits());
  info.is_x64_process = RunningProcessBits().process_64bit;
  std::uint32_t os_id = info.os_id;
  // Called for the id alone; the returned description is dropped. An unrecognised version leaves
  // the id as it was, 0 in a fresh SystemInfo.
  OsDescription(os_id);
  info.os_id = os_id;
}

void FillUserAndRights(SystemInfo& info) {
  ListDrives(info);
  // 0 means a normal start; other values mean one of the safe modes.
  info.safe_boot = GetSystemMetrics(SM_CLEANBOOT);
  info.user_name = UserName();
  info.is_admin = IsAdmin();
  info.process_id = GetCurrentProcessId();
  DWORD flags = 0;
  info.internet_connected = InternetGetConnectedState(&flags, 0) == 1;
}

}  // namespace

std::wstring ExpandEnvironment(const std::wstring& text) {
  std::vector<wchar_t> buffer(32767);
  DWORD length = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  // On success the length counts the closing null. A value above the buffer size is the room that
  // would have been needed, so the buffer is not used then.
  if (length == 0 || length > buffer.size()) return text;
  return buffer.data();
}

SystemInfo BuildSystemInfo() {
  SystemInfo info;
  wchar_t system[MAX_PATH] = {};
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  info.folders[kFolderSystem] = (length > 0 && length < MAX_PATH) ? system : L"";
  info.folders[kFolderProfile] = ShellFolder(CSIDL_PROFILE);
  // The hive paths are fixed here from GetSystemDirectoryW's answer. The table below sets
  // kFolderSystem again from the shell, but that does not change them, so this call has to follow
  // both folder lookups above.
  FillHivePaths(info, info.folders[kFolderProfile]);

  info.folders[kFolderTemp] = LongTempFolder();

  struct ShellFolderSource {
    FolderIndex index;
    int csidl;
  };
  static const ShellFolderSource kSources[] = {
      {kFolderDesktop, CSIDL_DESKTOPDIRECTORY},
      {kFolderAppData, CSIDL_APPDATA},
      {kFolderCommonAppData, CSIDL_COMMON_APPDATA},
      {kFolderLocalAppData, CSIDL_LOCAL_APPDATA},
      {kFolderProgramFiles, CSIDL_PROGRAM_FILES},
      {kFolderProgramFilesX86, CSIDL_PROGRAM_FILESX86},
      {kFolderWindows, CSIDL_WINDOWS},
      {kFolderSystem, CSIDL_SYSTEM},
      {kFolderCommonPrograms, CSIDL_COMMON_PROGRAMS},
      {kFolderCommonDesktop, CSIDL_COMMON_DESKTOPDIRECTORY},
      {kFolderStartMenu, CSIDL_STARTMENU},
      {kFolderCommonStartMenu, CSIDL_COMMON_STARTMENU},
      {kFolderDocuments, CSIDL_PERSONAL},
      {kFolderCommonDocuments, CSIDL_COMMON_DOCUMENTS},
      {kFolderFavorites, CSIDL_FAVORITES},
      {kFolderMusic, CSIDL_MYMUSIC},
      {kFolderPictures, CSIDL_MYPICTURES},
      {kFolderVideos, CSIDL_MYVIDEO},
      {kFolderStartup, CSIDL_STARTUP},
      {kFolderCommonStartup, CSIDL_COMMON_STARTUP},
      {kFolderSystemX86, CSIDL_SYSTEMX86},
  };
  // Each entry overwrites its slot, with an empty text when the lookup fails. The Desktop and
  // AppData slots must be filled before the quarantine and Quick Launch paths are built from them.
  for (const ShellFolderSource& source : kSources) info.folders[source.index] = ShellFolder(source.csidl);
  info.native_program_files = NativeProgramFiles();

  info.system_drive = ExpandEnvironment(L"%SYSTEMDRIVE%");
  info.install_drive.clear();
  // Derived from AppData, so it is missing from the table above and has to come after the loop.
  info.folders[kFolderQuickLaunch] =
      info.folders[kFolderAppData] + L"\\Microsoft\\Internet Explorer\\Quick Launch";
  info.system_root_text = L"%SystemRoot%";
  info.system32_text = L"%SystemRoot%\\system32";

  FillRunningSystemFacts(info);

  // Needs the Desktop folder, and sets the two paths that the next two calls work on.
  FillQuarantinePaths(info);
  // An existing folder is kept with its files; its list is made Administrators and SYSTEM only
  // either way. A failure shows later as files that cannot be written.
  SecureAdministratorsFolder(info.quarantine_folder);
  // The previous run's log goes: an enabled log always starts empty.
  DeleteFileW(info.debug_log_path.c_str());

  FillUserAndRights(info);
  return info;
}

SystemInfo BuildSystemInfoForDrive(const std::wstring& drive) {
  SystemInfo info;
  // Any attributes count as existing, so a directory of that name would pass as well as a file.
  const auto exists = [](const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  FillInstallationPaths(info, drive, InstallationSystemFolder(drive, exists));
  FillRunningSystemFacts(info);
  FillUserAndRights(info);
  return info;
}

void ListDrives(SystemInfo& info) {
  // Clearing first makes a repeated call rebuild the list instead of appending to it.
  info.local_drives.clear();
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    // Two spellings are needed: GetDriveTypeW wants the root with its backslash ("C:\"),
    // QueryDosDeviceW the bare device name ("C:").
    wchar_t name[3] = {letter, L':', L'\0'};
    wchar_t root[4] = {letter, L':', L'\\', L'\0'};
    UINT type = GetDriveTypeW(root);
    if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) continue;
    info.local_drives.push_back(DriveInfo{name, L"", type});
  }
  for (DriveInfo& drive : info.local_drives) {
    wchar_t target[MAX_PATH] = {};
    // The call can return several null-separated targets; the assignment keeps the first, which is
    // the current mapping. On failure the path stays empty.
    if (QueryDosDeviceW(drive.name.c_str(), target, MAX_PATH) != 0) drive.device_path = target;
  }
}

std::wstring OsDescription(std::uint32_t& os_id) {
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version))) return {};
  OsVersionName known = OsFromVersion(version.dwMajorVersion, version.dwMinorVersion, version.wProductType);
  // The caller's id is replaced only by a recognised one. The description is still built for an
  // unknown version, with an empty name before the numbers.
  if (known.os_id != 0) os_id = known.os_id;
  std::wstring bits = BitText(MachineIs64Bit(RunningProcessBits()));
  return FormatOsDescription(known.name, version.dwMajorVersion, version.dwMinorVersion,
                             version.dwBuildNumber, version.szCSDVersion, bits);
}

// Redirection is a per-thread setting, so the matching RevertFsRedirection must run on the same
// thread. `saved_value` is written only on success, and there is nothing to revert after false.
bool DisableFsRedirection(void*& saved_value) {
  using DisableFn = BOOL(WINAPI*)(PVOID*);
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  if (kernel == nullptr) return false;
  auto disable = reinterpret_cast<DisableFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "Wow64DisableWow64FsRedirection")));
  PVOID value = nullptr;
  if (disable == nullptr || !disable(&value)) return false;
  saved_value = value;
  return true;
}

bool RevertFsRedirection(void* saved_value) {
  using RevertFn = BOOL(WINAPI*)(PVOID);
  HMODULE kernel = LoadLibraryW(L"kernel32.dll");
  if (kernel == nullptr) return false;
  auto revert = reinterpret_cast<RevertFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "Wow64RevertWow64FsRedirection")));
  bool reverted = revert != nullptr && revert(saved_value) != FALSE;
  // Balances the LoadLibraryW above. The result is worked out first because `revert` points into
  // that module.
  FreeLibrary(kernel);
  return reverted;
}

bool IsAdmin() {
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  // Builds S-1-5-32-544, the same on every Windows installation, whereas the group's name is
  // localized.
  if (!AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
                                0, 0, 0, 0, 0, 0, &administrators)) {
    return false;
  }
  BOOL member = FALSE;
  // A null token means the caller's effective one. Under UAC an administrator's unelevated process
  // has the group for denial only, so the answer is false. A failed check also counts as no
  // membership.
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  FreeSid(administrators);
  return member != FALSE;
}
