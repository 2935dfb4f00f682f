#include "reg/external_hives_scan_win.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/pattern_lists.h"
#include "detect/classify.h"
#include "detect/classify_win.h"
#include "detect/path_rules_win.h"
#include "hive/hive_file.h"
#include "hive/hive_key_win.h"
#include "platform/debug_log.h"
#include "platform/file_backup_win.h"
#include "platform/folder_listing.h"
#include "platform/md5.h"
#include "platform/string_ids.h"
#include "platform/system_info_win.h"
#include "platform/text.h"
#include "platform/text_file_win.h"
#include "reg/external_hives.h"
#include "reg/flagged_entry_win.h"
#include "reg/hive_removal_win.h"
#include "reg/hidden_keys_scan_win.h"
#include "reg/reg_backup.h"
#include "reg/reg_key.h"
#include "reg/reg_removal_win.h"
#include "reg/shell_values.h"
#include "reg/startup_scan_win.h"
#include "report/registry_category.h"
#include "report/report_format.h"
#include "report/run_manifest_win.h"
#include "report/scan_objects.h"

namespace {

// A copy that differs from the hive it was made of.
constexpr std::uint32_t kCopyMismatch = ERROR_INVALID_DATA;

struct MachineRow {
  bool software;  // else the SYSTEM file
  const wchar_t* key_path;
  bool shell;     // ScanHiveShellKey, else ScanHiveRunKey (SOFTWARE) or the WMI library (SYSTEM)
};

constexpr MachineRow kMachineRows[] = {
    {true, L"\\Microsoft\\Windows\\CurrentVersion\\Run", false},
    {true, L"\\Microsoft\\Windows\\CurrentVersion\\RunOnce", false},
    {true, L"\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", false},
    {true, L"\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce", false},
    {true, L"\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", true},
    {true, L"\\Microsoft\\Windows NT\\CurrentVersion\\Windows", true},
    {true, L"\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", true},
    {true, L"\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Windows", true},
    {false, L"\\ControlSet001\\Services\\winmgmt\\Parameters", false},
    {false, L"\\ControlSet002\\Services\\winmgmt\\Parameters", false},
    {false, L"\\ControlSet003\\Services\\winmgmt\\Parameters", false},
};

constexpr const wchar_t* kMachineFolderKeys[] = {
    L"\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
    L"\\Microsoft\\Windows NT\\CurrentVersion",
    L"\\Microsoft\\Windows\\CurrentVersion",
};

constexpr const wchar_t* kUserShellFolders = L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

struct UserRow {
  const wchar_t* key_path;
  bool shell;
};
constexpr UserRow kUserRows[] = {
    {L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", false},
    {L"\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", false},
    {L"\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", true},
    {L"\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", true},
};


// The key path in the library's 8-bit form; none for a name it cannot address.
std::optional<std::string> LibraryPath(const std::wstring& key_path) { return HiveNameFromWide(key_path); }

// Value data as UTF-16 text up to its first NUL; empty without data.
std::wstring ValueText(const HiveKeyValue& value) {
  std::wstring text;
  for (std::size_t at = 0; at + 1 < value.data.size(); at += 2) {
    wchar_t c = static_cast<wchar_t>(value.data[at] | (value.data[at + 1] << 8));
    if (c == L'\0') break;
    text += c;
  }
  return text;
}

std::vector<std::uint8_t> Utf16WithNul(const std::wstring& text) {
  std::vector<std::uint8_t> bytes;
  for (wchar_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// While one installation's keys are judged, the classification's folders and path macros are that
// installation's: its "C:\Windows" is not the running system's. Left on every way out.
class ExternalMode {
 public:
  ExternalMode(ScanContext& scan, const SystemInfo& installation) : scan_(scan) {
    if (scan_.lists != nullptr) {
      BuildPathMacros(installation, scan_.lists->external_macros);
      scan_.lists->external = true;
    }
    scan_.external_system = &installation;
  }
  ~ExternalMode() {
    if (scan_.lists != nullptr) scan_.lists->external = false;
    scan_.external_system = nullptr;
  }
  ExternalMode(const ExternalMode&) = delete;
  ExternalMode& operator=(const ExternalMode&) = delete;

 private:
  ScanContext& scan_;
};

// Keeps the hive file as it was before this run's first edit of it: a copy in the quarantine
// folder under a name no earlier copy has, read back and compared with the file. 0 when the file
// may be edited; else the error, and the file must stay as it is.
std::uint32_t KeepHiveCopy(const std::wstring& hive_path, ScanContext& scan, ExternalHiveState& state) {
  const std::wstring known = Upper(hive_path);
  if (state.copied.count(known) != 0) return 0;
  std::wstring copy_path;
  std::uint32_t error =
      CopyToFreeName(hive_path, scan.system->quarantine_folder, ExternalHiveCopyBase(hive_path), L".hiv", copy_path);
  if (error != 0) {
    scan.log->Write(L"[EXTHIVE] Copy error %d : %s", error, hive_path.c_str());
    return error;
  }
  std::string original;
  std::string copy;
  WIN32_FILE_ATTRIBUTE_DATA facts = {};
  const bool read = ReadWholeFile(hive_path, original) && ReadWholeFile(copy_path, copy) &&
                    GetFileAttributesExW(hive_path.c_str(), GetFileExInfoStandard, &facts);
  const std::uint64_t size = (static_cast<std::uint64_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
  if (!read || original.size() != size || copy != original) {
    scan.log->Write(L"[EXTHIVE] Copy differs : %s", copy_path.c_str());
    return kCopyMismatch;
  }
  scan.log->Write(L"[EXTHIVE] Copy : %s", copy_path.c_str());
  // The file is edited in place from here on: the copy is its way back.
  ManifestItem item;
  item.kind = ManifestKind::kHiveFile;
  item.backup = copy_path;
  item.original = hive_path;
  item.size = size;
  SetBackupFacts(item, copy);
  std::uint32_t seq = 0;
  if (const std::uint32_t listed = RecordChange(scan.manifest, item, seq); listed != 0) return listed;
  state.copied[known] = seq;
  return 0;
}

// What the file holds after an edit, for undo to tell a later change: its size and MD5.
void RecordHiveFileAfter(const std::wstring& hive_path, ScanContext& scan, const ExternalHiveState& state) {
  auto found = state.copied.find(Upper(hive_path));
  if (found == state.copied.end() || found->second == 0) return;
  WIN32_FILE_ATTRIBUTE_DATA facts = {};
  if (!GetFileAttributesExW(hive_path.c_str(), GetFileExInfoStandard, &facts)) return;
  const std::uint64_t size = (static_cast<std::uint64_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
  RecordAfter(scan.manifest, found->second, size, file_md5_hex(hive_path));
}

enum class HiveEdit { kDeleteValue, kReplaceValue };

// Records the entry; in Delete mode, for a selected entry, deletes or rewrites the value inside the
// open hive file and writes the file back, once the file's copy is kept. Nothing is written when the
// copy or the edit fails; the status then says ERROR.
void EditExternalValue(RegistryEntry& entry, HiveEdit edit, HiveKey& hive_key, ScanContext& scan,
                       ExternalHiveState& state) {
  const bool editing = scan.delete_mode && scan.objects->IsEntrySelected(entry) && !hive_key.closed && hive_key.hive;
  const std::uint32_t copy = editing ? KeepHiveCopy(hive_key.file_path, scan, state) : 0;
  if (copy != 0) {
    scan.log->Write(L"[EXTHIVE] Edit error : %d", copy);
    entry.removal_result = copy;
    entry.status = ErrorStatusText(copy);
    entry.replacement.clear();
    scan.objects->registry_entries.push_back(entry);
    return;
  }
  if (edit == HiveEdit::kDeleteValue) {
    RemoveValue(entry, scan, hive_key);
  } else {
    ReplaceValue(entry, scan, hive_key);
  }
  if (editing) RecordHiveFileAfter(hive_key.file_path, scan, state);
  scan.objects->registry_entries.back().replacement.clear();
}

// The value's files as the installation names them (judged so), and the same files on the drive
// the installation lives on (what the quarantine takes). Only the files that made the entry
// malicious go, and in Delete mode only once the value is gone or repaired.
void QueueTranslatedFiles(const RegistryEntry& entry, const std::vector<FileRecord>& files, const ExternalKey& key,
                          ScanContext& scan) {
  if (scan.delete_mode && entry.removal_result != 0) return;
  for (const FileRecord& file : files) {
    if (!file.flagged) continue;
    FileRecord moved = file;
    moved.path = MapPathToDrive(key.drive, file.path);
    scan.objects->quarantine_files.push_back(moved);
  }
}

// The common frame of the three hive scanners: the entry all values of the key share, and the
// open key. False when the file cannot be opened as a hive (nothing recorded).
bool OpenExternalKey(const ExternalKey& key, const std::wstring& tag, std::uint32_t category, ScanContext& scan,
                     HiveKey& hive_key, RegistryEntry& prepared) {
  std::wstring root_name;
  HKEY root = nullptr;
  HiveRootForFile(key.hive_path, root_name, root);
  const std::uint32_t view = ExternalKeyView(key.key_path);
  prepared = PrepareEntry(root, root_name, key.key_path, view, tag, category, ExternalUserLabel(key.drive, key.profile));
  prepared.external = true;
  hive_key.external = true;
  scan.log->Write(L"[EXTHIVE] [x64 %b] Open hive : %s", static_cast<unsigned>(view == kView32), key.hive_path.c_str());
  scan.log->Write(L"[EXTHIVE] Open key : %s", key.key_path.c_str());
  const std::optional<std::string> path = LibraryPath(key.key_path);
  if (!path || OpenHiveKey(hive_key, key.hive_path, *path, scan.log) != HiveFailure::kNone) return false;
  AddExternalHive(scan.objects->external_hives, key.hive_path);
  return true;
}

void CloseExternalKey(HiveKey& hive_key, ScanContext& scan) {
  scan.log->Write(L"[Hive] Close file...");
  CloseHiveKey(hive_key);
}

bool RootIs(const RegistryEntry& entry, HKEY root) { return entry.root == RootValue(root); }

void ScanStartupOf(const std::wstring& drive, const std::wstring& folder, const std::wstring& label,
                   ScanContext& scan) {
  if (folder.size() <= 2) return;
  const std::wstring on_drive = MapPathToDrive(drive, folder);
  ScanStartupFolder(on_drive, label, scan);
}

}  // namespace

bool ReadFoldersFromHive(const std::wstring& hive_path, const std::wstring& key_path, SystemInfo& installation,
                         ScanContext& scan) {
  scan.log->Write(L"[EXTHIVE] Open hive : %s", hive_path.c_str());
  scan.log->Write(L"[EXTHIVE] Open key : %s", key_path.c_str());
  HiveKey hive_key;
  hive_key.external = true;
  const std::optional<std::string> path = LibraryPath(key_path);
  if (!path || OpenHiveKey(hive_key, hive_path, *path, scan.log) != HiveFailure::kNone) return false;
  AddExternalHive(scan.objects->external_hives, hive_path);
  for (const HiveKeyValue& value : hive_key.values) {
    scan.log->Write(L"[EXTHIVE] Val: %s", value.name.c_str());
    ApplyExternalFolderValue(installation, value.name, ValueText(value));
  }
  CloseExternalKey(hive_key, scan);
  return true;
}

void ScanHiveRunKey(const ExternalKey& key, ScanContext& scan, ExternalHiveState& state) {
  HiveKey hive_key;
  RegistryEntry prepared;
  if (!OpenExternalKey(key, L"RUN", kCategoryExternalRun, scan, hive_key, prepared)) return;
  ClassifyContext classify = MakeClassifyContext(scan);
  const std::vector<HiveKeyValue> values = hive_key.values;
  for (const HiveKeyValue& value : values) {
    scan.log->Write(L"[%s] %s", prepared.tag.c_str(), value.name.c_str());
    RegistryEntry entry = prepared;
    entry.value_name = value.name;
    entry.value_text = ValueText(value);
    entry.value_type = value.type;
    // Not normalised: that would resolve the text against the running system.
    std::vector<FileRecord> files;
    split_command_line(entry.value_text, files);
    if (!classify_entry(classify, entry, files)) continue;
    EditExternalValue(entry, HiveEdit::kDeleteValue, hive_key, scan, state);
    QueueTranslatedFiles(entry, files, key, scan);
    SinkRegistryEntry(scan, RegistryListChoice::kRegistry);
  }
  CloseExternalKey(hive_key, scan);
}

void ScanHiveShellKey(const ExternalKey& key, ScanContext& scan, ExternalHiveState& state) {
  HiveKey hive_key;
  RegistryEntry prepared;
  if (!OpenExternalKey(key, L"SHELL", kCategoryExternalShell, scan, hive_key, prepared)) return;
  scan.log->Write(L"[%s] %d values", prepared.tag.c_str(), static_cast<int>(hive_key.values.size()));
  ClassifyContext classify = MakeClassifyContext(scan);
  const bool machine = RootIs(prepared, HKEY_LOCAL_MACHINE);
  const bool user = RootIs(prepared, HKEY_CURRENT_USER) || RootIs(prepared, HKEY_USERS);
  const std::vector<HiveKeyValue> values = hive_key.values;
  for (const HiveKeyValue& value : values) {
    scan.log->Write(L"[%s] %s", prepared.tag.c_str(), value.name.c_str());
    if (!IsShellValueName(value.name)) continue;
    RegistryEntry entry = prepared;
    entry.value_name = value.name;
    entry.value_text = ValueText(value);
    entry.value_type = value.type;
    std::vector<FileRecord> files;
    split_command_line(entry.value_text, files);
    if (files.empty()) {
      FileRecord unknown;
      unknown.name = L"Unknown";
      unknown.path = entry.value_text;
      files.push_back(unknown);
    }
    if (!classify_entry(classify, entry, files)) continue;
    const ShellValueFix fix = DecideShellValueFix(machine, user, value.name, entry.view,
                                                        key.installation->folders[kFolderSystem]);
    if (fix.action == ShellValueAction::kNone) continue;
    if (fix.action == ShellValueAction::kReplace) entry.replacement = Utf16WithNul(fix.replacement);
    EditExternalValue(entry, fix.action == ShellValueAction::kRemove ? HiveEdit::kDeleteValue
                                                                        : HiveEdit::kReplaceValue,
                      hive_key, scan, state);
    QueueTranslatedFiles(entry, files, key, scan);
    SinkRegistryEntry(scan, RegistryListChoice::kRegistry);
  }
  CloseExternalKey(hive_key, scan);
}

void CheckHivePathValue(const ExternalKey& key, const std::wstring& value_name, const std::wstring& expected,
                        ScanContext& scan, ExternalHiveState& state) {
  HiveKey hive_key;
  RegistryEntry prepared;
  if (!OpenExternalKey(key, L"HJ DLL", kCategoryExternalServiceDll, scan, hive_key, prepared)) return;
  ClassifyContext classify = MakeClassifyContext(scan);
  const std::vector<HiveKeyValue> values = hive_key.values;
  for (const HiveKeyValue& value : values) {
    if (value.name != value_name) continue;
    scan.log->Write(L"[%s] %s", prepared.tag.c_str(), value.name.c_str());
    RegistryEntry entry = prepared;
    entry.value_name = value.name;
    entry.value_text = ValueText(value);
    entry.value_type = value.type;
    if (equal_ignoring_case(entry.value_text, expected)) continue;
    std::vector<FileRecord> files;
    split_command_line(entry.value_text, files);
    if (!classify_entry(classify, entry, files)) continue;
    entry.replacement = Utf16WithNul(expected);
    EditExternalValue(entry, HiveEdit::kReplaceValue, hive_key, scan, state);
    QueueTranslatedFiles(entry, files, key, scan);
    SinkRegistryEntry(scan, RegistryListChoice::kRegistry);
  }
  CloseExternalKey(hive_key, scan);
}

void ScanExternalMachineKeys(const std::wstring& drive, SystemInfo& installation, ScanContext& scan,
                             ExternalHiveState& state) {
  const std::wstring& software = installation.hive_paths[kHiveSoftware];
  const std::wstring& system = installation.hive_paths[kHiveSystem];
  for (const wchar_t* folder_key : kMachineFolderKeys) ReadFoldersFromHive(software, folder_key, installation, scan);
  ExternalMode mode(scan, installation);
  // The library every installation's WMI service runs, as that installation writes it.
  const std::wstring service_dll = scan.system->system32_text + L"\\wbem\\WMIsvc.dll";
  for (const MachineRow& row : kMachineRows) {
    const SystemInfo copy = installation;
    ExternalKey key{drive, row.software ? software : system, row.key_path, L"", &copy};
    if (!row.software) {
      CheckHivePathValue(key, L"ServiceDll", service_dll, scan, state);
    } else if (row.shell) {
      ScanHiveShellKey(key, scan, state);
    } else {
      ScanHiveRunKey(key, scan, state);
    }
  }
  ScanStartupOf(drive, installation.folders[kFolderCommonStartup], L"Common", scan);
}

void ScanExternalUserHives(const std::wstring& profiles_root, const std::wstring& drive, SystemInfo installation,
                           ScanContext& scan, ExternalHiveState& state) {
  const DWORD attributes = GetFileAttributesW(profiles_root.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return;
  std::vector<std::wstring> profiles;
  if (!ListFolderNames(profiles_root, L"", L"", true, profiles)) return;
  for (const std::wstring& profile : profiles) {
    const std::vector<std::wstring> hive = ProfileHivePaths(profiles_root, {profile});
    if (hive.empty()) continue;
    scan.log->Write(L"[EXTHIVE] Hive %s", hive.front().c_str());
    // One profile's folders stay for the next when its hive names none of its own.
    ReadFoldersFromHive(hive.front(), kUserShellFolders, installation, scan);
    ExternalMode mode(scan, installation);
    for (const UserRow& row : kUserRows) {
      const SystemInfo copy = installation;
      ExternalKey key{drive, hive.front(), row.key_path, profile, &copy};
      if (row.shell) {
        ScanHiveShellKey(key, scan, state);
      } else {
        ScanHiveRunKey(key, scan, state);
      }
    }
    ScanStartupOf(drive, installation.folders[kFolderStartup], profile, scan);
  }
}

void ScanExternalHives(ScanContext& scan) {
  DebugLog& log = *scan.log;
  log.Write(L"[EXTHIVE] SysDrv : %s", scan.system->system_drive.c_str());
  SystemInfo running = *scan.system;
  ListDrives(running);
  log.Write(L"[EXTHIVE] drives : %s", JoinDriveNames(running).c_str());
  // A drive without a medium must not stop the scan with a system dialog.
  const UINT previous_mode = SetErrorMode(SEM_FAILCRITICALERRORS);
  ExternalHiveState state;
  try {
    for (const DriveInfo& drive : running.local_drives) {
      log.Write(L"[EXTHIVE] Drive : %s", drive.name.c_str());
      ULARGE_INTEGER available = {};
      if (GetDiskFreeSpaceExW((drive.name + L"\\").c_str(), &available, nullptr, nullptr) &&
          available.QuadPart == 0) {
        log.Write(L"[EXTHIVE] No free space, skipping...");
        continue;
      }
      log.Write(L"[EXTHIVE] Drive : %s -> [%d] %s", drive.name.c_str(), static_cast<int>(drive.type),
                drive.device_path.c_str());
      if (!ExamineExternalDrive(drive, scan.system->system_drive)) continue;
      SinkStatus(scan, L"\n\t" + ScanText(scan, kTextCheckingHives) + L" -> " + drive.name);
      SystemInfo installation = BuildSystemInfoForDrive(drive.name);
      ScanExternalMachineKeys(drive.name, installation, scan, state);
      ScanExternalUserHives(drive.name + L"\\Users", drive.name, installation, scan, state);
      ScanExternalUserHives(drive.name + L"\\Documents and Settings", drive.name, installation, scan, state);
    }
  } catch (const std::exception&) {
    // The external mode was left by its guard on the way out.
    log.Write(L"[EXTHIVE] CRASH!!!");
  }
  SetErrorMode(previous_mode);
}
