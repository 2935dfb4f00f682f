/*
 * Keeps an append-only record of a run's changes, in which a change is on disk before it is made.
 * BeginRunManifest resets the shared RunManifest and creates the file. RecordChange then writes a
 * numbered line ahead of each change, and RecordOutcome and RecordAfter add lines that refer back
 * to that number. A failed write is kept in the manifest's error field, which makes later
 * RecordChange calls refuse. EndRunManifest closes the sequence and deletes a file that holds no
 * change.
 */
#include "report/run_manifest_win.h"

#include <windows.h>

#include <cwchar>

#include "platform/admin_security_win.h"
#include "platform/debug_log.h"
#include "platform/handles_win.h"
#include "platform/md5.h"
#include "platform/text_file_win.h"

namespace {

constexpr std::uint32_t kMaxNames = 1000;

// Opens, writes, flushes and closes for every line, so no handle is held between records.
// OPEN_EXISTING makes a vanished manifest an error instead of starting a new file without a
// header.
std::uint32_t AppendLine(const std::wstring& path, const std::string& line) {
  // FILE_APPEND_DATA without general write access makes the system put each write at the end of
  // the file.
  Handle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return GetLastError();
  DWORD written = 0;
  std::uint32_t error = 0;
  if (!WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
    error = GetLastError();
  } else if (written != line.size()) {
    // WriteFile reported success here, so there is no last error to read and a short write needs a
    // code of its own.
    error = ERROR_WRITE_FAULT;
  } else if (!FlushFileBuffers(file.get())) {
    error = GetLastError();
  }
  // The handle is released first so that the result of closing can be checked here; an earlier
  // error takes precedence.
  if (!CloseHandle(file.release()) && error == 0) error = GetLastError();
  return error;
}

}  // namespace

std::wstring RunStamp() {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  wchar_t stamp[32];
  std::swprintf(stamp, 32, L"%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond);
  return stamp;
}

namespace {

// Sets manifest.path only once the header is on disk, so a failure leaves it empty as
// BeginRunManifest made it.
std::uint32_t CreateRunManifest(RunManifest& manifest, const std::wstring& quarantine_folder, std::uint32_t mode,
                                const std::wstring& version, DebugLog* log) {
  if (quarantine_folder.empty()) return ERROR_PATH_NOT_FOUND;
  ManifestHeader header;
  // The stamp is taken once, so the attempts below differ only in their counter.
  header.run = RunStamp();
  header.mode = mode;
  header.version = version;
  for (std::uint32_t counter = 0; counter < kMaxNames; ++counter) {
    const std::wstring path = quarantine_folder + L"\\" + ManifestFileName(header.run, counter);
    // CREATE_NEW tests for the name and creates the file in one step, so an existing manifest is
    // never opened.
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!file) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      if (log != nullptr) log->Write(L"[Manifest] Create error %d : %s", error, path.c_str());
      return error;
    }
    // Must be closed before AppendLine: this handle has write access, which the read-only sharing
    // of the second open would refuse.
    file.reset();
    // Whatever owner the system gives new files, undo trusts only a manifest of the Administrators.
    std::uint32_t error = SetAdministratorsOwner(path);
    if (error == 0) error = AppendLine(path, FormatManifestHeader(header));
    if (error != 0) {
      if (log != nullptr) log->Write(L"[Manifest] Write error %d : %s", error, path.c_str());
      DeleteFileW(path.c_str());
      return error;
    }
    if (log != nullptr) log->Write(L"[Manifest] %s", path.c_str());
    manifest.path = path;
    return 0;
  }
  // All the names from counter 0 to 999 were taken.
  return ERROR_FILE_EXISTS;
}

}  // namespace

std::uint32_t BeginRunManifest(RunManifest& manifest, const std::wstring& quarantine_folder, std::uint32_t mode,
                               const std::wstring& version, DebugLog* log) {
  manifest.path.clear();
  manifest.next_seq = 1;
  manifest.log = log;
  manifest.error = 0;
  const std::uint32_t error = CreateRunManifest(manifest, quarantine_folder, mode, version, log);
  manifest.error = error;
  return error;
}

void EndRunManifest(RunManifest& manifest) {
  // next_seq still at 1 means that no change line was written successfully.
  if (!manifest.path.empty() && manifest.next_seq == 1) DeleteFileW(manifest.path.c_str());
  manifest.path.clear();
  manifest.next_seq = 1;
  manifest.error = 0;
}

std::uint32_t RecordChange(RunManifest* manifest, ManifestItem item, std::uint32_t& seq) {
  seq = 0;
  if (manifest == nullptr) return 0;
  // Tested before the empty path: a failed begin leaves both, and the other order would return 0
  // and let an unrecorded change go ahead.
  if (manifest->error != 0) return manifest->error;
  if (manifest->path.empty()) return 0;
  item.seq = manifest->next_seq;
  const std::uint32_t error = AppendLine(manifest->path, FormatManifestItem(item));
  if (error != 0) {
    // A line that may be cut on disk makes every later one unreadable: the run changes nothing more.
    if (manifest->log != nullptr) manifest->log->Write(L"[Manifest] Write error %d : the change is not made", error);
    manifest->error = error;
    return error;
  }
  // The number advances only after a successful write. The first change gets 1, which leaves 0 to
  // mean "not recorded".
  ++manifest->next_seq;
  seq = item.seq;
  return 0;
}

// The change has already been tried, so a failed write is not returned; it is stored and stops the
// next RecordChange.
void RecordOutcome(RunManifest* manifest, std::uint32_t seq, std::uint32_t outcome, ManifestOutcomeState state) {
  if (manifest == nullptr || manifest->path.empty() || seq == 0) return;
  const std::uint32_t error = AppendLine(manifest->path, FormatManifestOutcome(seq, outcome, state));
  if (error != 0) {
    if (manifest->log != nullptr) manifest->log->Write(L"[Manifest] Write error %d", error);
    manifest->error = error;
  }
}

void RecordAfter(RunManifest* manifest, std::uint32_t seq, std::uint64_t size, const std::wstring& digest) {
  if (manifest == nullptr || manifest->path.empty() || seq == 0) return;
  const std::uint32_t error = AppendLine(manifest->path, FormatManifestAfter(seq, size, digest));
  if (error != 0) {
    if (manifest->log != nullptr) manifest->log->Write(L"[Manifest] Write error %d", error);
    manifest->error = error;
  }
}

void SetContentFacts(ManifestItem& item, const std::string& bytes) {
  item.size = bytes.size();
  item.md5 = bytes_md5_hex(bytes);
}

void SetBackupFacts(ManifestItem& item, const std::string& bytes) {
  item.backup_size = bytes.size();
  item.backup_md5 = bytes_md5_hex(bytes);
}

std::uint32_t ReadBackupFacts(ManifestItem& item) {
  std::string bytes;
  if (!ReadWholeFile(item.backup, bytes)) return GetLastError();
  SetBackupFacts(item, bytes);
  return 0;
}
