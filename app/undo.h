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
  // --- undo that must do no harm ---
  kRestoredEntry,    // the key changed since the run: only the entry the run removed was put back (force)
  kRestoredMissing,  // a key tree the run deleted in part: what is missing was put back, what stayed was left
  kPendingCancelled, // the file was left for deletion at the next start: that deletion was cancelled
  kBackupOutside,    // the manifest names a backup outside the quarantine folder: nothing is read from it
};

// The reason as the debug log shows it: "restored", "not changed by the run", "exists now (force
// replaces it)", ...
const wchar_t* UndoReasonText(UndoReason reason);

// The string-table id of the reason's text, as the user reads it in the chosen language.
std::uint32_t UndoReasonTextId(UndoReason reason);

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
  // The manifest (the named one, or the newest) is not owned by the Administrators or SYSTEM: any
  // process of the user could have planted it, so nothing it names is touched (run_found false).
  bool untrusted = false;
  std::wstring manifest;      // its full path (empty when none was found)
  std::wstring run;           // the run's stamp
  std::vector<UndoItem> items;  // newest change first, the order they were undone in
  std::size_t bad_lines = 0;  // manifest lines that could not be read (skipped)
  bool truncated = false;     // the manifest's last line was cut short (the run ended during it)
};

// What an item concerned, as one line: "HKCU\Software\X : Name" for a value, "HKCU\Software\X" for
// a key, the path for a file, HOSTS or prefs.js, "Task \Name" for a task.
std::wstring UndoItemWhat(const ManifestItem& item);

// True when every item that the run changed was restored, and the manifest had no line that could
// not be read (an unread line may be a change that stays undone).
bool EverythingRestored(const UndoResult& result);
