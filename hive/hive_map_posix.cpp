/*
 * Opens a hive file, falling back from update to read mode, and maps it with mmap; the deleter
 * carries the length munmap needs.
 */
#include <sys/mman.h>

#include "hive/hive_map.h"

void HiveUnmap::operator()(std::uint8_t* view) const {
  if (view) munmap(view, size);
}

std::FILE* open_hive_file(const std::string& file_name, bool& read_only) {
  read_only = false;
  if (std::FILE* file = std::fopen(file_name.c_str(), "r+b")) return file;
  read_only = true;
  return std::fopen(file_name.c_str(), "rb");
}

HiveMapping map_hive_file(std::FILE* file, std::size_t size) {
  if (size == 0) return HiveMapping(nullptr, HiveUnmap{0});
  // PROT_WRITE works even for a file opened read-only, because MAP_PRIVATE never writes back.
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fileno(file), 0);
  if (view == MAP_FAILED) return HiveMapping(nullptr, HiveUnmap{0});
  return HiveMapping(static_cast<std::uint8_t*>(view), HiveUnmap{size});
}
