/*
 * Checks a list of system files for a missing randomisation flag and for known signatures and, in
 * delete mode, arranges for a flagged file to be replaced by a clean copy at the next reboot.
 * CheckSystemFileList takes each record through CheckImage; a flagged one goes on to
 * ReplaceFromCleanCopy, which searches the record's replacement roots and hands the first
 * acceptable copy to ScheduleReplacement. The outcome travels in the record itself, in
 * removal_result and status, and ends up in the scan's objects and as a row of the report.
 */
#include "files/system_file_check_win.h"

#include <windows.h>

#include <algorithm>

#include "db/pattern_lists.h"
#include "db/signature_lookups.h"
#include "detect/pe_image.h"
#include "files/quarantine_win.h"
#include "files/system_files.h"
#include "platform/debug_log.h"
#include "platform/file_backup_win.h"
#include "platform/md5.h"
#include "platform/string_ids.h"
#include "platform/system_info.h"
#include "platform/system_info_win.h"
#include "platform/text.h"
#include "report/report_format.h"
#include "report/scan_objects.h"

namespace {

constexpr std::uint32_t kVistaOsId = 4;

// How a candidate copy reads: an image with a signature, a clean image, or no image at all.
enum class CopyKind { kInfected, kClean, kNoImage };

// An image that opens is closed again before the verdict is returned. The signature's name is not
// passed on, as callers only need the kind.
CopyKind ReadCopy(const std::wstring& path, const SignatureList& signatures) {
  PeImage image;
  if (!pe_open(image, path)) return CopyKind::kNoImage;
  std::wstring name;
  const bool infected = scan_pe_image(image, signatures, name);
  pe_close(image);
  return infected ? CopyKind::kInfected : CopyKind::kClean;
}

// Schedules `copy` to replace the record's file at the next reboot, after keeping the file in the
// quarantine and a checked copy of the replacement in the temporary folder.
void ScheduleReplacement(FileRecord& record, const FileRecord& copy, const std::wstring& copy_md5, ScanContext& scan) {
  DebugLog& log = *scan.log;
  // Set first so that each early return below leaves the record as failed; only a scheduled move
  // changes it to RemovedAtReboot.
  record.removal_result = RemoveFailed;
  // The file that goes is kept first: a replacement that turns out wrong must have a way back.
  const QuarantineCopy kept = CopyToQuarantine(record.name, record.path, scan.system->quarantine_folder);
  if (!kept.ok) {
    log.Write(L"[Replace] Quarantine copy error %d : %s", kept.error, record.path.c_str());
    record.status = ErrorStatusText(kept.error);
    return;
  }
  record.quarantine_name = kept.vir_name;
  std::wstring staged;
  const std::uint32_t error = CopyToFreeName(copy.path, scan.system->folders[kFolderTemp], copy.name, L"", staged);
  if (error != 0) {
    log.Write(L"[Replace] Copy error %d : %s", error, copy.path.c_str());
    record.status = ErrorStatusText(error);
    return;
  }
  // Only the very bytes that were checked may take a system file's place at the next start.
  if (!equal_ignoring_case(file_md5_hex(staged), copy_md5)) {
    log.Write(L"[Replace] Copy differs : %s", staged.c_str());
    // The staged copy goes at once, since no scheduled move will use it up.
    DeleteFileW(staged.c_str());
    record.status = ErrorStatusText(ERROR_INVALID_DATA);
    return;
  }
  // This only registers the move. The staged file must stay in the temporary folder until the
  // restart, and the old file remains in place until then.
  if (MoveFileExW(staged.c_str(), record.path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT)) {
    record.status = ScanText(scan, kTextReplacedAtReboot) + L" (" + copy.path + L")";
    record.removal_result = RemovedAtReboot;
  } else {
    log.Write(L"[Replace] Move at reboot error %d : %s", GetLastError(), staged.c_str());
    record.status = ScanText(scan, kTextRarError);
  }
}

// The randomisation and signature tests; true when either flagged the file. False also when the
// file is no image.
bool CheckImage(FileRecord& record, ScanContext& scan) {
  DebugLog& log = *scan.log;
  PeImage image;
  if (!pe_open(image, record.path)) return false;
  // Both tests run even when the first one flags the file, so a record can carry two reason tags
  // and two markers.
  bool flagged = false;
  // Address randomisation came with Vista, so on an older system a missing flag says nothing.
  if (scan.system->os_id >= kVistaOsId && !HasDynamicBase(image.nt_headers)) {
    log.Write(L"[ASLR] Wiped-Off");
    record.reason_tags.push_back(L"Susp.ASLR");
    AddMarker(record, kMarkerNoRandomisation);
    flagged = true;
  }
  std::wstring signature;
  if (scan_pe_image(image, scan.lists->signatures, signature)) {
    log.Write(L"[SIGN] Found Sign %s", signature.c_str());
    record.reason_tags.push_back(signature);
    AddMarker(record, kMarkerSignature);
    flagged = true;
  }
  pe_close(image);
  if (flagged) {
    record.status = ScanText(scan, kTextFound);
    record.removal_result = Flagged;
  }
  return flagged;
}

}  // namespace

