#pragma once
// The decisions of the scan of other installations' hives that need no system: which drives hold
// another installation worth reading, how that installation's paths land on its own drive, the
// labels of its entries, the profile hives, the folders its registry names and what to do with a
// flagged shell value.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system_info.h"

inline constexpr std::uint32_t kDriveRemovable = 2;  // DRIVE_REMOVABLE
inline constexpr std::uint32_t kDriveFixed = 3;      // DRIVE_FIXED

// Whether the drive may hold another installation to read: a fixed or removable drive whose
// device name does not contain "floppy" (any case) and that is not `system_drive` (any case).
// Network, CD and RAM drives never are. Example: {"D:", "\Device\HarddiskVolume2", 3}, "C:" -> true.
bool ExamineExternalDrive(const DriveInfo& drive, const std::wstring& system_drive);

// A path as another installation wrote it, put on the drive that installation lives on: the drive
// text followed by the path from its third character on. "C:\Temp\x.exe" on "E:" ->
// "E:\Temp\x.exe"; a path of two characters or fewer ("C:") or without a drive ("x.exe") is
// returned unchanged.
std::wstring MapPathToDrive(const std::wstring& drive, const std::wstring& path);

// The label of an external entry: the drive text and the profile folder's name run together
// ("D:" + "John" -> "D:John"); a machine hive has an empty profile name and gets "D:".
std::wstring ExternalUserLabel(const std::wstring& drive, const std::wstring& profile);

// The NTUSER.DAT path of every profile folder listed under `profiles_root`, in listing order.
// "." and ".." are not profiles. Whether the file exists is not checked here.
std::vector<std::wstring> ProfileHivePaths(const std::wstring& profiles_root,
                                           const std::vector<std::wstring>& folder_names);

// 0x200 (the 32-bit view) when the key path inside the hive contains "\Wow6432Node\" (any case),
// else 0x100.
std::uint32_t ExternalKeyView(const std::wstring& key_path);

// Adds the hive path to `hives` unless it is there already (paths compared ignoring case).
void AddExternalHive(std::vector<std::wstring>& hives, const std::wstring& path);

// Sets the folders of another installation that one value of its "Shell Folders" or
// "CurrentVersion" keys names ("Common Startup", "SystemRoot", "AppData", ...; names compared
// ignoring case). The text is kept as that installation wrote it, so it names its own drive
// letters. False (nothing changed) for any other name.
bool ApplyExternalFolderValue(SystemInfo& installation, const std::wstring& name, const std::wstring& text);

// The name a copy of an external hive file gets in the quarantine folder: its path with the drive
// colon and the folder separators turned into '_' ("D:\Users\John\NTUSER.DAT" ->
// "D_Users_John_NTUSER.DAT"), so that copies of two profiles' hives never share a name.
std::wstring ExternalHiveCopyBase(const std::wstring& hive_path);
