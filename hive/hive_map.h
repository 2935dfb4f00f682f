#pragma once
// The bytes of a hive file without copying them: a private copy-on-write view of the whole file.
// Pages come from the file cache when first touched and a write changes only this view (the file
// changes when WriteHive writes it), so loading a large hive costs about what filling its page
// table costs, where reading it would first have to zero and fill as much fresh memory. Windows
// maps with PAGE_WRITECOPY (hive_map_win.cpp), the host build with MAP_PRIVATE
// (hive_map_posix.cpp).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct HiveUnmap {
  std::size_t size = 0;
  void operator()(std::uint8_t* view) const;
};
using HiveMapping = std::unique_ptr<std::uint8_t, HiveUnmap>;

// Opens a hive file for reading and, when allowed, writing (`read_only` tells which), such that
// its bytes cannot change under a view while it stays open: on Windows nobody else may write it
// (no write sharing); the host build assumes that nobody does. Null when it cannot be opened so,
// also when another program holds it open for writing.
std::FILE* open_hive_file(const std::string& file_name, bool& read_only);

// A view of the first `size` bytes of `file` (opened by open_hive_file); empty when the system
// cannot map it (no address space for a large file, say), and the caller then reads the file.
HiveMapping map_hive_file(std::FILE* file, std::size_t size);
