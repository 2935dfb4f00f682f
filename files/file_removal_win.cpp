#include "files/file_removal_win.h"

#include <windows.h>

#include <cwchar>

#include "detect/file_trust_win.h"
#include "files/file_probes_win.h"
#include "files/quarantine_win.h"
#include "platform/extended_path.h"
#include "platform/handles_win.h"
#include "platform/debug_log.h"
#include "platform/md5.h"
#include "report/report_format.h"
#include "report/run_manifest_win.h"

namespace {

void SetOutcome(FileRecord& record, const std::wstring& tag, std::uint32_t result) {
  record.reason_tags.assign(1, tag);
  record.removal_result = result;
}

void SetFailure(FileRecord& record, const std::wstring& tag, DWORD error) {
  record.status = ErrorStatusText(error);
  record.last_error = error;
  SetOutcome(record, tag, RemoveFailed);
}

// Deletion now failed: leave it to the platform at the next start.
void ScheduleOrFail(FileRecord& record, const std::wstring& call_path, const std::wstring& tag) {
  if (MoveFileExW(call_path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    SetOutcome(record, tag, RemovedAtReboot);
  } else {
    SetFailure(record, tag, GetLastError());
  }
}

bool IsReparsePoint(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The removal about to be made, in the run's manifest: the .vir with the original's path, size and
// digest, which the copy was checked to hold. 0 with its seq (0 when no manifest is kept), or the
// error that keeps the file where it is.
std::uint32_t RecordFileRemoval(RunManifest* manifest, const FileRecord& record, const QuarantineCopy& copy,
                                const std::wstring& call_path, const std::wstring& quarantine_folder, DWORD attributes,
                                std::uint32_t& seq) {
  seq = 0;
  // Outside a removal run nothing is kept; a run whose manifest failed refuses the change.
  if (manifest == nullptr || (manifest->path.empty() && manifest->error == 0)) return 0;
  ManifestItem item;
  item.kind = ManifestKind::kFile;
  item.backup = quarantine_folder + L"\\" + record.quarantine_name;
  item.original = record.path;
  item.attributes = attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
  WIN32_FILE_ATTRIBUTE_DATA facts = {};
  if (GetFileAttributesExW(call_path.c_str(), GetFileExInfoStandard, &facts)) {
    item.size = (static_cast<std::uint64_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow;
  }
  item.md5 = file_md5_hex(call_path);
  item.backup_size = copy.vir_size;
  item.backup_md5 = copy.vir_md5;
  return RecordChange(manifest, item, seq);
}

}  // namespace

void DeleteFileEntry(FileRecord& record, const std::wstring& quarantine_folder, const std::wstring& tag,
                     RunManifest* manifest) {
  record.kind_text = L"FILE";
  record.is_folder = false;
  record.kind_code = 0;
  // The record keeps the path as found; the calls use the form that reaches device-named and
  // long-pathed files.
  const std::wstring call_path = ExtendedLengthPath(record.path);
  const DWORD old_attributes = GetFileAttributesW(call_path.c_str());
  // Read-only, hidden and system bits would refuse the deletion and be copied onto the .vir file.
  SetFileAttributesW(call_path.c_str(), FILE_ATTRIBUTE_NORMAL);
  QuarantineCopy copy = CopyToQuarantine(record.name, record.path, quarantine_folder);
  record.quarantine_name = copy.ok ? copy.vir_name : std::wstring();
  if (!copy.ok) {
    // Without a good copy the file is the only one there is: it stays, as it was.
    if (old_attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(call_path.c_str(), old_attributes);
    SetFailure(record, tag, copy.error);
    return;
  }
  std::uint32_t seq = 0;
  if (const std::uint32_t listed = RecordFileRemoval(manifest, record, copy, call_path, quarantine_folder, old_attributes, seq);
      listed != 0) {
    // Not in the manifest, so no undo would know of it: the file stays.
    if (old_attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(call_path.c_str(), old_attributes);
    SetFailure(record, tag, listed);
    return;
  }
  if (DeleteFileW(call_path.c_str())) {
    SetOutcome(record, tag, Removed);
  } else {
    ScheduleOrFail(record, call_path, tag);
  }
  // A file left to the next start is still there: undo cancels the pending deletion instead.
  RecordOutcome(manifest, seq, record.removal_result == RemoveFailed ? record.last_error : 0,
                record.removal_result == RemovedAtReboot ? ManifestOutcomeState::kPending
                                                         : ManifestOutcomeState::kComplete);
}

void ResetFileSecurityListed(const std::wstring& path, PSID owner, RunManifest* manifest, DebugLog& log) {
  ManifestItem item;
  item.kind = ManifestKind::kFileSecurity;
  item.original = path;
  std::uint32_t seq = 0;
  if (ReadPathSecurityText(path, item.sddl)) {
    // Not listed, not reset: undo could not give the descriptor back.
    if (const std::uint32_t listed = RecordChange(manifest, item, seq); listed != 0) {
      log.Write(L"[Security] Not listed (%d), left : %s", listed, path.c_str());
      return;
    }
  } else {
    log.Write(L"[Security] Unreadable, reset unlisted : %s", path.c_str());
  }
  // Listed as done even when only the owner went: undo then gives back what was there.
  if (!ResetFileSecurity(path, owner)) log.Write(L"[Security] Reset incomplete : %s", path.c_str());
  RecordOutcome(manifest, seq, 0);
}

void RemoveFolderEntry(FileRecord& record, const std::wstring& tag) {
  record.kind_text = L"FOLDER";
  record.is_folder = true;
  record.kind_code = 1;
  const std::wstring call_path = ExtendedLengthPath(record.path);
  SetFileAttributesW(call_path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (RemoveDirectoryW(call_path.c_str())) {
    SetOutcome(record, tag, Removed);
  } else {
    ScheduleOrFail(record, call_path, tag);
  }
}

bool DeleteFolderTree(const std::wstring& folder, const std::wstring& quarantine_folder, const std::wstring& root_tag,
                      std::vector<FileRecord>& records, bool top_level, RunManifest* manifest) {
  if (top_level) records.clear();
  // A file kept for want of a good copy keeps its folder: the folder is neither removed nor
  // scheduled (a scheduled folder that is not empty at the next start stays, so the record would lie).
  bool kept = false;
  // A junction or link is removed as itself: listing it would empty the folder it points to.
  if (!IsReparsePoint(GetFileAttributesW(ExtendedLengthPath(folder).c_str()))) {
    WIN32_FIND_DATAW found = {};
    // The search ends with this block: the folder cannot go while it is still being listed.
    FindHandle search(FindFirstFileW(ExtendedLengthPath(folder + L"\\*").c_str(), &found));
    if (search) {
      do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        FileRecord working;
        working.name = name;
        working.path = folder + L"\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          DeleteSubfolder(working, records, quarantine_folder, kParentRemovedTag, manifest);
          kept = kept || working.removal_result == RemoveFailed;
          continue;
        }
        SetIsFileFlag(working);
        working.is_signed = verify_file_signature(working.path, working.signer);
        DeleteFileEntry(working, quarantine_folder, kParentRemovedTag, manifest);
        kept = kept || working.removal_result == RemoveFailed;
        records.push_back(working);
      } while (FindNextFileW(search.get(), &found));
    }
  }
  FileRecord root;
  root.name = L"ROOT";
  root.path = folder;
  const std::wstring tag = top_level ? root_tag : std::wstring(kParentRemovedTag);
  if (kept) {
    root.kind_text = L"FOLDER";
    root.is_folder = true;
    root.kind_code = 1;
    SetFailure(root, tag, ERROR_DIR_NOT_EMPTY);
  } else {
    RemoveFolderEntry(root, tag);
  }
  records.push_back(root);
  return root.removal_result == Removed || root.removal_result == RemovedAtReboot;
}

void DeleteSubfolder(FileRecord& record, std::vector<FileRecord>& records, const std::wstring& quarantine_folder,
                     const std::wstring& tag, RunManifest* manifest) {
  if (DeleteFolderTree(record.path, quarantine_folder, kParentRemovedTag, records, false, manifest)) {
    SetOutcome(record, tag, Removed);
  } else {
    // The tree's own "ROOT" record failed: removed, scheduled, or kept because something below it
    // was kept. Scheduling it once more would only promise a removal that cannot happen.
    SetFailure(record, tag, records.back().last_error);
  }
}
