/*
 * Carries out the restore in a fixed order: the backup is copied back, the category folders are
 * walked, then the drives. One recursive walk clears hidden attributes for both categories and
 * drives, and another recursion copies the backup tree. Both report through the ScanContext, as
 * lines on the shortcuts page and as counts in the CounterTriple the caller picks from
 * shortcut_results. A refused change or copy is counted and the work goes on with the next entry.
 * Attribute changes and the drive list go through ShortcutRestoreCalls, while listing and copying
 * call Windows directly.
 */
#include "files/shortcut_restore_win.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>

#include "files/shortcut_restore.h"
#include "platform/debug_log.h"
#include "platform/folder_listing.h"
#include "platform/handles_win.h"
#include "platform/system_info_win.h"

namespace {

constexpr std::uint32_t kTextBackup = 315;  // "Backup"

void Show(const ScanContext& scan, const std::wstring& text) { SinkAppendText(scan, SinkList::kShortcuts, text); }

// Eight digits at most for 32 bits, so the buffer has room to spare.
std::wstring Hex(std::uint32_t value) {
  wchar_t text[16];
  std::swprintf(text, 16, L"%x", static_cast<unsigned>(value));
  return text;
}

bool ChangeAttributes(const ShortcutRestoreCalls& calls, const std::wstring& path, std::uint32_t attributes,
                      std::uint32_t& error) {
  return (calls.set_attributes != nullptr ? calls.set_attributes : &SetAttributes)(path, attributes, error);
}

// True for an entry that exists, is hidden and is no reparse point. INVALID_FILE_ATTRIBUTES has
// every bit set, so it is ruled out before single bits are read.
bool IsHiddenPlain(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool IsExistingFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // Without the first test a missing path would pass as a folder, since the failure value has the
  // directory bit set.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Clears the hidden attribute of a folder; `shown` is what its line names.
void RestoreFolderAttributes(ScanContext& scan, const ShortcutRestoreCalls& calls, const std::wstring& path,
                             DWORD attributes, const std::wstring& shown, CounterTriple& counters) {
  std::uint32_t error = 0;
  if (ChangeAttributes(calls, path, AttributesWithoutHidden(attributes), error)) {
    Show(scan, L"DIR: " + shown + L" -> Attributes restored\r\n");
    ++counters.success;
  } else {
    Show(scan, L"DIR: " + shown + L" -> Fail [" + std::to_wstring(error) + L"]\r\n");
    ++counters.fail;
  }
}

// A file, or a reparse point of either kind: only a hidden plain file outside the kept names.
void RestoreFileAttributes(ScanContext& scan, const ShortcutRestoreCalls& calls, const std::wstring& path,
                           const WIN32_FIND_DATAW& found, CounterTriple& counters) {
  // The listing's bit first: a drive holds far more visible files than hidden ones.
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) == 0 || IsSkippedFileName(found.cFileName)) return;
  // The bits are read again because the listing may be out of date by now. A file that has gone or
  // is no longer hidden is left without a line or a count.
  const DWORD fresh = GetFileAttributesW(path.c_str());
  if (!IsHiddenPlain(fresh)) return;
  std::uint32_t error = 0;
  if (ChangeAttributes(calls, path, AttributesWithoutHidden(fresh), error)) {
    // Only the count tells of a restored file; unlike a folder, it gets no line.
    ++counters.success;
  } else {
    Show(scan, L"FILE: " + std::wstring(found.cFileName) + L" -> Fail [" + std::to_wstring(error) + L"]\r\n");
    ++counters.fail;
  }
}

