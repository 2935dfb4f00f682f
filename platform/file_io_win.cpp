#include "platform/file_io.h"

#include <windows.h>

#include <vector>

#include "platform/handles_win.h"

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
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer.data(), kBlock, &got, nullptr)) return false;
    if (got == 0) return true;
    consume(context, buffer.data(), got);
  }
}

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