// Adds to `found` without clearing it, so one list can gather several roots. Matches in the folder
// itself come before those below it, and folders with the name are recorded too, marked by
// is_folder.
void SearchFileByName(const std::wstring& name, const std::wstring& folder, std::vector<FileRecord>& found,
                      bool subfolders) {
  WIN32_FIND_DATAW entry = {};
  HANDLE search = FindFirstFileW((folder + L"\\" + name).c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      FileRecord record;
      record.name = entry.cFileName;
      record.path = folder + L"\\" + entry.cFileName;
      record.is_folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      found.push_back(record);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  if (!subfolders) return;
  search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  // Subfolders are collected first and entered after FindClose, so a deep tree never holds more
  // than one search open at a time.
  std::vector<std::wstring> below;
  do {
    const std::wstring entry_name = entry.cFileName;
    // A link back up the tree would make the walk endless.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || entry_name == L"." || entry_name == L"..") {
      continue;
    }
    below.push_back(folder + L"\\" + entry_name);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  for (const std::wstring& subfolder : below) SearchFileByName(name, subfolder, found, true);
}

void FindReplacementCandidates(const FileRecord& record, std::vector<FileRecord>& candidates) {
  candidates.clear();
  std::vector<FileRecord> found;
  // The order of the roots is an order of preference, because ReplaceFromCleanCopy takes the first
  // copy that passes.
  for (const std::wstring& root : record.replacement_roots) SearchFileByName(record.name, root, found, true);
  for (const FileRecord& copy : found) {
    // A folder can bear the searched name as well, and it cannot stand in for a file.
    if (!copy.is_folder && MayReplace(record, copy.path)) candidates.push_back(copy);
  }
}

bool ReplaceFromCleanCopy(FileRecord& record, ScanContext& scan) {
  DebugLog& log = *scan.log;
  std::vector<FileRecord> candidates;
  FindReplacementCandidates(record, candidates);
  log.Write(L"[Replace] %d candidates for [%s]", static_cast<int>(candidates.size()), record.path.c_str());
  // For a record marked as faked, the dump copy is hashed in place of the file at its path.
  const std::wstring current = file_md5_hex(record.faked ? record.dump_copy_path : record.path);
  for (const FileRecord& copy : candidates) {
    const std::wstring replacement = file_md5_hex(copy.path);
    log.Write(L"[Replace] CUR [%s] - REP [%s]", current.c_str(), replacement.c_str());
    // An identical copy would change nothing. An empty hash must be dropped here because it could
    // not vouch for the staged copy: a second empty hash would pass the comparison in
    // ScheduleReplacement.
    if (replacement.empty() || equal_ignoring_case(current, replacement)) continue;
    const CopyKind kind = ReadCopy(copy.path, scan.lists->signatures);
    if (kind == CopyKind::kInfected) {
      log.Write(L"[Replace] PE Infected, skip...");
      continue;
    }
    // What cannot be read as an image cannot be checked: it never takes a system file's place.
    if (kind == CopyKind::kNoImage) {
      log.Write(L"[Replace] Not an image, skip...");
      continue;
    }
    log.Write(L"[Replace] Found one! Replacing by [%s]", copy.path.c_str());
    ScheduleReplacement(record, copy, replacement, scan);
    // True means that a copy was chosen, not that the move was scheduled; removal_result tells
    // that. After a failed attempt no further candidate is tried.
    return true;
  }
  return false;
}

void CheckSystemFileList(std::vector<FileRecord> candidates, ScanContext& scan) {
  void* redirection = nullptr;
  // In a 32-bit process on 64-bit Windows, System32 paths would otherwise lead to SysWOW64 and the
  // wrong file would be checked. The loop must not return early, as the redirection is put back
  // after it.
  const bool redirected_off = DisableFsRedirection(redirection);
  DebugLog& log = *scan.log;
  for (FileRecord& record : candidates) {
    log.Write(L"**** Check file %s", record.path.c_str());
    // Files that raise no flag, or cannot be opened as an image, leave no record and no row.
    if (!CheckImage(record, scan)) continue;
    if (scan.delete_mode && (HasMarker(record, kMarkerNoRandomisation) || HasMarker(record, kMarkerSignature))) {
      if (!ReplaceFromCleanCopy(record, scan)) {
        // Reached when no candidate was fit. If one was chosen but its scheduling failed, the
        // status set by ScheduleReplacement stays.
        record.removal_result = NoReplacement;
        record.status = ScanText(scan, kTextNoReplacement);
      }
      // Only ever switched on here, so one scheduled file is enough and later records cannot undo
      // it.
      if (record.removal_result == RemovedAtReboot) scan.objects->needs_reboot = true;
    }
    scan.objects->particular_files.push_back(record);
    SinkFileRow(scan, record.kind_text, record.status, record.name, record.path);
  }
  if (redirected_off) RevertFsRedirection(redirection);
}

void CheckSystemFiles(ScanContext& scan) {
  // The candidate list is an argument and so is complete before CheckSystemFileList turns
  // redirection off.
  CheckSystemFileList(SystemFileCandidates(files_to_check(*scan.db), *scan.lists), scan);
}
