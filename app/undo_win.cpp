#include "app/undo_win.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "app/backup_check_win.h"
#include "files/file_probes_win.h"
#include "files/quarantine.h"
#include "hive/hive_key_win.h"
#include "platform/debug_log.h"
#include "platform/extended_path.h"
#include "platform/file_backup_win.h"
#include "platform/folder_listing.h"
#include "platform/handles_win.h"
#include "platform/md5.h"
#include "platform/privileges_win.h"
#include "platform/text.h"
#include "platform/text_file_win.h"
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
  if (!job.force && RegKeyExists(root, change.key_path, change.view)) return Refuse(item, UndoReason::kExistsNow);
  const std::uint32_t imported = ImportRegKeys(root, change.key_path, change.view, file_key, read.keys);
  if (imported == ERROR_INVALID_DATA) return Refuse(item, UndoReason::kBackupDamaged);
  if (imported != 0) return Refuse(item, UndoReason::kFailed, imported);
  Done(item);
}

// The .dat copy is the whole key before the run's edit: restored over the live key, the same way
// the edit itself went in. The key as it is now is saved beside it first, since the restore
// replaces all of it.
void UndoHive(const UndoJob& job, const ManifestItem& change, UndoItem& item) {
  if (!Exists(change.backup)) return Refuse(item, UndoReason::kBackupMissing);
  if (job.hive.restore_key == nullptr) return Refuse(item, UndoReason::kFailed, ERROR_INVALID_FUNCTION);
  KeyHandle key;
  LONG opened = RegCreateKeyExW(RootHandle(change.root), change.key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS | change.view, nullptr, key.put(), nullptr);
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
  if (saved != 0 && !job.force) return Refuse(item, UndoReason::kNotKept, saved);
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

void UndoFile(const UndoJob& job, const ManifestItem& change, UndoItem& item) {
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
  std::string present;
  if (Exists(change.original)) {
    if (!ReadWholeFile(change.original, present)) return Refuse(item, UndoReason::kFailed, GetLastError());
    if (present == backup) return Done(item);
    if (change.md5.empty() || bytes_md5_hex(present) != change.md5) {
      if (!change.md5.empty() && !job.force) return Refuse(item, UndoReason::kChangedSince);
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
  const std::uint32_t restored = job.tasks.restore(task, change.backup, job.force);
  if (restored == ERROR_ALREADY_EXISTS || restored == ERROR_FILE_EXISTS) return Refuse(item, UndoReason::kExistsNow);
  if (restored != 0) return Refuse(item, UndoReason::kFailed, restored);
  Done(item);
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
  // A change the run reported as failed changed nothing; one without an outcome (the run ended
  // during it) is undone like any other, with the same checks.
  if (change.has_outcome && change.outcome != 0) return Refuse(item, UndoReason::kNotChanged);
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
  const std::wstring name = run.empty() ? NewestManifestName(names) : FindManifestName(names, run);
  if (name.empty()) {
    log.Write(L"[Undo] No manifest of that run");
    return result;
  }
  result.manifest = quarantine_folder + L"\\" + name;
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
