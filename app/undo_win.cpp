#include "app/undo_win.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "app/backup_check_win.h"
#include "files/file_probes_win.h"
#include "files/pending_renames_win.h"
#include "files/quarantine.h"
#include "hive/hive_key_win.h"
#include "platform/admin_security_win.h"
#include "platform/debug_log.h"
#include "platform/extended_path.h"
#include "platform/file_backup_win.h"
#include "platform/folder_listing.h"
#include "platform/handles_win.h"
#include "platform/md5.h"
#include "platform/privileges_win.h"
#include "platform/process_bits_win.h"
#include "platform/text.h"
#include "platform/text_file_win.h"
#include "reg/hive_entry_restore_win.h"
#include "reg/live_key_digest_win.h"
#include "reg/reg_access_win.h"
#include "reg/reg_backup.h"
#include "reg/reg_file.h"
#include "reg/reg_import_win.h"
#include "reg/reg_removal_win.h"
#include "reg/task_scheduler_win.h"
#include "report/report_format.h"

namespace {

constexpr std::uint32_t kMaxKeptNames = 10000;

struct UndoJob {
  std::wstring folder;
  bool force = false;
  DebugLog& log;
  TaskCalls tasks;
  HiveRegistryCalls hive;
};

// --- what a forced restore replaces, kept first ------------------------------------------------

// The key (with every subkey) or one of its values as it is now, written with the program's own
// .reg writer to an Undo_*.reg file (through the one backup writer: a new name, flushed and read
// back) before a forced restore writes over it. 0 with the file's path, or the error: then nothing
// may be replaced.
std::uint32_t KeepRegistry(const UndoJob& job, std::uint32_t root, const std::wstring& key_path, std::uint32_t view,
                           const std::wstring& value_name, std::wstring& kept) {
  RegKey key;
  key.log = &job.log;
  ReadKey(true, RootHandle(root), key_path, view, nullptr, key);
  if (key.open_status != ERROR_SUCCESS) return static_cast<std::uint32_t>(key.open_status);
  std::wstring blocks;
  if (const std::uint32_t exported = ExportKey(key, blocks, value_name); exported != 0) return exported;
  const std::wstring base = L"Undo_" + SafeFileName(file_name_of(key_path) + (value_name.empty() ? L"" : L"_" + value_name));
  return WriteToFreeName(RegBackupBytes(blocks), job.folder, base, L".reg", kept);
}

void Refuse(UndoItem& item, UndoReason reason, std::uint32_t error = 0) {
  item.restored = false;
  item.reason = reason;
  item.error = error;
}

void Done(UndoItem& item) {
  item.restored = true;
  item.reason = UndoReason::kRestored;
  item.error = 0;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(ExtendedLengthPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// What a forced restore is about to replace, kept in the quarantine folder first. 0 with the
// copy's path, or the error (nothing may be replaced then).
std::uint32_t KeepPresentFile(const UndoJob& job, const std::wstring& path, std::wstring& kept) {
  return CopyToFreeName(ExtendedLengthPath(path), job.folder, L"Undo_" + SafeFileName(file_name_of(path)), L"", kept);
}

// Creates every missing folder above `path`.
void CreateParentFolders(const std::wstring& path) {
  const std::wstring parent = folder_of(path);
  if (parent.empty() || parent == path || Exists(parent)) return;
  CreateParentFolders(parent);
  CreateDirectoryW(ExtendedLengthPath(parent).c_str(), nullptr);
}

// --- registry ---------------------------------------------------------------------------------

// The backup read back; false with the reason set.
bool ReadRegBackup(const ManifestItem& change, UndoItem& item, RegFileRead& read) {
  std::string bytes;
  if (!ReadWholeFile(change.backup, bytes)) {
    Refuse(item, UndoReason::kBackupMissing, GetLastError());
    return false;
  }
  read = ParseRegFile(bytes);
  if (!read.ok) {
    Refuse(item, UndoReason::kBackupDamaged);
    return false;
  }
  return true;
}

std::wstring FileKeyOf(const ManifestItem& change) { return LongRootName(change.root_name) + L"\\" + change.display_path; }

void UndoRegValue(const UndoJob& job, const ManifestItem& change, UndoItem& item) {
  RegFileRead read;
  if (!ReadRegBackup(change, item, read)) return;
  const RegFileKey* key = FindRegFileKey(read.keys, FileKeyOf(change));
  const RegFileValue* value = nullptr;
  if (key != nullptr) {
    for (const RegFileValue& each : key->values) {
      if (!each.remove && equal_ignoring_case(each.name, change.value_name)) value = &each;
    }
  }
  if (value == nullptr) return Refuse(item, UndoReason::kNotInBackup);
  const HKEY root = RootHandle(change.root);
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  const std::uint32_t current = ReadRawValue(root, change.key_path, change.view, change.value_name, type, data);
  if (current == 0 && type == value->type && data == value->data) return Done(item);
  if (!job.force) {
    if (change.kind == ManifestKind::kRegValue && current == 0) return Refuse(item, UndoReason::kExistsNow);
    // A replaced value is put back only over the data the run wrote.
    if (change.kind == ManifestKind::kRegReplace && current == 0 &&
        (type != change.value_type || data != change.replacement)) {
      return Refuse(item, UndoReason::kChangedSince);
    }
  }
  // What the force writes over is kept first (not the data the run itself wrote, which the
  // manifest holds); without that copy nothing is replaced.
  const bool run_wrote_it =
      change.kind == ManifestKind::kRegReplace && type == change.value_type && data == change.replacement;
  if (current == 0 && !run_wrote_it) {
    const std::uint32_t kept = KeepRegistry(job, change.root, change.key_path, change.view, change.value_name, item.kept);
    if (kept != 0) return Refuse(item, UndoReason::kNotKept, kept);
  }
  const std::uint32_t written = WriteRawValue(root, change.key_path, change.view, *value);
  if (written != 0) return Refuse(item, UndoReason::kFailed, written);
  Done(item);
}

void UndoRegKey(const UndoJob& job, const ManifestItem& change, UndoItem& item) {
  RegFileRead read;
  if (!ReadRegBackup(change, item, read)) return;
  const std::wstring file_key = FileKeyOf(change);
  if (FindRegFileKey(read.keys, file_key) == nullptr) return Refuse(item, UndoReason::kNotInBackup);
  const HKEY root = RootHandle(change.root);
  if (change.state == ManifestOutcomeState::kPartial) {
    // Part of the tree stayed: only what is missing goes back, nothing present is overwritten.
    std::uint32_t added = 0;
    const std::uint32_t imported = ImportMissingRegKeys(root, change.key_path, change.view, file_key, read.keys, added);
    if (imported == ERROR_INVALID_DATA) return Refuse(item, UndoReason::kBackupDamaged);
    if (imported != 0) return Refuse(item, UndoReason::kFailed, imported);
    if (added == 0) return Refuse(item, UndoReason::kNotChanged);
    item.restored = true;
    item.reason = UndoReason::kRestoredMissing;
    return;
  }
  const bool present = RegKeyExists(root, change.key_path, change.view);
  if (!job.force && present) return Refuse(item, UndoReason::kExistsNow);
  if (present) {
    const std::uint32_t kept = KeepRegistry(job, change.root, change.key_path, change.view, L"", item.kept);
    if (kept != 0) return Refuse(item, UndoReason::kNotKept, kept);
  }
  const std::uint32_t imported = ImportRegKeys(root, change.key_path, change.view, file_key, read.keys);
  if (imported == ERROR_INVALID_DATA) return Refuse(item, UndoReason::kBackupDamaged);
  if (imported != 0) return Refuse(item, UndoReason::kFailed, imported);
  Done(item);
}

// Only the entry the run's edit removed or replaced, from the .dat copy through the hive library:
// the key holds other changes made since the run, which a restore of the whole key would wipe.
// What the entry holds now is kept first.
void UndoHiveEntry(const UndoJob& job, const ManifestItem& change, UndoItem& item) {
  const HKEY root = RootHandle(change.root);
  const std::wstring entry_key = change.key_path + change.hive_entry_key;
  const bool is_key = change.hive_edit == ManifestHiveEdit::kDeleteKey;
  const std::wstring live_key = is_key ? entry_key + L"\\" + change.hive_entry_name : entry_key;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  const bool present = is_key ? RegKeyExists(root, live_key, change.view)
                              : ReadRawValue(root, live_key, change.view, change.hive_entry_name, type, data) == 0;
  if (present) {
    const std::uint32_t kept =
        KeepRegistry(job, change.root, live_key, change.view, is_key ? L"" : change.hive_entry_name, item.kept);
    if (kept != 0) return Refuse(item, UndoReason::kNotKept, kept);
  }
  const std::uint32_t restored = RestoreHiveEntry(change.backup, root, change.key_path, change.view, change.hive_edit,
                                                  change.hive_entry_key, change.hive_entry_name);
  if (restored == ERROR_FILE_NOT_FOUND) return Refuse(item, UndoReason::kNotInBackup);
  if (restored == ERROR_BADDB) return Refuse(item, UndoReason::kBackupDamaged);
  if (restored != 0) return Refuse(item, UndoReason::kFailed, restored);
  item.restored = true;
  item.reason = UndoReason::kRestoredEntry;
}

// The .dat copy is the whole key before the run's edit: restored over the live key, the same way
// the edit itself went in, only while the key holds exactly what the edit left (its digest after
// the change). A key changed since is left, and forced, gets back only the entry. The key as it
// is now is saved beside the copy first, and nothing is restored when that fails, forced or not.
void UndoHive(const UndoJob& job, const ManifestItem& change, UndoItem& item) {
  if (!Exists(change.backup)) return Refuse(item, UndoReason::kBackupMissing);
  std::wstring now;
  const std::uint32_t digested = LiveKeyDigest(RootHandle(change.root), change.key_path, change.view, now);
  const bool unchanged = change.has_after && digested == 0 && now == change.after_digest;
  if (!unchanged) {
    if (!job.force) return Refuse(item, UndoReason::kChangedSince);
    if (change.hive_edit != ManifestHiveEdit::kNone) return UndoHiveEntry(job, change, item);
  }
  if (job.hive.restore_key == nullptr) return Refuse(item, UndoReason::kFailed, ERROR_INVALID_FUNCTION);
  KeyHandle key;
  LONG opened = RegCreateKeyExW(RootHandle(change.root), change.key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS | ViewFlags(change.view), nullptr, key.put(), nullptr);
  if (opened != ERROR_SUCCESS) return Refuse(item, UndoReason::kFailed, static_cast<std::uint32_t>(opened));
  std::uint32_t saved = ERROR_INVALID_FUNCTION;
  if (job.hive.save_key != nullptr) {
    for (std::uint32_t n = 0; n < kMaxKeptNames; ++n) {
      const std::wstring path =
          job.folder + L"\\Undo_" + file_name_of(change.backup) + (n == 0 ? L"" : L"(" + std::to_wstring(n) + L")");
      if (Exists(path)) continue;
      saved = static_cast<std::uint32_t>(job.hive.save_key(key.get(), path.c_str(), kHiveLatestFormat));
      if (saved == 0) item.kept = path;
      break;
    }
  }
  if (saved != 0) return Refuse(item, UndoReason::kNotKept, saved);
  const LONG restored = job.hive.restore_key(key.get(), change.backup.c_str(), kHiveForceRestore);
  if (restored != ERROR_SUCCESS) return Refuse(item, UndoReason::kFailed, static_cast<std::uint32_t>(restored));
  Done(item);
}

// --- files ------------------------------------------------------------------------------------

// Writes the descrambled .vir to `target` (a new file), checking its size and digest on the way.
// 0, ERROR_INVALID_DATA when the copy is not what was quarantined, or the error; `target` is
// removed again on any failure.
std::uint32_t WriteDescrambled(const std::wstring& vir, const std::wstring& target, const ManifestItem& change) {
  Handle source(CreateFileW(ExtendedLengthPath(vir).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!source) return GetLastError();
  Handle out(CreateFileW(ExtendedLengthPath(target).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return GetLastError();
  std::vector<std::uint8_t> block(65536);
  std::uint64_t offset = 0;
  Md5State state;
  std::uint32_t error = 0;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(source.get(), block.data(), static_cast<DWORD>(block.size()), &read, nullptr)) {
      error = GetLastError();
      break;
    }
    if (read == 0) break;
    ScrambleBytes(block.data(), read, offset);
    md5_update(state, block.data(), read);
    DWORD written = 0;
    if (!WriteFile(out.get(), block.data(), read, &written, nullptr) || written != read) {
      error = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
      break;
    }
    offset += read;
  }
  std::uint8_t digest[16];
  md5_final(state, digest);
  if (error == 0 && (offset != change.size || (!change.md5.empty() && md5_hex(digest) != change.md5))) {
    error = ERROR_INVALID_DATA;
  }
  if (error == 0 && !FlushFileBuffers(out.get())) error = GetLastError();
  if (!CloseHandle(out.release()) && error == 0) error = GetLastError();
  if (error != 0) DeleteFileW(ExtendedLengthPath(target).c_str());
  return error;
}

// A file the run left for deletion at the next start: before that start it is still there, and
// undoing means cancelling the deletion. 0 done (item set), ERROR_NOT_FOUND when nothing was
// pending (the start happened: the file is restored from its copy), else the error.
std::uint32_t CancelPendingRemoval(const ManifestItem& change, UndoItem& item) {
  const std::uint32_t cancelled = CancelPendingDelete(change.original);
  if (cancelled != 0) return cancelled;
  // Hidden, system, read-only: the removal cleared them before it failed.
  if (change.attributes != 0) SetFileAttributesW(ExtendedLengthPath(change.original).c_str(), change.attributes);
  item.restored = true;
  item.reason = UndoReason::kPendingCancelled;
  return 0;
}

void UndoFile(const UndoJob& job, const ManifestItem& change, UndoItem& item) {
  if (change.state == ManifestOutcomeState::kPending) {
    const std::uint32_t cancelled = CancelPendingRemoval(change, item);
    if (cancelled == 0) return;
    if (cancelled != ERROR_NOT_FOUND) return Refuse(item, UndoReason::kFailed, cancelled);
  }
  if (!Exists(change.backup)) return Refuse(item, UndoReason::kBackupMissing);
  const bool present = Exists(change.original);
  if (present && !job.force) return Refuse(item, UndoReason::kExistsNow);
  CreateParentFolders(change.original);
  // Written beside the target and moved into place, so the target is never half-written.
  std::wstring staged;
  std::uint32_t error = ERROR_FILE_EXISTS;
  for (std::uint32_t n = 0; n < kMaxKeptNames && error == ERROR_FILE_EXISTS; ++n) {
    staged = change.original + L".oxundo" + std::to_wstring(n);
    error = WriteDescrambled(change.backup, staged, change);
    if (error == ERROR_ALREADY_EXISTS) error = ERROR_FILE_EXISTS;
  }
  if (error == ERROR_INVALID_DATA) return Refuse(item, UndoReason::kBackupDamaged);
  if (error != 0) return Refuse(item, UndoReason::kFailed, error);
  if (present) {
    const std::uint32_t kept = KeepPresentFile(job, change.original, item.kept);
    if (kept != 0) {
      DeleteFileW(ExtendedLengthPath(staged).c_str());
      return Refuse(item, UndoReason::kNotKept, kept);
    }
  }
  // A read-only file refuses to be replaced: its attributes go for the move, and come back if it fails.
  const std::wstring target = ExtendedLengthPath(change.original);
  const DWORD present_attributes = present ? GetFileAttributesW(target.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (present) SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!MoveFileExW(ExtendedLengthPath(staged).c_str(), target.c_str(),
                   (present ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH)) {
    const DWORD moved = GetLastError();
    if (present_attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(target.c_str(), present_attributes);
    DeleteFileW(ExtendedLengthPath(staged).c_str());
    if (moved == ERROR_ALREADY_EXISTS || moved == ERROR_FILE_EXISTS) return Refuse(item, UndoReason::kExistsNow);
    return Refuse(item, UndoReason::kFailed, moved);
  }
  // Hidden, system, read-only: as the file was before its removal cleared them.
  if (change.attributes != 0) SetFileAttributesW(target.c_str(), change.attributes);
  Done(item);
}

// HOSTS, prefs.js and other installations' hive files: the plain copy put back over the file the
// run wrote, when the file still holds what the run wrote (or is gone). A hive file took several
// edits and so has no one content to compare: what it holds now is kept first, always.
void UndoRewrittenFile(const UndoJob& job, const ManifestItem& change, UndoItem& item) {
  std::string backup;
  if (!ReadWholeFile(change.backup, backup)) return Refuse(item, UndoReason::kBackupMissing, GetLastError());
  // What the run left in the file: a hive file's last edit is recorded after it, when it was.
  const bool hive_file = change.kind == ManifestKind::kHiveFile;
  const std::wstring written_md5 = hive_file ? (change.has_after ? change.after_digest : L"") : change.md5;
  const std::uint64_t written_size = hive_file ? change.after_size : change.size;
  std::string present;
  if (Exists(change.original)) {
    if (!ReadWholeFile(change.original, present)) return Refuse(item, UndoReason::kFailed, GetLastError());
    if (present == backup) return Done(item);
    if (written_md5.empty() || present.size() != written_size || bytes_md5_hex(present) != written_md5) {
      if (!written_md5.empty() && !job.force) return Refuse(item, UndoReason::kChangedSince);
      const std::uint32_t kept = KeepPresentFile(job, change.original, item.kept);
      if (kept != 0) return Refuse(item, UndoReason::kNotKept, kept);
    }
  }
  const std::uint32_t written = ReplaceFileBytes(change.original, backup);
  if (written != 0) return Refuse(item, UndoReason::kFailed, written);
  Done(item);
}

void UndoTask(const UndoJob& job, const ManifestItem& change, UndoItem& item) {
  if (!Exists(change.backup)) return Refuse(item, UndoReason::kBackupMissing);
  if (job.tasks.restore == nullptr) return Refuse(item, UndoReason::kFailed, ERROR_INVALID_FUNCTION);
  TaskInfo task;
  task.name = change.task_name;
  task.path = change.original;
  task.kind = change.task_kind == kTaskVersion2 ? kTaskVersion2 : kTaskVersion1;
  std::uint32_t restored = job.tasks.restore(task, change.backup, false);
  if ((restored == ERROR_ALREADY_EXISTS || restored == ERROR_FILE_EXISTS) && job.force) {
    // The task there now is saved first (its .job copy or XML); without that copy it stays.
    if (job.tasks.save == nullptr) return Refuse(item, UndoReason::kNotKept, ERROR_INVALID_FUNCTION);
    const std::uint32_t kept = job.tasks.save(task, job.folder, item.kept);
    if (kept != 0) return Refuse(item, UndoReason::kNotKept, kept);
    restored = job.tasks.restore(task, change.backup, true);
  }
  if (restored == ERROR_ALREADY_EXISTS || restored == ERROR_FILE_EXISTS) return Refuse(item, UndoReason::kExistsNow);
  if (restored != 0) return Refuse(item, UndoReason::kFailed, restored);
  Done(item);
}

// True when the backup lies in the quarantine folder itself, where only Administrators and SYSTEM
// write: a manifest line naming any other file is never read from.
bool BackupInFolder(const UndoJob& job, const std::wstring& backup) {
  if (backup.find(L'/') != std::wstring::npos) return false;
  const std::wstring name = file_name_of(backup);
  return !name.empty() && name != L"." && name != L".." && equal_ignoring_case(folder_of(backup), job.folder);
}

// Nothing is written from a backup that no longer reads back as the run wrote it (cut, damaged or
// replaced since); false with the reason set.
bool BackupStillAsWritten(const ManifestItem& change, UndoItem& item) {
  BackupFault fault = BackupFault::kDamaged;
  if (CheckBackup(change, fault)) return true;
  Refuse(item, fault == BackupFault::kMissing ? UndoReason::kBackupMissing : UndoReason::kBackupDamaged);
  return false;
}

// The owner and list a run replaced (to unlock a key, to reset a file's) given back, when the key
// or file is there again.
void UndoSecurity(const ManifestItem& change, UndoItem& item) {
  const std::uint32_t error = change.kind == ManifestKind::kKeySecurity
                                  ? PutKeySecurityBack(RootHandle(change.root), change.key_path, change.view, change.sddl)
                                  : PutPathSecurityBack(ExtendedLengthPath(change.original), change.sddl);
  if (error == ERROR_INVALID_DATA) return Refuse(item, UndoReason::kBackupDamaged);
  if (error != 0) return Refuse(item, UndoReason::kFailed, error);
  Done(item);
}

void UndoChange(const UndoJob& job, const ManifestItem& change, UndoItem& item) {
  const bool security = change.kind == ManifestKind::kKeySecurity || change.kind == ManifestKind::kFileSecurity;
  // A security change carries its descriptor in the line itself; every other names a backup file.
  if (!security && !BackupInFolder(job, change.backup)) return Refuse(item, UndoReason::kBackupOutside);
  // A change the run reported as failed changed nothing, unless it went in part (a key tree that
  // lost some subkeys); one without an outcome (the run ended during it) is undone like any other,
  // with the same checks.
  if (change.has_outcome && change.outcome != 0 && change.state != ManifestOutcomeState::kPartial) {
    return Refuse(item, UndoReason::kNotChanged);
  }
  if (!BackupStillAsWritten(change, item)) return;
  switch (change.kind) {
    case ManifestKind::kRegValue:
    case ManifestKind::kRegReplace:
      return UndoRegValue(job, change, item);
    case ManifestKind::kRegKey:
      return UndoRegKey(job, change, item);
    case ManifestKind::kHive:
      return UndoHive(job, change, item);
    case ManifestKind::kFile:
      return UndoFile(job, change, item);
    case ManifestKind::kTask:
      return UndoTask(job, change, item);
    case ManifestKind::kHosts:
    case ManifestKind::kPrefs:
    case ManifestKind::kHiveFile:
      return UndoRewrittenFile(job, change, item);
    case ManifestKind::kKeySecurity:
    case ManifestKind::kFileSecurity:
      return UndoSecurity(change, item);
  }
}

// --- which manifest ------------------------------------------------------------------------------

// The newest run by the stamp its header records: a name says whatever whoever made the file chose.
std::wstring NewestRunByHeader(const std::wstring& folder, const std::vector<std::wstring>& names) {
  std::vector<ManifestCandidate> candidates;
  for (const std::wstring& name : names) {
    std::string bytes;
    if (!ReadWholeFile(folder + L"\\" + name, bytes)) continue;
    const ManifestRead first = ParseManifest(std::string_view(bytes).substr(0, bytes.find('\n')));
    if (first.header_found) candidates.push_back({name, first.header.run});
  }
  return NewestManifestByRun(candidates);
}

}  // namespace

UndoResult UndoDeleteRun(const std::wstring& quarantine_folder, const std::wstring& run, bool force, DebugLog& log) {
  return UndoDeleteRun(quarantine_folder, run, force, log, UndoCalls{});
}

UndoResult UndoDeleteRun(const std::wstring& quarantine_folder, const std::wstring& run, bool force, DebugLog& log,
                         const UndoCalls& calls) {
  UndoResult result;
  log.Write(L"[Undo] Run : %s [force : %b]", run.empty() ? L"(newest)" : OneLineText(run).c_str(),
            static_cast<unsigned>(force));
  std::vector<std::wstring> names;
  if (quarantine_folder.empty() || !ListFolderNames(quarantine_folder, L"", L".jsonl", false, names)) {
    log.Write(L"[Undo] No manifest : %s", quarantine_folder.c_str());
    return result;
  }
  const std::wstring name = run.empty() ? NewestRunByHeader(quarantine_folder, names) : FindManifestName(names, run);
  if (name.empty()) {
    log.Write(L"[Undo] No manifest of that run");
    return result;
  }
  result.manifest = quarantine_folder + L"\\" + name;
  // The undo runs elevated and writes wherever the manifest points: a manifest that an ordinary
  // process of the user could have written is not followed.
  std::wstring owner;
  std::wstring own_files_owner;
  const std::uint32_t read_owner = (calls.read_owner != nullptr ? calls.read_owner : &FileOwnerSid)(result.manifest, owner);
  OwnerOfNewFiles(quarantine_folder, own_files_owner);
  if (read_owner != 0 || !TrustedOwner(owner, own_files_owner)) {
    log.Write(L"[Undo] Manifest not owned by Administrators or SYSTEM, refused : %s [%s, 0x%x]", result.manifest.c_str(),
              owner.c_str(), read_owner);
    result.untrusted = true;
    return result;
  }
  std::string bytes;
  if (!ReadWholeFile(result.manifest, bytes)) {
    log.Write(L"[Undo] Manifest unreadable : %s", result.manifest.c_str());
    return result;
  }
  ManifestRead read = ParseManifest(bytes);
  result.bad_lines = read.bad_lines;
  result.truncated = read.truncated_tail;
  if (!read.header_found) {
    log.Write(L"[Undo] Not a manifest : %s", result.manifest.c_str());
    return result;
  }
  result.run_found = true;
  result.run = read.header.run;
  log.Write(L"[Undo] Manifest : %s [%d changes, %d bad lines, cut short : %b]", result.manifest.c_str(),
            static_cast<int>(read.items.size()), static_cast<int>(read.bad_lines),
            static_cast<unsigned>(read.truncated_tail));

  // A hive file is restored over its key as the removal did it, with the same two privileges.
  if (std::any_of(read.items.begin(), read.items.end(), [](const ManifestItem& i) { return i.kind == ManifestKind::kHive; })) {
    EnablePrivilege(L"SeBackupPrivilege");
    EnablePrivilege(L"SeRestorePrivilege");
  }
  UndoJob job{quarantine_folder, force, log, calls.tasks != nullptr ? *calls.tasks : SystemTaskCalls(),
              calls.hive != nullptr ? *calls.hive : SystemHiveRegistryCalls()};
  for (auto change = read.items.rbegin(); change != read.items.rend(); ++change) {
    UndoItem item;
    item.seq = change->seq;
    item.kind = change->kind;
    item.what = UndoItemWhat(*change);
    item.backup = change->backup;
    UndoChange(job, *change, item);
    const std::string kind = ManifestKindName(item.kind);
    log.Write(L"[Undo][%d] %s %s <- %s : %s [0x%x]", static_cast<int>(item.seq), std::wstring(kind.begin(), kind.end()).c_str(),
              item.what.c_str(), OneLineText(item.backup).c_str(), UndoReasonText(item.reason), item.error);
    result.items.push_back(std::move(item));
  }
  return result;
}
