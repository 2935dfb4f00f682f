#pragma once
// The store of everything a run finds. Scanners append records; the list views and the report
// walk the same lists; Delete mode reads back which registry rows the user left checked.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "report/backup_check.h"
#include "report/file_record.h"
#include "report/mbr_record.h"

struct ProcessEntry {
  std::wstring name;
  std::wstring path;
  std::wstring module_path;
  std::wstring status;
  std::wstring tag;
  std::wstring tag2;
  std::uint32_t pid = 0;
  std::uint32_t parent_pid = 0;
  std::wstring command_line;
  std::uint32_t kind = 0;  // 0 process, 1 flagged by a structural rule, 2 loaded module
  bool is_signed = false;
  bool exists = false;
};

struct WindowEntry {
  std::wstring window_title;
  std::wstring tag;
  std::wstring name;
  std::wstring path;
  std::wstring status;
  std::wstring type_text;
  std::uint32_t pid = 0;
  bool is_signed = false;
  bool exists = false;
};

struct RegistryEntry {
  std::uint32_t root = 0;  // predefined root key handle value
  std::wstring root_name;  // "HKCR", "HKCU", "HKLM" or "HKUS"
  std::wstring key_path;
  std::wstring restore_path;
  std::wstring key_signature;
  std::wstring display_path;
  std::wstring user_label;  // the HKEY_USERS sub-key when reached through it
  std::wstring value_name;  // or the sub-key name of a key entry
  std::wstring value_text;
  std::uint32_t view = 0;   // 0, 0x100 (64-bit view) or 0x200 (32-bit view)
  std::uint32_t value_type = 0xFFFFFFFFu;  // -1 for a key entry
  std::vector<std::uint8_t> replacement;
  std::wstring reason_text;
  std::wstring tag;
  std::wstring reserved;
  bool selected = false;
  bool external = false;
  bool restore_from_path = false;
  std::wstring status;
  std::uint32_t category = 0;
  std::uint32_t removal_result = 0;
  std::wstring backup_file;  // the .reg or .dat backup written before this entry's change, empty when none
  std::vector<FileRecord> files;
};

struct CounterTriple {
  std::uint32_t success = 0;
  std::uint32_t fail = 0;
  std::uint32_t third = 0;  // kept by the shortcut restore, not printed
};

struct DriveEntry {
  std::uint32_t attributes = 0;
  std::wstring name;
  std::wstring kind;
  bool restored = false;
};

// Index of each counter triple in ShortcutResults::counters.
enum ShortcutFolder : std::size_t {
  kShortcutDesktop,
  kShortcutQuickLaunch,
  kShortcutFavorites,
  kShortcutPrograms,
  kShortcutStartMenu,
  kShortcutDocuments,
  kShortcutLocalDrives,
  kShortcutPictures,
  kShortcutMusic,
  kShortcutVideos,
  kShortcutUserFolder,
  kShortcutBackup,  // success, fail, exists
  kShortcutFolderCount
};

struct ShortcutResults {
  std::array<CounterTriple, kShortcutFolderCount> counters{};
  std::vector<DriveEntry> drives;
  bool backup_found = false;
};

constexpr std::size_t kMbrDriveCount = 5;

// A registered class identifier the class-identifier list names, with the signature that names it.
struct FoundGuid {
  std::wstring guid;
  std::wstring signature;
};

struct ScanObjects {
  std::vector<ProcessEntry> processes;
  std::vector<WindowEntry> windows;
  std::vector<FileRecord> quarantine_files;
  std::vector<FileRecord> particular_files;
  std::vector<RegistryEntry> registry_entries;
  std::vector<RegistryEntry> selection_backup;
  ShortcutResults shortcut_results;
  std::vector<FileRecord> previous_run_files;
  std::array<MbrRecord, kMbrDriveCount> mbr{};
  std::vector<std::wstring> external_hives;
  std::vector<FoundGuid> found_guids;  // emptied by each class-identifier scan
  std::uint32_t services_pid = 0xFFFFFFFFu;  // -1: unknown
  bool needs_reboot = false;
  // The HOSTS file the last check read (the expected one when the file the registry names could
  // not be read), the lines of it the HOSTS tab shows, and where the last reset saved the file it
  // replaced (empty when it saved none).
  std::wstring hosts_path;
  std::wstring hosts_text;
  std::wstring hosts_backup_path;
  // The closing check of the last removal run's backups; not run in Scan mode.
  BackupCheckSummary backup_check;

  // Everything back to a newly constructed, empty store (the pre-scan).
  void Clear();
  // Scan mode: empties the registry entries, the selection backup, the particular files,
  // detected_families and the five boot-sector records; keeps the rest.
  void ClearForScan(std::vector<std::uint32_t>& detected_families);
  // Delete mode: as ClearForScan but keeps the selection backup taken just before.
  void ClearForDelete(std::vector<std::uint32_t>& detected_families);
  // Index of the first backed-up entry with the same root name, user label, key path and value
  // name (exact comparison), or -1 when there is none.
  std::int32_t FindInSelectionBackup(const RegistryEntry& entry) const;
  // -1 (no counterpart in the backup) -> true; otherwise the backed-up check state. An index past
  // the end of the backup reads as not selected.
  bool IsSelected(std::int32_t index) const;
  // Whether Delete mode may remove the entry: categories 6, 7 and 8 always; otherwise the check
  // state of its counterpart in the backup, and true for an entry the previous Scan did not list.
  bool IsEntrySelected(const RegistryEntry& entry) const;
};

// The report's three-state mark of a process, window or file: "[x]" when the file does not exist,
// else "[7]" when signed, else "[-]".
const wchar_t* ReportMark(bool exists, bool is_signed);
