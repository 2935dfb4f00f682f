/*
 * Keeps a backup by trying one candidate name after another with a create-only write, then reading
 * the new file back before its path is reported.
 */
#include "platform/file_backup.h"

#include "platform/file_io.h"

namespace {

constexpr std::uint32_t kMaxNames = 10000;

}  // namespace

std::uint32_t write_new_file(const std::wstring& path, const std::string& bytes) {
  bool given = false;
  return write_new_file_from(path, [&](std::string& block) {
    // The writer asks for blocks until one stays empty, so the second call leaves the block
    // cleared and thereby ends the file.
    if (!given) block = bytes;
    given = true;
    return 0u;
  });
}

std::uint32_t WriteToFreeName(const std::string& bytes, const std::function<std::wstring(std::uint32_t)>& path_of,
                              std::wstring& written_path) {
  written_path.clear();
  for (std::uint32_t n = 0; n < kMaxNames; ++n) {
    const std::wstring path = path_of(n);
    const std::uint32_t error = write_new_file(path, bytes);
    // Only a taken name leads to the next number; another error, such as a missing folder, would
    // just repeat.
    if (error == kFileErrorExists) continue;
    if (error != 0) return error;
    // A kept copy that does not read back whole is worth nothing.
    std::string back;
    if (!read_whole_file(path, back) || back != bytes) {
      remove_file(path);
      return kFileErrorInvalidData;
    }
    written_path = path;
    return 0;
  }
  return kFileErrorExists;
}

std::uint32_t WriteToFreeName(const std::string& bytes, const std::wstring& folder, const std::wstring& base,
                              const std::wstring& extension, std::wstring& written_path) {
  written_path.clear();
  if (folder.empty()) return kFileErrorPathNotFound;
  return WriteToFreeName(
      bytes,
      [&](std::uint32_t n) {
        // For "a" and ".reg" the names run "a.reg", "a(1).reg", "a(2).reg".
        return folder + L"\\" + base + (n == 0 ? L"" : L"(" + std::to_wstring(n) + L")") + extension;
      },
      written_path);
}
