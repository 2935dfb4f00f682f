/*
 * Implements the file calls with the Windows API. Both readers draw their data through
 * ReadFileChunk, the one place where an armed read fault takes effect, and share the file fully so
 * that files in use can still be opened. The writer creates its file exclusively, pulls blocks
 * from a callback and deletes the file again on any error. Callers of the whole-file reader can
 * fetch the cause of a failure with GetLastError.
 */
#include "platform/file_io.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/handles_win.h"
#include "platform/text_file_win.h"

std::FILE* open_binary_file(const std::wstring& path) { return _wfopen(path.c_str(), L"rb"); }

std::FILE* create_binary_file(const std::wstring& path) { return _wfopen(path.c_str(), L"wb"); }

// Through the system's own calls rather than the C library's stream: opening a stream costs
// several more requests of the system, which a scan that hashes thousands of files pays each time.
bool read_file_blocks(const std::wstring& path, void (*consume)(void* context, const std::uint8_t* data, std::size_t size),
                      void* context) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return false;
  constexpr DWORD kBlock = 1 << 16;
  std::vector<std::uint8_t> buffer(kBlock);
  std::uint64_t position = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFileChunk(file.get(), position, buffer.data(), kBlock, got)) return false;
    // A successful read of 0 bytes is the end of the file, the only way this loop ends well.
    if (got == 0) return true;
    consume(context, buffer.data(), got);
    position += got;
  }
}

// The 64-bit call is needed because long, which fseek takes, has 32 bits on Windows.
bool seek_file(std::FILE* file, std::uint64_t offset) {
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool file_size_of(std::FILE* file, std::uint64_t& size) {
  if (_fseeki64(file, 0, SEEK_END) != 0) return false;
  __int64 end = _ftelli64(file);
  if (end < 0 || _fseeki64(file, 0, SEEK_SET) != 0) return false;
  size = static_cast<std::uint64_t>(end);
  return true;
}

// Reads at the handle's own file pointer; position serves only the fault check. Callers must
// therefore read in sequence from the start and advance position by what they got.
bool ReadFileChunk(HANDLE file, std::uint64_t position, void* buffer, DWORD size, DWORD& read) {
  read = 0;
  const DWORD allowed = static_cast<DWORD>(bytes_before_read_fault(position, size));
  if (allowed == 0 && size != 0) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return false;
  }
  // A fault inside the range shortens the read first. Armed at 100000, the request for 65536 bytes
  // at 65536 gets 34464, and the next one fails.
  return ReadFile(file, buffer, allowed, &read, nullptr) != FALSE;
}

bool read_whole_file(const std::wstring& path, std::string& bytes) {
  bytes.clear();
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.get(), &size)) return false;
  // Anything this large is no file the program reads whole.
  if (static_cast<std::uint64_t>(size.QuadPart) > (std::uint64_t{1} << 31)) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  std::string content(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  while (done < content.size()) {
    // A file of 100000 bytes is read as 65536 and then 34464 bytes. Growth after the size was
    // taken is ignored.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 16));
    DWORD read = 0;
    if (!ReadFileChunk(file.get(), done, content.data() + done, chunk, read)) return false;
    if (read == 0) {
      // The file ended before its size: what was read is not the whole file.
      SetLastError(ERROR_HANDLE_EOF);
      return false;
    }
    done += read;
  }
  bytes.swap(content);
  return true;
}

std::uint32_t write_new_file_from(const std::wstring& path,
                                  const std::function<std::uint32_t(std::string& block)>& next) {
  // CREATE_NEW claims the name and creates the file in one step, and the zero share mode keeps
  // others from opening it until it is closed.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS ? kFileErrorExists : error;
  }
  std::uint32_t error = 0;
  std::string block;
  while (error == 0) {
    block.clear();
    error = next(block);
    // An error from the callback leaves the loop with its code kept, so the partly written file is
    // deleted below. An empty block ends it with error still 0.
    if (error != 0 || block.empty()) break;
    std::size_t done = 0;
    while (error == 0 && done < block.size()) {
      // At most 1 MiB goes into one call, which also keeps the size within a DWORD for large
      // blocks.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(block.size() - done, 1u << 20));
      DWORD written = 0;
      if (!WriteFile(file, block.data() + done, chunk, &written, nullptr)) error = GetLastError();
      else if (written == 0) error = ERROR_WRITE_FAULT;
      done += written;
    }
  }
  // Flushed before it counts as kept: a copy still in the cache is lost with the power.
  if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  // Deletion comes after the close, because the unshared handle would block it.
  if (error != 0) DeleteFileW(path.c_str());
  return error;
}

bool remove_file(const std::wstring& path) { return DeleteFileW(path.c_str()) != FALSE; }
