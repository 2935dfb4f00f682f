/*
 * Finds files, folders and junctions in the places the particular-file entries name, and in delete
 * mode removes them. CheckParticularFiles drives the pass: each pattern is expanded to candidate
 * records, these are narrowed by the entry's mask and then by its flags, and what is left is
 * either shown as found or given to RemoveCandidate. The lock probe, the link deletion and the
 * shell calls go through a ParticularFileCalls table, which a test can replace. File-system
 * redirection is turned off for the thread before the first pattern and restored before the shell
 * is started again.
 */
#include "files/particular_files_win.h"

#include <windows.h>
#include <winioctl.h>

#include <cwchar>
#include <vector>

#include "db/pattern_lists.h"
#include "detect/file_trust_win.h"
#include "files/file_probes_win.h"
#include "files/file_removal_win.h"
#include "files/particular_paths.h"
#include "files/quarantine_win.h"
#include "platform/debug_log.h"
#include "platform/folder_listing.h"
#include "platform/handles_win.h"
#include "platform/privileges_win.h"
#include "platform/string_ids.h"
#include "platform/system_info.h"
#include "platform/system_info_win.h"
#include "platform/text.h"
#include "report/scan_objects.h"

namespace {

constexpr std::uint32_t kFlagLocked = 1;
constexpr std::uint32_t kFlagAttributes = 2;
// The same bit as FILE_ATTRIBUTE_REPARSE_POINT, so it can be tested both in an entry's criteria
// and in a file's attributes.
constexpr std::uint32_t kCriteriaReparsePoint = 0x400;
// The largest reparse data Windows keeps for one file, so a single read gets all of it.
constexpr DWORD kReparseBufferSize = 16384;
constexpr DWORD kTagSymbolicLink = 0xA000000C;
constexpr DWORD kTagMountPoint = 0xA0000003;

// FSCTL codes and the open flag for reparse points, missing from the oldest headers.
constexpr DWORD kGetReparsePoint = 0x000900A8;
constexpr DWORD kDeleteReparsePoint = 0x000900AC;
constexpr DWORD kOpenReparsePoint = 0x00200000;

FileRecord Candidate(const std::wstring& name, const std::wstring& path, bool is_folder,
                     const ParticularFileCalls& calls) {
  FileRecord record;
  record.name = name;
  record.path = path;
  record.is_folder = is_folder;
  record.kind_code = is_folder ? 1 : 0;
  record.locked = calls.probe(path, record.attributes, record.last_error);
  return record;
}

// The entries of `folder` that match components[depth], and below a kept folder the next level.
void ExpandLevel(const std::wstring& folder, const std::vector<std::wstring>& components, std::size_t depth,
                 const ParticularFileCalls& calls, std::vector<FileRecord>& records) {
  // Only the last component may match files; the ones before it must be folders to descend into.
  // With components "abc*" and "*.exe", depth 0 lists folders alone and recurses into each match,
  // and depth 1 records matching folders first, then matching files.
  const bool last = depth + 1 == components.size();
  for (bool folders : {true, false}) {
    if (!folders && !last) break;
    std::vector<std::wstring> names;
    if (!ListFolderNames(folder, L"", L"", folders, names)) return;
    for (const std::wstring& name : names) {
      if (!MatchComponent(name, components[depth])) continue;
      const std::wstring path = folder + L"\\" + name;
      if (last) {
        records.push_back(Candidate(name, path, folders, calls));
      } else {
        ExpandLevel(path, components, depth + 1, calls, records);
      }
    }
  }
}

// An entry whose mask names files and whose place is a plain folder means the files of that folder
// that match the mask (as the classification reads the same entry), never the folder itself: a
// family that drops "12345678.exe" into the application data must not cost the user that folder.
bool MaskNamesTheCandidate(const ParticularFile& entry, const std::wstring& name) {
  // An entry without a mask accepts the place itself, folder or file.
  return entry.mask.empty() || match_name_mask(name, entry.mask);
}

std::vector<FileRecord> Candidates(const ParticularFile& entry, const std::wstring& pattern,
                                   const ParticularFileCalls& calls) {
  std::vector<FileRecord> found;
  ExpandPathPattern(pattern, entry.mask, calls, found);
  std::vector<FileRecord> kept;
  for (FileRecord& candidate : found) {
    // Compares the path's last part, not candidate.name: for a pattern without wildcards the
    // record's name is the mask itself and would match every time. With mask "a.exe" and the plain
    // folder "C:\X", "X" does not match, so the folder is listed and "C:\X\a.exe" is kept instead.
    // A file that does not match is dropped.
    if (MaskNamesTheCandidate(entry, file_name_of(candidate.path))) {
      kept.push_back(candidate);
    } else if (candidate.is_folder) {
      for (bool folders : {true, false}) {
        std::vector<std::wstring> names;
        if (!ListFolderNames(candidate.path, L"", L"", folders, names)) continue;
        for (const std::wstring& name : names) {
          if (!match_name_mask(name, entry.mask)) continue;
          kept.push_back(Candidate(name, candidate.path + L"\\" + name, folders, calls));
        }
      }
    }
  }
  return kept;
}

// Each flag set adds a condition, so flags 3 asks for both and flags 0 lets everything through.
// For attributes one shared bit is enough: criteria 0x6 accepts attributes 0x2. Criteria 0 with
// that flag accepts nothing.
bool PassesFlags(const ParticularFile& entry, const FileRecord& candidate) {
  const std::uint32_t flags = static_cast<std::uint32_t>(entry.flags);
  if ((flags & kFlagLocked) != 0 && !candidate.locked) return false;
  if ((flags & kFlagAttributes) != 0 && (candidate.attributes & static_cast<std::uint32_t>(entry.criteria)) == 0) {
    return false;
  }
  return true;
}

// Results other than the two removals keep the status already in the record, so a failure's text
// is not overwritten.
std::wstring OutcomeStatus(const FileRecord& record, ScanContext& scan) {
  if (record.removal_result == RemovedAtReboot) return ScanText(scan, kTextRemovedAtReboot);
  if (record.removal_result == Removed) return ScanText(scan, kTextRemoved);
  return record.status;
}

// Expects kind_text and status to be final, since the row and the stored copy are both made from
// the record as it is now.
void Show(FileRecord& record, ScanContext& scan) {
  scan.objects->particular_files.push_back(record);
  SinkFileRow(scan, record.kind_text, record.status, record.name, record.path);
}

// A junction is taken as one only when the entry's criteria ask for it and the file carries the
// bit. INVALID_FILE_ATTRIBUTES has all bits set, so it is ruled out before the bit is tested.
void RemoveCandidate(FileRecord& record, const ParticularFile& entry, const ParticularFileCalls& calls,
                     ScanContext& scan) {
  DebugLog& log = *scan.log;
  const std::wstring& quarantine = scan.system->quarantine_folder;
  // Decided before any change: a junction's security is never reset, so that what it points to
  // keeps its owner and list whatever the link's deletion does.
  const bool junction = (static_cast<std::uint32_t>(entry.criteria) & kCriteriaReparsePoint) != 0 &&
                        record.attributes != INVALID_FILE_ATTRIBUTES &&
                        (record.attributes & kCriteriaReparsePoint) != 0;
  if (!junction && scan.owner != nullptr) ResetFileSecurityListed(record.path, scan.owner->sid(), scan.manifest, *scan.log);
  if (junction) {
    // The link goes, never what it points to; its attributes stay as they are until then.
    record.reason_tags = {entry.owner};
    record.kind_text = L"JUNCTION";
    std::uint32_t error = 0;
    std::wstring target;
    if (calls.delete_reparse_point(record.path, error, target)) {
      log.Write(L"[Reparse] Delete %s -> %s", record.path.c_str(), target.c_str());
      record.status = ScanText(scan, kTextRemoved);
      record.removal_result = Removed;
    } else {
      log.Write(L"[Reparse] Delete %s - error : 0x%x", record.path.c_str(), error);
      wchar_t text[48];
      swprintf(text, 48, L"JUNCTION ERROR [0x%x]", error);
      record.status = text;
      record.removal_result = RemoveFailed;
      record.last_error = error;
    }
    // A junction ends here, without an entry in the quarantine report.
    return Show(record, scan);
  }
  // Windows refuses to delete a read-only file, so the attributes are cleared first.
  SetFileAttributesW(record.path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (record.is_folder) {
    std::vector<FileRecord> removed;
    // One folder can give many records; those the deletion returns are reported and shown, not the
    // candidate itself.
    DeleteFolderTree(record.path, quarantine, entry.owner, removed, true, scan.manifest);
    for (FileRecord& each : removed) {
      each.status = OutcomeStatus(each, scan);
      AppendQuarantineReport(each, quarantine);
      Show(each, scan);
    }
    return;
  }
  DeleteFileEntry(record, quarantine, entry.owner, scan.manifest);
  // Has to follow the deletion, because the status is derived from the removal_result it leaves.
  record.status = OutcomeStatus(record, scan);
  AppendQuarantineReport(record, quarantine);
  Show(record, scan);
}

}  // namespace

ParticularFileCalls SystemParticularFileCalls() {
  ParticularFileCalls calls;
  calls.probe = &IsLockedPath;
  calls.delete_reparse_point = &DeleteReparsePoint;
  return calls;
}

void ExpandPathPattern(const std::wstring& pattern, const std::wstring& mask, const ParticularFileCalls& calls,
                       std::vector<FileRecord>& records) {
  if (!HasPathWildcard(pattern)) {
    const DWORD attributes = GetFileAttributesW(pattern.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // An entry without a mask shows the place's own name.
    records.push_back(Candidate(mask.empty() ? file_name_of(pattern) : mask, pattern,
                                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, calls));
    return;
  }
  const PathPatternParts parts = SplitPathPattern(pattern);
  // ExpandLevel indexes components[0] unchecked, so an empty list must not reach it.
  if (parts.base.empty() || parts.components.empty()) return;
  ExpandLevel(parts.base, parts.components, 0, calls, records);
}

bool DeleteReparsePoint(const std::wstring& path, std::uint32_t& error, std::wstring& target) {
  error = 0;
  target.clear();
  // Backup semantics are needed to open a folder, and the reparse flag opens the link itself
  // instead of following it. Share mode 0 makes the open fail while another handle is reading or
  // writing it.
  Handle handle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | kOpenReparsePoint, nullptr));
  if (!handle) {
    error = GetLastError();
    return false;
  }
  std::vector<std::uint8_t> buffer(kReparseBufferSize, 0);
  DWORD got = 0;
  if (!DeviceIoControl(handle.get(), kGetReparsePoint, nullptr, 0, buffer.data(), kReparseBufferSize, &got, nullptr) ||
      got < 8) {
    error = GetLastError();
    // A reply too short to hold the 8-byte header may come with no error set; a code is supplied
    // so that false always carries one.
    if (error == 0) error = ERROR_NOT_A_REPARSE_POINT;
    return false;
  }
  const DWORD tag = *reinterpret_cast<const DWORD*>(buffer.data());
  // The names start after the 8-byte header plus 12 bytes of fields for a symbolic link, or 8 for
  // a mount point. Another tag starts at `got`, so the loop does not run and the target stays
  // empty.
  const std::size_t text_at = tag == kTagSymbolicLink ? 20 : tag == kTagMountPoint ? 16 : got;
  for (std::size_t at = text_at; at + 1 < got; at += 2) {
    const wchar_t c = static_cast<wchar_t>(buffer[at] | (buffer[at + 1] << 8));
    if (c == 0) break;
    target.push_back(c);
  }
  // The 24-byte header with the tag read, every other field zero.
  std::uint8_t header[24] = {};
  *reinterpret_cast<DWORD*>(header) = tag;
  DWORD none = 0;
  // Windows removes the point only if the tag passed in equals the stored one, which is why it was
  // read first. The target also had to be read before this call, as it is gone afterwards.
  if (!DeviceIoControl(handle.get(), kDeleteReparsePoint, header, sizeof header, nullptr, 0, &none, nullptr)) {
    error = GetLastError();
    return false;
  }
  return true;
}

