#include "files/quarantine_win.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "detect/scan_context_win.h"
#include "files/quarantine.h"
#include "platform/debug_log.h"
#include "platform/extended_path.h"
#include "platform/handles_win.h"
#include "platform/system_info.h"
#include "platform/text.h"

namespace {

// More than this many different files of one name in the quarantine is taken as a fault.
constexpr unsigned kMaxVirNames = 1000;

HANDLE OpenForReading(const std::wstring& path) {
  return CreateFileW(ExtendedLengthPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

// Reads until the buffer is full or the file ends; the count read, or -1 on an error.
long long ReadFull(HANDLE file, std::uint8_t* buffer, DWORD size) {
  DWORD total = 0;
  while (total < size) {
    DWORD read = 0;
    if (!ReadFile(file, buffer + total, size - total, &read, nullptr)) return -1;
    if (read == 0) break;
    total += read;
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

}  // namespace

bool ScrambleFileInPlace(const std::wstring& path, std::size_t key_size) {
  std::FILE* file = _wfopen(ExtendedLengthPath(path).c_str(), L"rb+");
  if (file == nullptr) return false;
  const bool ok = ScrambleOpenFile(file, key_size);
  return std::fclose(file) == 0 && ok;
}

std::uint32_t VerifyQuarantineCopy(const std::wstring& original_path, const std::wstring& vir_path) {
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
    for (;;) {
      long long read_a = ReadFull(original.get(), a.data(), kBlock);
      long long read_b = ReadFull(copy.get(), b.data(), kBlock);
      if (read_a < 0 || read_b < 0) {
        error = GetLastError();
        break;
      }
      if (read_a != read_b) {
        error = ERROR_INVALID_DATA;
        break;
      }
      ScrambleBytes(b.data(), static_cast<std::size_t>(read_b), offset);
      if (std::memcmp(a.data(), b.data(), static_cast<std::size_t>(read_a)) != 0) {
        error = ERROR_INVALID_DATA;
        break;
      }
      if (read_a < kBlock) break;
      offset += static_cast<std::uint64_t>(read_a);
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
      if (VerifyQuarantineCopy(path, target) == 0) {
        result.ok = true;
        result.vir_name = vir_name;
        return result;
      }
      continue;
    }
    // Never over an existing file: a failed copy must not cost an earlier one.
    if (!CopyFileW(ExtendedLengthPath(path).c_str(), target.c_str(), TRUE)) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      result.error = error;
      return result;
    }
    // The platform copy takes the attributes along; a read-only copy could not be scrambled.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::uint32_t error = ScrambleFileInPlace(target) ? VerifyQuarantineCopy(path, target) : ERROR_WRITE_FAULT;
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
  for (FileRecord& record : records) {
    log.Write(L"*** Move Quarantine : %s", record.path.c_str());
    if (record.path.empty()) continue;
    const bool copied = QuarantineFileRecord(record, folder);
    log.Write(copied ? L"[Move Quarantine] %s" : L"[Move Quarantine] _ERROR_ %s", record.path.c_str());
    WriteText(file, MoveListLine(record, copied));
  }
  std::fclose(file);
}
