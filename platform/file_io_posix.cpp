#include <sys/types.h>

#include "platform/file_io.h"
#include "platform/text.h"

#include <vector>

std::FILE* open_binary_file(const std::wstring& path) { return std::fopen(to_utf8(path).c_str(), "rb"); }

std::FILE* create_binary_file(const std::wstring& path) { return std::fopen(to_utf8(path).c_str(), "wb"); }

bool read_file_blocks(const std::wstring& path, void (*consume)(void* context, const std::uint8_t* data, std::size_t size),
                      void* context) {
  std::FILE* file = open_binary_file(path);
  if (file == nullptr) return false;
  constexpr std::size_t kBlock = 1 << 16;
  std::vector<std::uint8_t> buffer(kBlock);
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, kBlock, file)) > 0) consume(context, buffer.data(), got);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

bool seek_file(std::FILE* file, std::uint64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool file_size_of(std::FILE* file, std::uint64_t& size) {
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  off_t end = ftello(file);
  if (end < 0 || fseeko(file, 0, SEEK_SET) != 0) return false;
  size = static_cast<std::uint64_t>(end);
  return true;
}