void CheckParticularFiles(ScanContext& scan) {
  DebugLog& log = *scan.log;
  const ParticularFileCalls calls = scan.particular_calls != nullptr ? *scan.particular_calls
                                                                     : SystemParticularFileCalls();
  log.Write(L"**** Particular files");
  void* redirection = nullptr;
  const bool redirected_off = DisableFsRedirection(redirection);
  // Two flags, because the attempt is made once even if it fails, while the restart at the end
  // depends on its success.
  bool shell_tried = false;
  bool shell_closed = false;
  for (const ParticularFile& entry : scan.lists->particular_files) {
    for (const std::wstring& pattern : entry.allowed_folders) {
      // The list is complete before the first removal, so deleting does not disturb a folder
      // listing in progress.
      std::vector<FileRecord> candidates = Candidates(entry, pattern, calls);
      log.Write(L"[PartFile] Pattern : %s - Matching : %d", pattern.c_str(), static_cast<int>(candidates.size()));
      for (FileRecord& candidate : candidates) {
        log.Write(L"[PartFile] Checking : %s [%d][0x%x]", candidate.path.c_str(), static_cast<int>(candidate.locked),
                  candidate.attributes);
        // Sets is_file, which the signature check below depends on; folders are never verified.
        SetIsFileFlag(candidate);
        std::wstring signer;
        candidate.is_signed = candidate.is_file && verify_file_signature(candidate.path, signer);
        if (candidate.is_signed) candidate.signer = signer;
        log.Write(L"[PartFile] Matching : %s [0x%x][%d][0x%x]", pattern.c_str(), entry.flags,
                  static_cast<int>((entry.flags & kFlagLocked) != 0), entry.criteria);
        // The signature is only recorded; the entry's flags alone decide whether the candidate
        // counts.
        if (!PassesFlags(entry, candidate)) continue;
        if (scan.delete_mode && !shell_tried) {
          // The shell holds files of the user's folders open: it goes first, once per run.
          shell_tried = true;
          shell_closed = calls.close_shell != nullptr && calls.close_shell();
        }
        // The open serves the log only; a file that cannot be read is still reported or removed.
        if (!candidate.is_folder && !CanOpenForRead(candidate.path)) {
          log.Write(L"[PartFile] Error openning 0x%x", GetLastError());
        }
        log.Write(L"[PartFile] _FOUND_ [%s] %s", candidate.name.c_str(), candidate.path.c_str());
        if (!scan.delete_mode) {
          candidate.reason_tags = {entry.owner};
          candidate.kind_text = candidate.is_folder ? L"FOLDER" : L"FILE";
          candidate.status = ScanText(scan, kTextFound);
          Show(candidate, scan);
          continue;
        }
        RemoveCandidate(candidate, entry, calls, scan);
      }
    }
  }
  if (redirected_off) RevertFsRedirection(redirection);
  // A shell that was not ended by this run is not started, which would open a second one.
  if (shell_closed && calls.start_shell != nullptr) {
    calls.start_shell(scan.system->folders[kFolderWindows] + L"\\explorer.exe");
  }
}
