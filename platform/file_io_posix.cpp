#include <sys/types.h>

#include "platform/file_io.h"
#include "platform/text.h"
#include "platform/text.h"

std::FILE* open_binary_file(const std::wstring& path) { return std::fopen(to_utf8(path).c_str(), "rb"); }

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
