#include "app/backup_check_win.h"

#include <windows.h>

#include <set>
#include <vector>

#include "files/quarantine.h"
#include "hive/hive_file.h"
#include "platform/extended_path.h"
#include "platform/handles_win.h"
#include "platform/md5.h"
#include "platform/text.h"
#include "platform/text_file_win.h"
#include "reg/reg_backup.h"
#include "reg/reg_file.h"
#include "reg/task_scheduler_win.h"

namespace {

// A version-1 job file's fixed section alone is this long.
constexpr std::size_t kJobFixedSize = 0x44;

// The .vir is as it was written (its own size and digest, when recorded) and, descrambled, holds
// the removed file (its size and digest as the manifest recorded them). One pass: a .vir may be as
// large as the file it holds, so it is read as a stream, never whole.
bool VirHoldsRemovedFile(const ManifestItem& change) {
  Handle source(CreateFileW(ExtendedLengthPath(change.backup).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!source) return false;
  std::vector<std::uint8_t> block(65536);
  std::uint64_t offset = 0;
  Md5State as_written;
  Md5State descrambled;
  for (;;) {
    DWORD read = 0;
    if (!ReadFileChunk(source.get(), offset, block.data(), static_cast<DWORD>(block.size()), read)) return false;
    if (read == 0) break;
    md5_update(as_written, block.data(), read);
    ScrambleBytes(block.data(), read, offset);
    md5_update(descrambled, block.data(), read);
    offset += read;
  }
  std::uint8_t digest[16];
  md5_final(as_written, digest);
  if (!change.backup_md5.empty() &&
      (offset != change.backup_size || !equal_ignoring_case(md5_hex(digest), change.backup_md5))) {
    return false;
  }
  md5_final(descrambled, digest);
  return offset == change.size && (change.md5.empty() || equal_ignoring_case(md5_hex(digest), change.md5));
}

// A saved task definition as the restore reads it: UTF-16LE XML after its byte-order mark, or a
// job file at least as long as its fixed section.
bool TaskDefinitionParses(const ManifestItem& change, const std::string& bytes) {
  if (change.task_kind != kTaskVersion2) return bytes.size() >= kJobFixedSize;
  if (bytes.size() < 4 || bytes.size() % 2 != 0 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xFE) {
    return false;
  }
  std::wstring xml;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    xml.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  const std::size_t end = xml.find_last_not_of(L" \t\r\n");
  return xml.find(L"<Task") != std::wstring::npos && end != std::wstring::npos && end >= 6 &&
         xml.compare(end - 6, 7, L"</Task>") == 0;
}

// The content of a backup read whole, checked as its kind.
bool ContentParses(const ManifestItem& change, const std::string& bytes) {
  switch (change.kind) {
    case ManifestKind::kRegValue:
    case ManifestKind::kRegKey:
    case ManifestKind::kRegReplace: {
      const RegFileRead read = ParseRegFile(bytes);
      return read.ok &&
             FindRegFileKey(read.keys, LongRootName(change.root_name) + L"\\" + change.display_path) != nullptr;
    }
    case ManifestKind::kHive:
    case ManifestKind::kHiveFile:
      return load_hive_bytes("backup", std::vector<std::uint8_t>(bytes.begin(), bytes.end())) != nullptr;
    case ManifestKind::kTask:
      return TaskDefinitionParses(change, bytes);
    case ManifestKind::kHosts:
    case ManifestKind::kPrefs:
    case ManifestKind::kFile:
    case ManifestKind::kKeySecurity:
    case ManifestKind::kFileSecurity:
      return true;
  }
  return false;
}

}  // namespace

bool CheckBackup(const ManifestItem& change, BackupFault& fault) {
  // A security change carries its way back in the manifest line itself.
  if (change.kind == ManifestKind::kKeySecurity || change.kind == ManifestKind::kFileSecurity) return true;
  const std::wstring path = ExtendedLengthPath(change.backup);
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    fault = BackupFault::kMissing;
    return false;
  }
  fault = BackupFault::kDamaged;
  if (change.kind == ManifestKind::kFile) return VirHoldsRemovedFile(change);
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) {
    fault = BackupFault::kUnreadable;
    return false;
  }
  if (!change.backup_md5.empty() &&
      (bytes.size() != change.backup_size || !equal_ignoring_case(bytes_md5_hex(bytes), change.backup_md5))) {
    return false;
  }
  return ContentParses(change, bytes);
}

BackupCheckSummary VerifyRunBackups(const std::wstring& manifest_path) {
  BackupCheckSummary summary;
  summary.ran = true;
  if (manifest_path.empty()) return summary;
  std::string bytes;
  if (!ReadWholeFile(manifest_path, bytes)) {
    summary.failed.push_back({manifest_path, BackupFault::kUnreadable});
    return summary;
  }
  std::set<std::wstring> seen;
  for (const ManifestItem& change : ParseManifest(bytes).items) {
    if (change.backup.empty() || !seen.insert(to_lower(change.backup)).second) continue;
    ++summary.written;
    BackupFault fault = BackupFault::kDamaged;
    if (CheckBackup(change, fault)) ++summary.verified;
    else summary.failed.push_back({change.backup, fault});
  }
  return summary;
}
