#pragma once
// Program-level use of hive files: save a live key to a hive file, open one key of a hive file with
// its values and subkey names, close it, and tell which registry root a hive file stands for.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hive/hive_file.h"
#include "platform/debug_log.h"

struct HiveKeyValue {
  std::wstring name;  // empty for the default value
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  std::vector<std::uint8_t> data;
};

// One key opened from a hive file.
struct HiveKey {
  std::wstring file_path;
  std::uint32_t value_count = 0;
  std::vector<HiveKeyValue> values;
  std::uint32_t subkey_count = 0;
  std::vector<std::wstring> subkeys;
  std::uint32_t node = 0;  // the key's record (cell offset + 4)
  std::unique_ptr<Hive> hive;
  bool external = false;  // a hive of another installation: edited in place, never restored
  bool closed = true;     // no Hive is held
};

// The registry calls that write a key to a hive file and put a hive file back over a key. Wine
// writes its own text format on save and restores nothing, so tests hand in calls that work with
// real hive files. Both return a Windows error code.
struct HiveRegistryCalls {
  LONG (*save_key)(HKEY key, const wchar_t* file_path, DWORD format) = nullptr;
  LONG (*restore_key)(HKEY key, const wchar_t* file_path, DWORD flags) = nullptr;
};
// RegSaveKeyExW (looked up at run time: Windows 2000 has only RegSaveKeyW, which is used there)
// and RegRestoreKeyW.
HiveRegistryCalls SystemHiveRegistryCalls();

inline constexpr DWORD kHiveLatestFormat = 2;  // REG_LATEST_FORMAT
inline constexpr DWORD kHiveForceRestore = 8;  // REG_FORCE_RESTORE

// Marks the HiveKey closed (closing a held hive), stores file_path, deletes any file of that name
// and saves root\subkey (64-bit view) to it in the latest hive format. kNone when the save
// returned 0; kOpenKey when the key cannot be opened, kSaveKey when the save fails. Needs the
// backup privilege.
HiveFailure SaveKeyToFile(HiveKey& hive_key, HKEY root, const std::wstring& subkey, const std::wstring& file_path,
                          const HiveRegistryCalls& calls = SystemHiveRegistryCalls());

// Loads file_path and fills the HiveKey with the key at key_path (a path inside the file, in the
// library's 8-bit form, e.g. "\Microsoft\Windows\CurrentVersion\Run"): its values with their data
// and its subkey names. The load's failure when the file cannot be loaded as a hive (the HiveKey
// then stays closed); the caller tells the user, this shows nothing. When key_path is not in the
// file the result is still kNone, with no values, no subkeys and no valid node, so that every
// later edit through this HiveKey fails with its not-a-key error. Each step is logged to `log`
// when it is given.
HiveFailure OpenHiveKey(HiveKey& hive_key, const std::wstring& file_path, const std::string& key_path,
                        DebugLog* log);

// Closes the held hive, if any, and marks the HiveKey closed.
void CloseHiveKey(HiveKey& hive_key);

// The registry root a hive file stands for, from the first of "SYSTEM", "SOFTWARE", "SAM",
// "SECURITY", "DEFAULT", "NTUSER" (case-sensitive) found in the file's own name (the last path
// component, so that a folder such as "C:\Users\SAMUEL\" does not decide). Example:
// "D:\windows\system32\config\SOFTWARE" -> "HKLM\Software", HKEY_LOCAL_MACHINE. When none is found
// both outputs are left unchanged.
void HiveRootForFile(const std::wstring& file_name, std::wstring& root_label, HKEY& root);
