/*
 * Reads the load address and file name from the first record of a raw module list. The length
 * check precedes the entry reads, and the output is assigned after the last check.
 */
#include "kernel/module_list.h"

#include "platform/little_endian.h"

bool ParseKernelModule(std::span<const std::uint8_t> list, bool layout_64bit, KernelModule& module) {
  const std::size_t entry_size = layout_64bit ? kModuleEntrySize64 : kModuleEntrySize32;
  const std::size_t first = layout_64bit ? 8 : 4;
  const std::size_t base_at = layout_64bit ? 16 : 8;
  // Counted back from the record's end, so one formula serves both layouts: 284 - 258 = 26 and 296
  // - 258 = 38.
  const std::size_t name_offset_at = entry_size - 258;
  const std::size_t path_at = entry_size - 256;
  if (list.size() < first + entry_size || read_le32(list.data()) == 0) return false;
  const std::uint8_t* entry = list.data() + first;
  const std::uint16_t name_offset = read_le16(entry + name_offset_at);
  if (name_offset >= 256) return false;
  std::wstring name;
  for (const std::uint8_t* c = entry + path_at + name_offset; c < entry + path_at + 256 && *c != 0; ++c) {
    name.push_back(static_cast<wchar_t>(*c));
  }
  if (name.empty()) return false;
  module.image_base = layout_64bit ? read_le64(entry + base_at) : read_le32(entry + base_at);
  module.file_name = std::move(name);
  return true;
}
