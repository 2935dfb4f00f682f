#pragma once
// Undoing a removal run from its manifest: what became of each change. The caller shows it; the
// undo itself prints nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "report/run_manifest.h"

// Why an item was or was not put back.
enum class UndoReason : std::uint32_t {
  kRestored,       // put back from its backup
  kNotChanged,     // the run's change failed, so there is nothing to undo
  kExistsNow,      // the file, value, key or task exists again (force replaces it)
  kChangedSince,   // what the run wrote was changed since (force replaces it)
  kBackupMissing,  // the backup file is gone
  kBackupDamaged,  // the backup does not read back as the program wrote it
  kNotInBackup,    // the backup does not hold what the change removed
  kNotKept,        // what is there now could not be kept first, so it is left (a hive key: force replaces it)
  kFailed,         // the restore itself failed; `error` says why
};

// The reason as the caller shows it: "restored", "not changed by the run", "exists now (use
// force to replace it)", ...
const wchar_t* UndoReasonText(UndoReason reason);

struct UndoItem {
  std::uint32_t seq = 0;
  ManifestKind kind = ManifestKind::kFile;
  std::wstring what;    // the value, key, file or task the change concerned (UndoItemWhat)
  std::wstring backup;  // the backup it is restored from
  bool restored = false;
  UndoReason reason = UndoReason::kFailed;
  std::uint32_t error = 0;  // the Windows error of kFailed (and of kNotKept)
  std::wstring kept;        // where what was there before a forced restore was kept; empty: none
};

struct UndoResult {
  bool run_found = false;     // the manifest was found and has its header
  std::wstring manifest;      // its full path (empty when none was found)
  std::wstring run;           // the run's stamp
  std::vector<UndoItem> items;  // newest change first, the order they were undone in
  std::size_t bad_lines = 0;  // manifest lines that could not be read (skipped)
  bool truncated = false;     // the manifest's last line was cut short (the run ended during it)
};

// What an item concerned, as one line: "HKCU\Software\X : Name" for a value, "HKCU\Software\X" for
// a key, the path for a file, HOSTS or prefs.js, "Task \Name" for a task.
std::wstring UndoItemWhat(const ManifestItem& item);

// True when every item that the run changed was restored.
bool EverythingRestored(const UndoResult& result);
