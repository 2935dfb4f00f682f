/*
 * Reads whole files as raw bytes, as one UTF-8 text or as lines, and writes a byte string to a
 * handle that stays the caller's to close.
 */
#include "platform/text_file_win.h"

#include <algorithm>

#include "platform/file_io.h"
#include "platform/text.h"

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
  if (read_whole_file(path, bytes)) return true;
  // A failure that left the last error at 0 would read as success to a caller that reports the
  // code.
  if (GetLastError() == 0) SetLastError(ERROR_READ_FAULT);
  return false;
}

std::wstring ReadUtf8TextFile(const std::wstring& path) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return std::wstring();
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  return from_utf8(bytes.data(), bytes.size());
}

bool ReadTextLines(const std::wstring& path, std::vector<std::wstring>& lines) {
  lines.clear();
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  lines = SplitTextLines(bytes);
  return true;
}

bool WriteWholeFile(HANDLE file, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a 32-bit count, so the data goes out in pieces of at most 1 MiB: 2.5 MiB
    // needs at least three.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    // A write of zero bytes would leave `done` where it was and loop forever, so it counts as a
    // failure.
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}
