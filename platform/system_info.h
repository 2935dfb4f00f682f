#pragma once
// Facts about the Windows installation the program works on: its folders, hive files, drives,
// version and bitness, the user and the program's rights. Built once for the running system; a
// second one describes another installation during the external-hive scan.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Indexes into SystemInfo::folders.
enum FolderIndex : std::size_t {
  kFolderDesktop = 0,
  kFolderAppData = 1,
  kFolderCommonAppData = 2,
  kFolderLocalAppData = 3,
  kFolderTemp = 4,
  kFolderProgramFiles = 5,
  kFolderProgramFilesX86 = 6,
  kFolderWindows = 7,
  kFolderSystem = 8,
  kFolderProfile = 9,
  kFolderCommonPrograms = 10,
  kFolderCommonDesktop = 11,
  kFolderStartMenu = 12,
  kFolderCommonStartMenu = 13,
  kFolderDocuments = 14,
  kFolderCommonDocuments = 15,
  kFolderFavorites = 16,
  kFolderMusic = 17,
  kFolderPictures = 18,
  kFolderVideos = 19,
  kFolderQuickLaunch = 20,
  kFolderStartup = 21,
  kFolderCommonStartup = 22,
  kFolderSystemX86 = 23,
  kFolderCount = 24
};

// Indexes into SystemInfo::hive_paths.
enum HiveIndex : std::size_t {
  kHiveSystem,
  kHiveSoftware,
  kHiveSecurity,
  kHiveSam,
  kHiveDefault,
  kHiveNtUser,
  kHiveCount
};

struct DriveInfo {
  std::wstring name;         // "C:"
  std::wstring device_path;  // "\Device\HarddiskVolume1"; empty when the query failed
  std::uint32_t type = 0;    // GetDriveTypeW
};

struct SystemInfo {
  std::array<std::wstring, kFolderCount> folders;
  std::wstring quarantine_folder;
  std::wstring debug_log_path;
  std::wstring system_drive;
  std::wstring install_drive;
  std::array<std::wstring, kHiveCount> hive_paths;
  std::wstring system_root_text;
  std::wstring system32_text;
  std::vector<DriveInfo> local_drives;
  bool is_64bit = false;
  std::uint32_t os_id = 0;
  std::int32_t safe_boot = 0;
  std::wstring user_name;
  bool is_admin = false;
  std::uint32_t process_id = 0;
  bool internet_connected = false;
  bool is_x64_process = false;
  // The 64-bit Program Files folder where the process runs under WOW64 (whose kFolderProgramFiles
  // is the x86 one); empty elsewhere.
  std::wstring native_program_files;
};

inline constexpr const wchar_t* kQuarantineFolderName = L"OX_Quarantine";
inline constexpr const wchar_t* kDebugLogFileName = L"debug.log";

// Macro text -> path, ordered. The database's path lists use these macros.
using PathMacros = std::map<std::wstring, std::wstring>;

// Sets the eight macros from the installation's folders (inserting or overwriting).
void BuildPathMacros(const SystemInfo& info, PathMacros& macros);

// Drive names concatenated without separator, for example "C:D:E:".
std::wstring JoinDriveNames(const SystemInfo& info);

// Short name of an OS id: 1 "Windows 2000" ... 8 "Windows Eight"; "NONE" for anything else.
std::wstring OsName(std::uint32_t os_id);

struct OsVersionName {
  std::wstring name;       // empty when the version is not recognised
  std::uint32_t os_id = 0; // 0 when not recognised
};

// Name and id for a version; product_type 1 is a workstation. 6.2 servers are not recognised.
OsVersionName OsFromVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t product_type);

// " 64 bits version" or " 32 bits version".
std::wstring BitText(bool machine_64bit);

// "%s (%d.%d.%d %s)%s": name, version, build, service-pack text, bit text.
std::wstring FormatOsDescription(const std::wstring& name, std::uint32_t major, std::uint32_t minor,
                                 std::uint32_t build, const std::wstring& service_pack,
                                 const std::wstring& bit_text);

using FileExistsFn = std::function<bool(const std::wstring& path)>;

// The system folder of another installation on a drive ("D:"): D:\windows\system32, or
// D:\WINNT\system32 (Windows 2000, and XP upgraded from it) where only that one holds the SYSTEM
// hive; D:\windows\system32 when neither does.
std::wstring InstallationSystemFolder(const std::wstring& drive, const FileExistsFn& exists);

// The folders, hive paths and texts that follow from another installation's system folder alone
// (its Windows folder is the system folder's parent).
void FillInstallationPaths(SystemInfo& info, const std::wstring& drive, const std::wstring& system_folder);

// "<folder>\OX_Quarantine" and its "debug.log".
void FillQuarantinePaths(SystemInfo& info);

// The hive file paths from the system folder and the profile folder.
void FillHivePaths(SystemInfo& info, const std::wstring& profile_folder);
