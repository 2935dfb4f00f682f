#pragma once
// The hives of other Windows installations on the machine's other drives (a second system on D:,
// a dual boot): their Run keys, shell values and WMI service library, read and repaired inside the
// hive files themselves, never through the running system's registry.
#include <cstdint>
#include <map>
#include <string>

#include "detect/scan_context_win.h"
#include "platform/system_info.h"

// What one external scan keeps between its scanners: the hive files already copied to the
// quarantine folder in this run (upper-cased paths), so that each is copied once, before its
// first edit, and never again over an edited state.
struct ExternalHiveState {
  std::map<std::wstring, std::uint32_t> copied;  // with the seq of its manifest item (0: none kept)
};

// One scanned key of another installation: the drive it lives on, the hive file, the key path
// inside the file, the profile name (empty for a machine hive), and that installation's folders.
struct ExternalKey {
  std::wstring drive;
  std::wstring hive_path;
  std::wstring key_path;
  std::wstring profile;
  const SystemInfo* installation = nullptr;
};

void ScanExternalMachineKeys(const std::wstring& drive, SystemInfo& installation, ScanContext& scan,
                             ExternalHiveState& state);
void ScanExternalUserHives(const std::wstring& profiles_root, const std::wstring& drive, SystemInfo installation,
                           ScanContext& scan, ExternalHiveState& state);
// Sets the installation's folders from the values of one key of its hive. False when the file
// cannot be opened as a hive.
bool ReadFoldersFromHive(const std::wstring& hive_path, const std::wstring& key_path, SystemInfo& installation,
                         ScanContext& scan);
void ScanHiveRunKey(const ExternalKey& key, ScanContext& scan, ExternalHiveState& state);
void ScanHiveShellKey(const ExternalKey& key, ScanContext& scan, ExternalHiveState& state);
// The value `value_name` (exact case) must hold `expected` (any case); anything else is judged and,
// when flagged, set back to `expected`.
void CheckHivePathValue(const ExternalKey& key, const std::wstring& value_name, const std::wstring& expected,
                        ScanContext& scan, ExternalHiveState& state);
