#include "detect/path_rules_win.h"

#include <windows.h>

namespace {

bool IsExistingFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Both calls report the size they need when the buffer is too small: ask again with that size, so
// a result longer than MAX_PATH is used whole rather than cut into a different path.
bool ExpandEnvironment(const std::wstring& text, std::wstring& expanded) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD needed = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (needed == 0) return false;
    if (needed <= buffer.size()) {
      expanded.assign(buffer.c_str());
      return true;
    }
    buffer.assign(needed, L'\0');
  }
  return false;
}

bool LongPath(const std::wstring& path, std::wstring& long_form) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD length = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return false;
    if (length < buffer.size()) {
      long_form.assign(buffer.c_str(), length);
      return true;
    }
    buffer.assign(length, L'\0');
  }
  return false;
}

}  // namespace

const FileSystemCalls& WindowsFileSystemCalls() {
  static const FileSystemCalls calls = {IsExistingFile, ExpandEnvironment, LongPath, Exists};
  return calls;
}

void normalize_path(const SystemInfo& folders, std::wstring& path) {
  normalize_path_with(WindowsFileSystemCalls(), folders, path);
}

bool split_command_line(const std::wstring& text, std::vector<FileRecord>& records) {
  return split_command_line_with(WindowsFileSystemCalls(), text, records);
}
