#include "files/faked_drivers_win.h"

#include <windows.h>

#include <vector>

#include "db/pattern_lists.h"
#include "detect/pe_image.h"
#include "files/file_probes_win.h"
#include "files/system_file_check_win.h"
#include "platform/debug_log.h"
#include "platform/file_backup_win.h"
#include "platform/md5.h"
#include "platform/parallel_jobs_win.h"
#include "platform/status_pace_win.h"
#include "platform/string_ids.h"
#include "platform/system_info.h"
#include "platform/system_info_win.h"
#include "platform/text.h"
#include "report/scan_objects.h"

namespace {

constexpr unsigned kComparingThreads = 4;

// A copy of the faked driver as the file system shows it, in the quarantine's "snack" folder
// under its own name (a free one: an earlier copy stays).
void KeepFileSystemView(const FileRecord& record, ScanContext& scan) {
  const std::wstring snack = scan.system->quarantine_folder + L"\\snack";
  CreateDirectoryW(snack.c_str(), nullptr);
  std::wstring copy;
  const std::uint32_t error = CopyToFreeName(record.path, snack, record.name, L"", copy);
  if (error != 0) scan.log->Write(L"[Faked] Copy error %d : %s", error, record.path.c_str());
}

void JudgeFakedDriver(FileRecord& record, ScanContext& scan) {
  DebugLog& log = *scan.log;
  KeepFileSystemView(record, scan);
  record.reason_tags.push_back(L"Faked.Drv");
  AddMarker(record, kMarkerFaked);
  log.Write(L"[Faked] [Hi : %s] [Lo : %s]", record.first_digest.c_str(), record.second_digest.c_str());
  // What the disk holds is what the rootkit hides: that copy is searched for a family.
  std::wstring signature;
  if (scan_pe_for_signature(record.dump_copy_path, scan.lists->signatures, signature)) {
    log.Write(L"[SIGN] Found Sign %s", signature.c_str());
    record.reason_tags.push_back(signature);
    AddMarker(record, kMarkerSignature);
  }
  const std::wstring& windows = scan.system->folders[kFolderWindows];
  record.replacement_roots = {windows};
  record.excluded_replacement_paths = {scan.system->folders[kFolderSystem] + L"\\" + record.name,
                                       scan.system->folders[kFolderSystemX86] + L"\\" + record.name};
  record.removal_result = Flagged;
  if (!scan.delete_mode) {
    record.status = ScanText(scan, kTextFound);
  } else {
    record.status = ScanText(scan, kTextCannotFix);
    if (HasMarker(record, kMarkerSignature)) {
      if (!ReplaceFromCleanCopy(record, scan)) {
        record.status = ScanText(scan, kTextNoReplacement);
        record.removal_result = NoReplacement;
      }
    }
    if (record.removal_result == RemovedAtReboot) scan.objects->needs_reboot = true;
  }
  scan.objects->particular_files.push_back(record);
  SinkFileRow(scan, record.kind_text, record.status, record.name, record.path);
}

}  // namespace

bool CompareWithRawCopy(FileRecord& record, const std::wstring& folder, const ParticularFileCalls& calls,
                        const std::wstring& dump_name) {
  const std::wstring dump = folder + L"\\" + dump_name;
  record.dump_copy_path.clear();
  DeleteFileW(dump.c_str());
  if (calls.copy_from_volume == nullptr || !calls.copy_from_volume(record.path, dump)) {
    DeleteFileW(dump.c_str());
    return false;
  }
  record.first_digest = file_md5_hex(record.path);
  record.second_digest = file_md5_hex(dump);
  const bool faked = !record.first_digest.empty() && !record.second_digest.empty() &&
                     !equal_ignoring_case(record.first_digest, record.second_digest);
  if (faked) {
    // Beside the driver, never over another file of that name.
    std::wstring kept;
    if (CopyToFreeName(dump, folder_of(record.path), record.name, L".dump", kept) == 0) {
      record.faked = true;
      record.dump_copy_path = kept;
    }
  }
  DeleteFileW(dump.c_str());
  return record.faked;
}

void CheckFakedDrivers(ScanContext& scan) {
  DebugLog& log = *scan.log;
  const ParticularFileCalls calls = scan.particular_calls != nullptr ? *scan.particular_calls
                                                                     : SystemParticularFileCalls();
  void* redirection = nullptr;
  const bool redirected_off = DisableFsRedirection(redirection);
  std::vector<FileRecord> drivers;
  ListFolderEntries(scan.system->folders[kFolderSystem] + L"\\drivers", L"", L".sys", false, drivers);
  // Each driver's comparison is a raw read, two digests and a few file requests, independent of
  // every other driver's: several under way at once take a fraction of the time. Each has a dump
  // file of its own, and turns the redirection off on its own thread (it is a per-thread setting).
  std::vector<char> faked(drivers.size(), 0);
  auto compare = [&](std::size_t index) {
    void* thread_redirection = nullptr;
    const bool thread_off = DisableFsRedirection(thread_redirection);
    faked[index] = CompareWithRawCopy(drivers[index], scan.system->quarantine_folder, calls,
                                      L"dump_file" + std::to_wstring(index) + L".dat");
    if (thread_off) RevertFsRedirection(thread_redirection);
  };
  ForEachInParallel(drivers.size(), kComparingThreads, compare);
  const std::wstring step = ScanText(scan, kTextLookingForFaked);
  StatusPace pace;  // the drivers go by in hundreds a second once compared
  for (std::size_t index = 0; index < drivers.size(); ++index) {
    FileRecord& record = drivers[index];
    record.kind_text = L"FILE";
    log.Write(L"[Faked] %s", record.path.c_str());
    if (pace.Due()) SinkStatus(scan, step + L" ->\t\t" + record.path);
    if (faked[index]) JudgeFakedDriver(record, scan);
  }
  if (redirected_off) RevertFsRedirection(redirection);
}