// `top`: the folder the walk was asked for, whose own attributes are checked here. A folder met in
// a listing has had its attributes handled there, so a failure is neither retried nor counted twice.
void WalkAttributes(ScanContext& scan, const ShortcutRestoreCalls& calls, const std::wstring& folder,
                    CounterTriple& counters, bool top) {
  // For a drive text the attributes are not read either: "C:" alone would name the current folder
  // on that drive, not its root.
  if (top && !IsDriveText(folder)) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (IsHiddenPlain(attributes)) {
      scan.log->Write(L"[Backup] %s", folder.c_str());
      RestoreFolderAttributes(scan, calls, folder, attributes, folder, counters);
    }
  }
  WIN32_FIND_DATAW found = {};
  FindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (!search) return;
  // The search stays open while the walk goes deeper, so each level of depth holds one handle and
  // one find record. A continue in this loop still runs FindNextFileW and moves on to the next
  // entry.
  do {
    const std::wstring path = folder + L"\\" + found.cFileName;
    const bool is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A junction or symbolic link may lead anywhere, also into the walk itself: never followed.
    const bool is_reparse = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!is_folder || is_reparse) {
      RestoreFileAttributes(scan, calls, path, found, counters);
      continue;
    }
    // This also stops "." and "..", without which the walk would enter the same folder again and
    // again. A skipped folder is left out with everything below it.
    if (IsSkippedFolder(path, found.cFileName, *scan.system)) continue;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0) {
      RestoreFolderAttributes(scan, calls, path, found.dwFileAttributes, found.cFileName, counters);
    }
    // Entered whether or not the folder was hidden, and also after its attribute change failed, so
    // hidden entries deeper down are still reached.
    WalkAttributes(scan, calls, path, counters, false);
  } while (FindNextFileW(search.get(), &found));
}

void RestoreBackup(ScanContext& scan, ShortcutResults& results) {
  const SystemInfo& system = *scan.system;
  const std::wstring& temp = system.folders[kFolderTemp];
  const std::wstring backup = temp + L"\\" + kShortcutBackupFolderName;
  scan.log->Write(L"[ShortCut] Searching backup : %s", backup.c_str());
  // Without a temporary folder the path would name the root of the current drive.
  if (temp.empty() || !IsExistingFolder(backup)) {
    results.backup_found = false;
    Show(scan, L"No backup found ---\r\n");
    return;
  }
  results.backup_found = true;
  Show(scan, L"Backup found ---\r\n");
  std::vector<std::wstring> subfolders;
  ListFolderNames(backup, L"", L"", true, subfolders);
  for (const std::wstring& name : subfolders) {
    const std::wstring path = backup + L"\\" + name;
    scan.log->Write(L"[Backup] %s", path.c_str());
    const std::wstring target = BackupTarget(name, system);
    // With C:\T as the temporary folder, C:\T\smtmp\2 is copied into the Quick Launch folder. A
    // subfolder without a target is logged but not copied.
    if (!target.empty()) CopyBackupTree(scan, path, target, results.counters[kShortcutBackup]);
  }
}

void RestoreDrives(ScanContext& scan, const ShortcutRestoreCalls& calls, ShortcutResults& results) {
  // Only a holder for the drive list, in the form JoinDriveNames takes. With a null list_drives it
  // stays empty, the page shows an empty list and the loop does nothing.
  SystemInfo map;
  if (calls.list_drives != nullptr) map.local_drives = calls.list_drives();
  const std::wstring joined = JoinDriveNames(map);
  scan.log->Write(L"[ShortCut] Find Drives: %s", joined.c_str());
  Show(scan, L"\r\nDrives found : [" + joined + L"]\r\n");
  // A drive without a medium must fail its listing quietly, not ask the user to insert a disk.
  const UINT previous_mode = SetErrorMode(SEM_FAILCRITICALERRORS);
  for (const DriveInfo& drive : map.local_drives) {
    // Ends without a line break: the restoring or skipped text below completes the line.
    Show(scan, L"--- [" + drive.name + L"] " + drive.device_path + L" -- 0x" + Hex(drive.type));
    scan.log->Write(L"[Drive] %s", drive.name.c_str());
    DriveEntry entry;
    entry.attributes = drive.type;
    entry.name = drive.name;
    entry.kind = drive.device_path;
    entry.restored = IsRestoredDrive(drive.type, drive.device_path);
    if (entry.restored) {
      Show(scan, L" --> Restoring... ---\r\n");
      RestoreAttributesTree(scan, calls, drive.name, results.counters[kShortcutLocalDrives]);
    } else {
      Show(scan, L" --> Skipped. ---\r\n");
    }
    // Skipped drives are recorded too, with restored set to false. The entry is added after the
    // walk of its drive has ended.
    results.drives.push_back(entry);
  }
  // The error mode belongs to the whole process, so the previous one must come back on every way
  // out; a return added to the loop above would miss it.
  SetErrorMode(previous_mode);
}

}  // namespace

std::vector<DriveInfo> CurrentDrives() {
  SystemInfo map;
  ListDrives(map);
  return map.local_drives;
}

// The error is written only on failure. Callers start it at 0 and read it after a false result.
bool SetAttributes(const std::wstring& path, std::uint32_t attributes, std::uint32_t& error) {
  if (SetFileAttributesW(path.c_str(), attributes)) return true;
  error = GetLastError();
  return false;
}

