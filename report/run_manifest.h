#pragma once
// The run manifest: what one removal run changed, in order, and the backup of each change, so that
// the run can be undone without guessing. One file per run in the quarantine folder, one JSON
// object per line, appended as the run goes (a run cut short keeps every line written before):
//
//   {"manifest":1,"run":"20261217-224500","mode":2,"version":"8.5.1"}      first line
//   {"seq":1,"kind":"reg-value","backup":"C:\\...\\Run_Updater0.reg",...}   before a change
//   {"seq":1,"outcome":0}                                                    after it (0: done)
//   {"seq":1,"after":{"size":0,"digest":"9A0B..."}}                          what the change left
//
// A text that UTF-8 cannot carry exactly (a lone surrogate) is written as {"units":[...]}, the
// code units themselves, so every name reads back as it was.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a change was, and so how its backup is put back.
enum class ManifestKind : std::uint32_t {
  kRegValue,    // a value deleted; its .reg backup holds it
  kRegKey,      // a key and its subtree deleted; the .reg backup holds the tree
  kRegReplace,  // a value's data replaced by `replacement`; the .reg backup holds the old value
  kHive,        // a key changed through a saved hive file; the .dat backup is the key before
  kFile,        // a file removed; its scrambled copy is the .vir backup
  kTask,        // a scheduled task deleted; its saved definition (.xml or .job) is the backup
  kHosts,       // the HOSTS file rewritten; the backup is a plain copy of the former file
  kPrefs,       // a Firefox prefs.js rewritten; the backup is a plain copy of the former file
  kHiveFile,    // another installation's hive file edited in place; the backup is a plain copy
  kKeySecurity,   // a key's owner and access list replaced to unlock it; `sddl` holds them before
  kFileSecurity,  // a file's owner and access list reset; `sddl` holds them before
};

// The kind's name in the file ("reg-value", "reg-key", "reg-replace", "hive", "file", "task",
// "hosts", "prefs", "hive-file", "key-security", "file-security"); false for a name that is none
// of them.
const char* ManifestKindName(ManifestKind kind);
bool ManifestKindFromName(std::string_view name, ManifestKind& kind);

// How a change ended besides its code: a key tree that lost only some of its subkeys before a
// failure, a file the platform deletes at the next start.
enum class ManifestOutcomeState : std::uint32_t { kComplete, kPartial, kPending };

// The edit a hive change made inside the saved key.
enum class ManifestHiveEdit : std::uint32_t { kNone, kDeleteKey, kDeleteValue, kReplaceValue };

struct ManifestItem {
  std::uint32_t seq = 0;  // 1, 2, ... in the order the changes were made
  ManifestKind kind = ManifestKind::kFile;
  std::wstring backup;  // full path of the backup file
  // Registry changes: the key as the removal addressed it (for kHive the key the file restores).
  std::uint32_t root = 0;        // predefined root key handle value
  std::wstring root_name;        // "HKCU", ...
  std::wstring key_path;         // the path opened with `view`
  std::wstring display_path;     // the path the .reg file's key lines name (Wow6432Node shown)
  std::uint32_t view = 0;
  std::wstring value_name;       // the value changed (empty: the default value, or a key change)
  std::uint32_t value_type = 0;
  std::vector<std::uint8_t> replacement;  // kRegReplace: the data the run wrote
  // Files: the path changed (file, HOSTS, prefs.js; for a version-1 task its .job file, for a
  // version-2 task its folder), with the size and MD5 (32 upper-case digits) of the content the
  // backup holds (kFile) or of the content the run wrote (kHosts, kPrefs).
  std::wstring original;
  std::uint64_t size = 0;
  std::wstring md5;               // empty for kHiveFile: several edits, no one content written
  std::uint32_t attributes = 0;   // kFile: the file's attributes before the removal cleared them
  // Tasks.
  std::wstring task_name;
  std::uint32_t task_kind = 0;  // 0 version 1 (.job), 1 version 2 (XML)
  // The backup file's own size and MD5 (32 upper-case digits) as it was written and read back, so
  // that undo and the run's closing check can tell a backup damaged or cut since. An empty md5:
  // a manifest from before these were kept, nothing to compare.
  std::uint64_t backup_size = 0;
  std::wstring backup_md5;
  // kKeySecurity, kFileSecurity: the owner and access list before the change, as SDDL
  // ("O:BAD:P(A;;KA;;;SY)"); the item has no backup file.
  std::wstring sddl;
  // The change's result as a later line gave it; none when the run ended before it was known.
  bool has_outcome = false;
  std::uint32_t outcome = 0;  // 0 done, else the Windows error
  ManifestOutcomeState state = ManifestOutcomeState::kComplete;

