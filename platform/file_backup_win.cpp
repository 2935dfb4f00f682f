#include "platform/file_backup_win.h"

#include <windows.h>

#include "platform/text_file_win.h"

namespace {

constexpr std::uint32_t kMaxNames = 10000;

// Writes and flushes; a file that did not take every byte is removed again.
std::uint32_t WriteNewFile(HANDLE file, const std::wstring& path, const std::string& bytes) {
  std::uint32_t error = 0;
  if (!WriteWholeFile(file, bytes) || !FlushFileBuffers(file)) error = GetLastError();
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  if (error == 0) return 0;
  DeleteFileW(path.c_str());
  return error;
}

}  // namespace

std::uint32_t WriteToFreeName(const std::string& bytes, const std::function<std::wstring(std::uint32_t)>& path_of,
                              std::wstring& written_path) {
  written_path.clear();
  for (std::uint32_t n = 0; n < kMaxNames; ++n) {
    const std::wstring path = path_of(n);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return error;
    }
    if (std::uint32_t error = WriteNewFile(file, path, bytes); error != 0) return error;
    // A kept copy that does not read back whole is worth nothing.
    std::string back;
    if (!ReadWholeFile(path, back) || back != bytes) {
      DeleteFileW(path.c_str());
      return ERROR_INVALID_DATA;
    }
    written_path = path;
    return 0;
  }
  return ERROR_FILE_EXISTS;
}

std::uint32_t WriteToFreeName(const std::string& bytes, const std::wstring& folder, const std::wstring& base,
                              const std::wstring& extension, std::wstring& written_path) {
  written_path.clear();
  if (folder.empty()) return ERROR_PATH_NOT_FOUND;
  return WriteToFreeName(
      bytes,
      [&](std::uint32_t n) {
        return folder + L"\\" + base + (n == 0 ? L"" : L"(" + std::to_wstring(n) + L")") + extension;
      },
      written_path);
}

std::uint32_t CopyToFreeName(const std::wstring& source, const std::wstring& folder, const std::wstring& base,
                             const std::wstring& extension, std::wstring& copy_path) {
  copy_path.clear();
  if (folder.empty()) return ERROR_PATH_NOT_FOUND;
  std::string bytes;
  if (!ReadWholeFile(source, bytes)) return GetLastError() != 0 ? GetLastError() : ERROR_READ_FAULT;
  return WriteToFreeName(bytes, folder, base, extension, copy_path);
}

std::uint32_t ReplaceFileBytes(const std::wstring& path, const std::string& bytes) {
  const std::size_t slash = path.find_last_of(L'\\');
  const std::wstring folder = slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
  wchar_t temp[MAX_PATH + 1] = {};
  if (GetTempFileNameW(folder.c_str(), L"oxn", 0, temp) == 0) return GetLastError();
  HANDLE file = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    DeleteFileW(temp);
    return error;
  }
  std::uint32_t written = WriteNewFile(file, temp, bytes);
  if (written != 0) return written;
  if (!MoveFileExW(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD error = GetLastError();
    DeleteFileW(temp);
    return error;
  }
  return 0;
}
