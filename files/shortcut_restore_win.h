#pragma once
// The shortcut-fix mode's work: copies the shortcuts a fake disk utility moved into
// TEMP\smtmp back to where they belong, then clears the hidden attribute it set on the user's
// folders and on every fixed or removable drive. It writes a running account into the shortcuts
// page and counts per category in the store's shortcut_results; no failure stops it.
#include <cstdint>
#include <string>
#include <vector>

#include "detect/scan_context_win.h"
#include "platform/system_info.h"
#include "report/scan_objects.h"

// The calls the restore makes beyond listing folders and copying files, so that a test can keep
// the drive walk inside its own folders and stage the refusals Wine does not make (it does not
// enforce a file's access list on an attribute change).
struct ShortcutRestoreCalls {
  // The drive map the drive walk goes over. Null: no drives.
  std::vector<DriveInfo> (*list_drives)() = nullptr;
  // SetFileAttributesW; false with the Windows error when refused. Null: SetAttributes.
  bool (*set_attributes)(const std::wstring& path, std::uint32_t attributes, std::uint32_t& error) = nullptr;
};

// The running system's drive map, read fresh (every letter with a known type and a root folder, in
// letter order, each with its device path).
std::vector<DriveInfo> CurrentDrives();
// SetFileAttributesW with its error.
bool SetAttributes(const std::wstring& path, std::uint32_t attributes, std::uint32_t& error);
// The system's: CurrentDrives and SetAttributes.
ShortcutRestoreCalls SystemShortcutRestoreCalls();

// The whole restore: the backup, the ten folder categories, then the drives (the drive texts
// joined into "Drives found : [...]", one line and one DriveEntry each), with critical-error boxes
// off for the drive walk. Steps the bar once after the backup and once per category. Fills
// scan.objects->shortcut_results (which the caller resets first).
void RestoreShortcutsAndAttributes(ScanContext& scan, const ShortcutRestoreCalls& calls);
// The same over the running system's drives.
void RestoreShortcutsAndAttributes(ScanContext& scan);

// Clears the hidden attribute of `folder` (unless it is a drive text such as "C:") and of every
// entry below it, skipping the names IsSkippedFolderName and IsSkippedFileName keep, and never
// following or changing reparse points. Successes and failures count in `counters`; a folder
// changed appends "DIR: <path> -> Attributes restored\r\n" (the full path for `folder`, the name
// for one found below), a failure "DIR: ... -> Fail [<error>]\r\n" or "FILE: <name> -> Fail
// [<error>]\r\n" (decimal). A folder that cannot be listed adds nothing more.
void RestoreAttributesTree(ScanContext& scan, const ShortcutRestoreCalls& calls, const std::wstring& folder,
                           CounterTriple& counters);

// Copies the files below `source` into the same places below `target`, creating missing
// subfolders (one level at a time; `target` itself must exist). A target file that already exists
// is never touched and counts in `counters.third`; a copy counts in success or, with
// "FILE: <name> -> Fail [0x<error>]\r\n", in fail.
void CopyBackupTree(ScanContext& scan, const std::wstring& source, const std::wstring& target,
                    CounterTriple& counters);