  // --- what undo checks before it writes anything ---
  // kHive: the entry the edit changed inside the saved key, which a forced undo puts back alone.
  ManifestHiveEdit hive_edit = ManifestHiveEdit::kNone;
  std::wstring hive_entry_key;   // the entry's key below the saved key: "" the saved key itself, "\Svc" below
  std::wstring hive_entry_name;  // the subkey deleted, or the value deleted or replaced ("" the default value)
  // What the key or file held right after the change, from its "after" lines (the last one counts):
  // kHive a digest of the key's values and subkeys (KeyDigest), kHiveFile the file's size and MD5.
  bool has_after = false;
  std::uint64_t after_size = 0;
  std::wstring after_digest;
};

struct ManifestHeader {
  std::uint32_t format = 1;
  std::wstring run;      // the run's start, "YYYYMMDD-HHMMSS" local time
  std::uint32_t mode = 0;  // the mode that ran (2 Delete, 3 HOSTS fix, 4 proxy fix, 5 DNS fix)
  std::wstring version;
};

struct ManifestRead {
  bool header_found = false;  // the first line is a manifest header
  ManifestHeader header;
  std::vector<ManifestItem> items;  // in seq order, each with its outcome when one was read
  std::size_t bad_lines = 0;        // lines that are not a header, item or outcome (skipped)
  bool truncated_tail = false;      // the last line was cut short (no line feed, unreadable): ignored
};

// Each returns one line with its line feed.
std::string FormatManifestHeader(const ManifestHeader& header);
std::string FormatManifestItem(const ManifestItem& item);
std::string FormatManifestOutcome(std::uint32_t seq, std::uint32_t outcome,
                                  ManifestOutcomeState state = ManifestOutcomeState::kComplete);
// What change `seq` left behind: a file's size and MD5, or a key's digest (size 0).
std::string FormatManifestAfter(std::uint32_t seq, std::uint64_t size, const std::wstring& digest);

// Reads a manifest's bytes. Never fails: what cannot be read is counted or flagged. An outcome
// for a seq that no item has is a bad line; a later item with a seq already read replaces nothing
// (it is a bad line too).
ManifestRead ParseManifest(std::string_view bytes);

// The manifest file name of a run: "OX_Run_20261217-224500.jsonl", from the second on
// "OX_Run_20261217-224500(1).jsonl" (the run stamp as in ManifestHeader::run).
std::wstring ManifestFileName(const std::wstring& run_stamp, std::uint32_t counter);

// The name among `names` (file names, no folder) that is the newest manifest: the latest stamp,
// then the highest counter. Names that are not manifest names are ignored; empty when none is.
std::wstring NewestManifestName(const std::vector<std::wstring>& names);

// A manifest file and the run stamp its own header gives (ManifestHeader::run).
struct ManifestCandidate {
  std::wstring name;
  std::wstring run;
};

// The newest run by the stamp its header records (a file's name can say anything), then by the
// name's counter; candidates whose name is no manifest name or whose stamp is not
// "YYYYMMDD-HHMMSS" are ignored. Empty when none is left.
std::wstring NewestManifestByRun(const std::vector<ManifestCandidate>& candidates);

// The manifest name among `names` that `run` names: the file name itself or without its
// ".jsonl" (letter case ignored). Empty when none does.
std::wstring FindManifestName(const std::vector<std::wstring>& names, const std::wstring& run);

// Hexadecimal of bytes and back, for data in the manifest ("0aff"); false on an odd length or a
// character that is not a hexadecimal digit.
std::string BytesToHex(const std::vector<std::uint8_t>& bytes);
bool HexToBytes(std::string_view hex, std::vector<std::uint8_t>& bytes);