ShortcutRestoreCalls SystemShortcutRestoreCalls() {
  ShortcutRestoreCalls calls;
  calls.list_drives = &CurrentDrives;
  calls.set_attributes = &SetAttributes;
  return calls;
}

void RestoreAttributesTree(ScanContext& scan, const ShortcutRestoreCalls& calls, const std::wstring& folder,
                           CounterTriple& counters) {
  WalkAttributes(scan, calls, folder, counters, true);
}

// Calls itself for each subfolder, so the heading line appears once per folder copied, not once
// per backup.
void CopyBackupTree(ScanContext& scan, const std::wstring& source, const std::wstring& target,
                    CounterTriple& counters) {
  const std::wstring heading = source + L" --> " + target + L"\r\n";
  Show(scan, heading);
  scan.log->Write(L"[Backup] %s", heading.c_str());
  WIN32_FIND_DATAW found = {};
  FindHandle search(FindFirstFileW((source + L"\\*").c_str(), &found));
  if (!search) return;
  do {
    const std::wstring name = found.cFileName;
    const bool is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Tested before files and folders part ways, so linked files are left out as well as
    // junctions.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    if (is_folder && (name == L"." || name == L"..")) continue;
    const std::wstring source_path = source + L"\\" + name;
    const std::wstring target_path = target + L"\\" + name;
    if (is_folder) {
      if (IsExistingFolder(target_path)) {
        Show(scan, L"[EXISTS] " + target_path + L"\r\n");
      } else if (CreateDirectoryW(target_path.c_str(), nullptr)) {
        Show(scan, L"[CREATED] " + target_path + L"\r\n");
      } else {
        Show(scan, L"[FAILED TO CREATE] " + target_path + L"\r\n");
      }
      // Goes on even when the folder could not be created. That failure has no count of its own;
      // the files below then fail their copies and count one by one.
      CopyBackupTree(scan, source_path, target_path, counters);
      continue;
    }
    const DWORD existing = GetFileAttributesW(target_path.c_str());
    // Only an existing file counts as already there. A folder with the file's name falls through
    // to CopyFileW, which fails and is counted as a failure.
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      ++counters.third;
      continue;
    }
    // Never over a file, also not one that appeared since the check above.
    if (CopyFileW(source_path.c_str(), target_path.c_str(), TRUE)) {
      Show(scan, L"FILE: " + name + L" -> Copied\r\n");
      ++counters.success;
    } else {
      // Read before Show, whose own calls could replace the thread's last error.
      const DWORD error = GetLastError();
      Show(scan, L"FILE: " + name + L" -> Fail [0x" + Hex(error) + L"]\r\n");
      ++counters.fail;
    }
  } while (FindNextFileW(search.get(), &found));
}

void RestoreShortcutsAndAttributes(ScanContext& scan, const ShortcutRestoreCalls& calls) {
  ShortcutResults& results = scan.objects->shortcut_results;
  scan.log->Write(L"**** Shortcut Restore ****");
  // The line stays open here; RestoreBackup finishes it with either "Backup found" or "No backup
  // found".
  Show(scan, L"--- " + ScanText(scan, kTextBackup) + L" : ");
  // Runs before the walks because CopyFileW carries attributes over: a shortcut copied back while
  // hidden can still be made visible by the category walks.
  RestoreBackup(scan, results);
  SinkStep(scan);
  for (const AttributeCategory& category : AttributeCategories()) {
    scan.log->Write(category.log_line);
    Show(scan, L"--- " + ScanText(scan, category.header_id) + L" ---\r\n");
    for (const std::wstring& folder : CategoryFolders(category, *scan.system)) {
      RestoreAttributesTree(scan, calls, folder, results.counters[category.counters]);
    }
    SinkStep(scan);
  }
  // The drives come last and cover many of the same folders again. What a category has already
  // restored is no longer hidden and is not counted twice, while an entry that failed there is
  // tried and counted again if this walk reaches it.
  RestoreDrives(scan, calls, results);
  // The drives are the longest part; their step is the one that fills the mode's bar.
  SinkStep(scan);
  scan.log->Write(L"**** Shortcut Restore OK ****");
}

void RestoreShortcutsAndAttributes(ScanContext& scan) {
  RestoreShortcutsAndAttributes(scan, SystemShortcutRestoreCalls());
}
