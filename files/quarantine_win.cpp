#include "files/quarantine_win.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "detect/scan_context_win.h"
#include "files/quarantine.h"
#include "platform/debug_log.h"
#include "platform/extended_path.h"
#include "platform/file_io.h"
#include "platform/handles_win.h"
#include "platform/md5.h"
#include "platform/parallel_jobs_win.h"
#include "platform/system_info.h"
#include "platform/text.h"
#include "platform/text_file_win.h"

namespace {

// More than this many different files of one name in the quarantine is taken as a fault.
constexpr unsigned kMaxVirNames = 1000;

HANDLE OpenForReading(const std::wstring& path) {
  return CreateFileW(ExtendedLengthPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

// Reads until the buffer is full or the file ends; the count read, or -1 on an error. `position`
// is where the file stands and moves on with what was read.
long long ReadFull(HANDLE file, std::uint64_t& position, std::uint8_t* buffer, DWORD size) {
  DWORD total = 0;
  while (total < size) {
    DWORD read = 0;
    if (!ReadFileChunk(file, position, buffer + total, size - total, read)) return -1;
    if (read == 0) break;
    total += read;
    position += read;
  }
  return total;
}

LogTime Now() {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  return LogTime{now.wDay, now.wMonth, now.wYear, now.wHour, now.wMinute, now.wSecond};
}

std::FILE* OpenLog(const std::wstring& quarantine_folder) {
  // Text mode, appended: each line feed is stored as CR LF.
  return _wfopen((quarantine_folder + L"\\" + kQuarantineLogName).c_str(), L"a");
}

void WriteText(std::FILE* file, const std::wstring& text) {
  std::string bytes = to_utf8(text);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fflush(file);
}

// Writes the scrambled bytes of `source` to `target`, in one pass, through the program's one
// backup writer (never over an existing file: kFileErrorExists then; flushed to the disk). 0, or
// the error; a target written only in part is deleted again.
std::uint32_t WriteScrambledCopy(const std::wstring& source, const std::wstring& target) {
  Handle original(OpenForReading(source));
  if (!original) return GetLastError();
  static constexpr DWORD kBlock = 65536;
  std::vector<std::uint8_t> block(kBlock);
  std::uint64_t position = 0;
  bool ended = false;
  return write_new_file_from(target, [&](std::string& out) -> std::uint32_t {
    if (ended) return 0;
    const std::uint64_t offset = position;
    long long read = ReadFull(original.get(), position, block.data(), kBlock);
    if (read < 0) return GetLastError() != 0 ? GetLastError() : ERROR_READ_FAULT;
    ended = read < kBlock;
    ScrambleBytes(block.data(), static_cast<std::size_t>(read), offset);
    out.assign(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(read));
    return 0;
  });
}

// The size of a file from its attributes, without opening it.
bool SizeFromAttributes(const std::wstring& path, std::uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

// The copy of every record (none for a record without a path). A file named by several entries is
// queued once for each: it is copied once, and its copy is named for all. Files whose copies would
// take names of one base are copied in turn, in list order; the others at the same time, since
// each copy is a few requests and a read and write of the whole file. A name that two bases still
// share ("a(1)" is "a" once taken, and "a(1)" itself) goes to whichever copy comes first, and the
// other takes the next: a copy never replaces another.
std::vector<QuarantineCopy> CopyEachPathOnce(const std::vector<FileRecord>& records, const std::wstring& folder) {
  constexpr unsigned kCopyingThreads = 4;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> first_of_record(records.size(), kNone);  // the record that copies each path
  std::unordered_map<std::wstring, std::size_t> first_of_path;
  std::unordered_map<std::wstring, std::size_t> group_of_base;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t index = 0; index < records.size(); ++index) {
    const FileRecord& record = records[index];
    if (record.path.empty()) continue;
    auto [first, added] = first_of_path.emplace(to_lower(record.path), index);
    first_of_record[index] = first->second;
    if (!added) continue;
    auto [group, new_group] = group_of_base.emplace(to_lower(QuarantineBaseName(record.name, record.path)), groups.size());
    if (new_group) groups.emplace_back();
    groups[group->second].push_back(index);
  }
  // The groups with the most bytes to copy start first: a big file copied last would keep the
  // step waiting long after every other copy is done.
  std::vector<std::uint64_t> group_bytes(groups.size(), 0);
  for (std::size_t group = 0; group < groups.size(); ++group) {
    for (std::size_t index : groups[group]) {
      std::uint64_t size = 0;
      if (SizeFromAttributes(ExtendedLengthPath(records[index].path), size)) group_bytes[group] += size;
    }
  }
  std::vector<std::size_t> order(groups.size());
  for (std::size_t group = 0; group < groups.size(); ++group) order[group] = group;
  std::stable_sort(order.begin(), order.end(),
                   [&group_bytes](std::size_t a, std::size_t b) { return group_bytes[a] > group_bytes[b]; });
  std::vector<QuarantineCopy> copies(records.size());
  auto copy_group = [&](std::size_t position) {
    for (std::size_t index : groups[order[position]]) {
      copies[index] = CopyToQuarantine(records[index].name, records[index].path, folder);
    }
  };
  ForEachInParallel(order.size(), kCopyingThreads, copy_group);
  for (std::size_t index = 0; index < records.size(); ++index) {
    if (first_of_record[index] != kNone) copies[index] = copies[first_of_record[index]];
  }
  return copies;
}

}  // namespace

bool ScrambleFileInPlace(const std::wstring& path, std::size_t key_size) {
  std::FILE* file = _wfopen(ExtendedLengthPath(path).c_str(), L"rb+");
  if (file == nullptr) return false;
  const bool ok = ScrambleOpenFile(file, key_size);
  return std::fclose(file) == 0 && ok;
}

std::uint32_t VerifyQuarantineCopy(const std::wstring& original_path, const std::wstring& vir_path,
                                   QuarantineCopy* facts) {
  // Copies of other files of the same name differ in size mostly: told apart without opening both.
  std::uint64_t original_bytes = 0;
  std::uint64_t copy_bytes = 0;
  if (SizeFromAttributes(ExtendedLengthPath(original_path), original_bytes) && SizeFromAttributes(vir_path, copy_bytes) &&
      original_bytes != copy_bytes) {
    return ERROR_INVALID_DATA;
  }
  Handle original(OpenForReading(original_path));
  if (!original) return GetLastError();
  Handle copy(OpenForReading(vir_path));
  if (!copy) return GetLastError();
  std::uint32_t error = 0;
  LARGE_INTEGER original_size = {};
  LARGE_INTEGER copy_size = {};
  if (!GetFileSizeEx(original.get(), &original_size) || !GetFileSizeEx(copy.get(), &copy_size)) {
    error = GetLastError();
  } else if (original_size.QuadPart != copy_size.QuadPart) {
    error = ERROR_INVALID_DATA;
  } else {
    static constexpr DWORD kBlock = 65536;
    std::vector<std::uint8_t> a(kBlock);
    std::vector<std::uint8_t> b(kBlock);
    std::uint64_t offset = 0;
    std::uint64_t position_a = 0;
    std::uint64_t position_b = 0;
    Md5State digest;
    for (;;) {
      long long read_a = ReadFull(original.get(), position_a, a.data(), kBlock);
      long long read_b = ReadFull(copy.get(), position_b, b.data(), kBlock);
      if (read_a < 0 || read_b < 0) {
        error = GetLastError();
        break;
      }
      if (read_a != read_b) {
        error = ERROR_INVALID_DATA;
        break;
      }
      md5_update(digest, b.data(), static_cast<std::size_t>(read_b));
      ScrambleBytes(b.data(), static_cast<std::size_t>(read_b), offset);
      if (std::memcmp(a.data(), b.data(), static_cast<std::size_t>(read_a)) != 0) {
        error = ERROR_INVALID_DATA;
        break;
      }
      if (read_a < kBlock) break;
      offset += static_cast<std::uint64_t>(read_a);
    }
    if (error == 0 && facts != nullptr) {
      std::uint8_t value[16];
      md5_final(digest, value);
      facts->vir_size = static_cast<std::uint64_t>(copy_size.QuadPart);
      facts->vir_md5 = md5_hex(value);
    }
  }
  return error;
}

QuarantineCopy CopyToQuarantine(const std::wstring& name, const std::wstring& path,
                                const std::wstring& quarantine_folder) {
  QuarantineCopy result;
  // An empty folder would put the copy at the root of the current drive.
  if (quarantine_folder.empty()) {
    result.error = ERROR_PATH_NOT_FOUND;
    return result;
  }
  const std::wstring base = QuarantineBaseName(name, path);
  for (unsigned n = 0; n < kMaxVirNames; ++n) {
    std::wstring vir_name = VirFileName(base, n);
    // The extended form: malware named like a device (AUX.exe) or with a long name would otherwise
    // give a .vir path the ordinary form cannot name.
    std::wstring target = ExtendedLengthPath(quarantine_folder + L"\\" + vir_name);
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
      // Taken: by this very file from an earlier copy (keep it), or by another file (next name).
      if (VerifyQuarantineCopy(path, target, &result) == 0) {
        result.ok = true;
        result.vir_name = vir_name;
        return result;
      }
      continue;
    }
    // Never over an existing file: a failed copy must not cost an earlier one.
    std::uint32_t written = WriteScrambledCopy(path, target);
    if (written == kFileErrorExists) continue;
    if (written != 0) {
      result.error = written;
      return result;
    }
    std::uint32_t error = VerifyQuarantineCopy(path, target, &result);
    if (error != 0) {
      // Neither a plain copy of malware nor a damaged one stays in the quarantine.
      DeleteFileW(target.c_str());
      result.error = error;
      return result;
    }
    result.ok = true;
    result.vir_name = vir_name;
    return result;
  }
  result.error = ERROR_FILE_EXISTS;
  return result;
}

bool QuarantineFileRecord(FileRecord& record, const std::wstring& quarantine_folder) {
  QuarantineCopy copy = CopyToQuarantine(record.name, record.path, quarantine_folder);
  record.quarantine_name = copy.ok ? copy.vir_name : std::wstring();
  return copy.ok;
}

bool AppendQuarantineReport(const FileRecord& record, const std::wstring& quarantine_folder) {
  std::FILE* file = OpenLog(quarantine_folder);
  if (file == nullptr) return false;
  WriteText(file, RemovalBlockHeader(record, Now()) + RemovalResultLine(record));
  std::fclose(file);
  return record.removal_result == Removed || record.removal_result == RemovedAtReboot;
}

void MoveListToQuarantine(ScanContext& scan, std::vector<FileRecord>& records) {
  DebugLog& log = *scan.log;
  const std::wstring folder = scan.system->quarantine_folder;
  log.Write(L"*** Move Quarantine : %s", folder.c_str());
  if (folder.empty()) return;
  std::FILE* file = OpenLog(folder);
  if (file == nullptr) {
    log.Write(L"*** Move Quarantine : File ERROR %d", errno);
    return;
  }
  log.Write(L"*** Move Quarantine : File opened");
  WriteText(file, MoveListHeader(Now()));
  const std::vector<QuarantineCopy> copies = CopyEachPathOnce(records, folder);
  for (std::size_t index = 0; index < records.size(); ++index) {
    FileRecord& record = records[index];
    log.Write(L"*** Move Quarantine : %s", record.path.c_str());
    if (record.path.empty()) continue;
    const QuarantineCopy& copy = copies[index];
    record.quarantine_name = copy.ok ? copy.vir_name : std::wstring();
    log.Write(copy.ok ? L"[Move Quarantine] %s" : L"[Move Quarantine] _ERROR_ %s", record.path.c_str());
    WriteText(file, MoveListLine(record, copy.ok));
  }
  std::fclose(file);
}
