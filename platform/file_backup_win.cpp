/*
 * Copies a file to a free backup name, and replaces a file's content by way of a temporary
 * neighbour that is complete and flushed before it takes over the name.
 */
#include "platform/file_backup_win.h"

#include <windows.h>

#include "platform/text_file_win.h"

namespace {

// Writes and flushes; a file that did not take every byte is removed again.
std::uint32_t WriteNewFile(HANDLE file, const std::wstring& path, const std::string& bytes) {
  std::uint32_t error = 0;
  if (!WriteWholeFile(file, bytes) || !FlushFileBuffers(file)) error = GetLastError();
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  if (error == 0) return 0;
  // The file must be closed before this point, since its handle was opened without sharing and
  // would block the deletion.
  DeleteFileW(path.c_str());
  return error;
}

}  // namespace

std::uint32_t CopyToFreeName(const std::wstring& source, const std::wstring& folder, const std::wstring& base,
                             const std::wstring& extension, std::wstring& copy_path) {
  copy_path.clear();
  if (folder.empty()) return ERROR_PATH_NOT_FOUND;
  std::string bytes;
  // A failed read with no error code set must not return 0, which means a kept copy.
  if (!ReadWholeFile(source, bytes)) return GetLastError() != 0 ? GetLastError() : ERROR_READ_FAULT;
  return WriteToFreeName(bytes, folder, base, extension, copy_path);
}

std::uint32_t ReplaceFileBytes(const std::wstring& path, const std::string& bytes) {
  const std::size_t slash = path.find_last_of(L'\\');
  const std::wstring folder = slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
  wchar_t temp[MAX_PATH + 1] = {};
  // The zero makes the system choose a unique name and create the file, hence TRUNCATE_EXISTING
  // below. Sharing the target's folder keeps the final move a rename within one volume.
  if (GetTempFileNameW(folder.c_str(), L"oxn", 0, temp) == 0) return GetLastError();
  HANDLE file = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    DeleteFileW(temp);
    return error;
  }
  std::uint32_t written = WriteNewFile(file, temp, bytes);
  // WriteNewFile has already deleted the temporary file here.
  if (written != 0) return written;
  if (!MoveFileExW(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD error = GetLastError();
    DeleteFileW(temp);
    return error;
  }
  return 0;
}
