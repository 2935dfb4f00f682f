#include "kernel/true_service_table.h"

#include <cstring>

#include "detect/pe_image.h"
#include "platform/little_endian.h"

namespace {

// Fields read here, by offset from "PE\0\0" (all little-endian):
//   +0x16 u16 Characteristics        | 0x0001: relocations stripped
//   +0x18 optional header            | +0x00 u16 Magic (0x10B: 32-bit), +0x1C u32 ImageBase,
//                                    | +0x38 u32 SizeOfImage, +0x3C u32 SizeOfHeaders,
//                                    | +0x5C u32 NumberOfRvaAndSizes, +0x60 directories (u32 RVA, u32 size):
//                                    | 0 exports, 5 base relocations
// Export directory                   | +0x14 NumberOfFunctions, +0x18 NumberOfNames,
//                                    | +0x1C AddressOfFunctions, +0x20 AddressOfNames, +0x24 AddressOfNameOrdinals
// Relocation block                   | u32 page RVA, u32 block size (with these 8 bytes), then u16 entries:
//                                    | type in the top 4 bits (3 HIGHLOW; 0 pads a block), offset in the page below
constexpr std::size_t kOptional = 0x18;
constexpr std::uint16_t kRelocationsStripped = 0x0001;
constexpr std::uint16_t kMagic32 = 0x10B;
constexpr std::uint32_t kExportDirectory = 0;
constexpr std::uint32_t kRelocationDirectory = 5;
constexpr unsigned kHighLow = 3;
constexpr std::uint8_t kStoreOpcode[2] = {0xC7, 0x05};
constexpr char kDescriptorExport[] = "KeServiceDescriptorTable";
// Name ordinals are 16-bit, so no real export table names more functions than that; a larger count
// is hostile and would only make the search long.
constexpr std::uint32_t kMaxExportNames = 0x10000;
// A block covers one 4 KiB page, so it never needs more entries than the page has offsets.
constexpr std::uint32_t kMaxBlockSize = 8 + 2 * 0x1000;
// A system-call number selects its table entry with 12 bits: no table is longer.
constexpr std::size_t kMaxServices = 0x1000;

// The file seen through the section table, as the loader would map it.
struct ImageView {
  std::span<const std::uint8_t> file;
  std::vector<PeSection> sections;
  std::uint32_t image_size = 0;
  std::uint32_t headers_size = 0;
};

// The byte the mapped image holds at `rva`: the headers, a section's file data, or zero in the part
// of a section the file does not fill. False outside the image, outside every section, or where the
// file is shorter than its section table says.
bool ByteAt(const ImageView& view, std::uint64_t rva, std::uint8_t& out) {
  if (rva >= view.image_size) return false;
  if (rva < view.headers_size) {
    if (rva >= view.file.size()) return false;
    out = view.file[static_cast<std::size_t>(rva)];
    return true;
  }
  for (const PeSection& section : view.sections) {
    const std::uint64_t span = section.virtual_size != 0 ? section.virtual_size : section.raw_size;
    if (rva < section.virtual_address || rva >= static_cast<std::uint64_t>(section.virtual_address) + span) continue;
    const std::uint64_t offset = rva - section.virtual_address;
    if (offset >= section.raw_size) {
      out = 0;
      return true;
    }
    const std::uint64_t at = static_cast<std::uint64_t>(section.raw_offset) + offset;
    if (at >= view.file.size()) return false;
    out = view.file[static_cast<std::size_t>(at)];
    return true;
  }
  return false;
}

bool ReadAt(const ImageView& view, std::uint64_t rva, std::uint8_t* out, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (!ByteAt(view, rva + i, out[i])) return false;
  }
  return true;
}

bool Read16(const ImageView& view, std::uint64_t rva, std::uint16_t& value) {
  std::uint8_t bytes[2];
  if (!ReadAt(view, rva, bytes, sizeof bytes)) return false;
  value = read_le16(bytes);
  return true;
}

bool Read32(const ImageView& view, std::uint64_t rva, std::uint32_t& value) {
  std::uint8_t bytes[4];
  if (!ReadAt(view, rva, bytes, sizeof bytes)) return false;
  value = read_le32(bytes);
  return true;
}

bool NameIs(const ImageView& view, std::uint32_t rva, const char* name) {
  const std::size_t length = std::strlen(name);
  for (std::size_t i = 0; i <= length; ++i) {
    std::uint8_t c = 0;
    if (!ByteAt(view, static_cast<std::uint64_t>(rva) + i, c)) return false;
    if (c != static_cast<std::uint8_t>(name[i])) return false;
  }
  return true;
}

// The RVA of a named export; false when the image exports no such name (or its tables cannot be
// read).
bool FindExport(const ImageView& view, std::uint32_t directory, const char* name, std::uint32_t& rva) {
  std::uint32_t function_count = 0, name_count = 0, functions = 0, names = 0, ordinals = 0;
  if (!Read32(view, directory + 0x14ull, function_count) || !Read32(view, directory + 0x18ull, name_count) ||
      !Read32(view, directory + 0x1Cull, functions) || !Read32(view, directory + 0x20ull, names) ||
      !Read32(view, directory + 0x24ull, ordinals)) {
    return false;
  }
  if (name_count > kMaxExportNames) name_count = kMaxExportNames;
  for (std::uint32_t i = 0; i < name_count; ++i) {
    std::uint32_t name_rva = 0;
    if (!Read32(view, names + 4ull * i, name_rva)) return false;
    if (!NameIs(view, name_rva, name)) continue;
    std::uint16_t ordinal = 0;
    if (!Read16(view, ordinals + 2ull * i, ordinal) || ordinal >= function_count) return false;
    return Read32(view, functions + 4ull * ordinal, rva);
  }
  return false;
}

// The RVA of the table that the "C7 05 <descriptor> <table>" store writes; false when no relocated
// store of that form names the descriptor.
bool FindTableStore(const ImageView& view, std::uint32_t directory, std::uint32_t directory_size,
                    std::uint32_t preferred_base, std::uint32_t descriptor_rva, std::uint32_t& table_rva) {
  std::uint64_t block = 0;
  while (block + 8 <= directory_size) {
    std::uint32_t page = 0, block_size = 0;
    if (!Read32(view, directory + block, page) || !Read32(view, directory + block + 4, block_size)) return false;
    if (block_size < 8 || block_size > kMaxBlockSize || block + block_size > directory_size) return false;
    for (std::uint64_t entry = block + 8; entry + 2 <= block + block_size; entry += 2) {
      std::uint16_t relocation = 0;
      if (!Read16(view, directory + entry, relocation)) return false;
      if ((relocation >> 12) != kHighLow) continue;
      const std::uint64_t at = static_cast<std::uint64_t>(page) + (relocation & 0x0FFFu);
      std::uint32_t target = 0;
      if (at < 2 || !Read32(view, at, target) || target - preferred_base != descriptor_rva) continue;
      std::uint8_t opcode[2];
      if (!ReadAt(view, at - 2, opcode, sizeof opcode) || std::memcmp(opcode, kStoreOpcode, sizeof opcode) != 0) {
        continue;
      }
      std::uint32_t immediate = 0;
      if (!Read32(view, at + 4, immediate)) continue;
      table_rva = immediate - preferred_base;
      return true;
    }
    block += block_size;
  }
  return false;
}

}  // namespace

const char* TrueTableStatusText(TrueTableStatus status) {
  switch (status) {
    case TrueTableStatus::kRead: return "read";
    case TrueTableStatus::kNotImage: return "not a 32-bit image";
    case TrueTableStatus::kNoExport: return "no KeServiceDescriptorTable export";
    case TrueTableStatus::kNoRelocations: return "no relocations";
    case TrueTableStatus::kNoStore: return "no store of the table's address";
    case TrueTableStatus::kBadTable: return "table outside the image";
  }
  return "?";
}

TrueTableStatus ReadTrueServiceTableFromFile(std::span<const std::uint8_t> file, std::uint32_t load_address,
                                             std::vector<std::uint32_t>& table) {
  PeImage image;
  if (!pe_open_bytes(image, file.data(), file.size())) return TrueTableStatus::kNotImage;
  const std::vector<std::uint8_t> nt = image.nt_headers;
  ImageView view{file, image.sections, 0, 0};
  pe_close(image);
  // The loader refuses a file shorter than its sections; so does this reader, rather than read a
  // cut table as a short one.
  for (const PeSection& section : view.sections) {
    if (section.raw_size != 0 && static_cast<std::uint64_t>(section.raw_offset) + section.raw_size > file.size()) {
      return TrueTableStatus::kNotImage;
    }
  }

  const std::uint8_t* optional = nt.data() + kOptional;
  const std::uint16_t optional_size = read_le16(nt.data() + 0x14);
  if (read_le16(optional) != kMagic32 || optional_size < 0x60) return TrueTableStatus::kNotImage;
  const std::uint32_t preferred_base = read_le32(optional + 0x1C);
  view.image_size = read_le32(optional + 0x38);
  view.headers_size = read_le32(optional + 0x3C);
  const std::uint32_t directory_count = read_le32(optional + 0x5C);
  auto directory = [&](std::uint32_t which, std::uint32_t& rva, std::uint32_t& size) {
    rva = size = 0;
    if (which >= directory_count || 0x60u + 8 * (which + 1) > optional_size) return;
    rva = read_le32(optional + 0x60 + 8 * which);
    size = read_le32(optional + 0x60 + 8 * which + 4);
  };

  std::uint32_t exports = 0, exports_size = 0;
  directory(kExportDirectory, exports, exports_size);
  std::uint32_t descriptor_rva = 0;
  if (exports_size == 0 || !FindExport(view, exports, kDescriptorExport, descriptor_rva)) {
    return TrueTableStatus::kNoExport;
  }

  std::uint32_t relocations = 0, relocations_size = 0;
  directory(kRelocationDirectory, relocations, relocations_size);
  if ((read_le16(nt.data() + 0x16) & kRelocationsStripped) != 0 || relocations == 0 || relocations_size == 0) {
    return TrueTableStatus::kNoRelocations;
  }
  std::uint32_t table_rva = 0;
  if (!FindTableStore(view, relocations, relocations_size, preferred_base, descriptor_rva, table_rva)) {
    return TrueTableStatus::kNoStore;
  }

  std::vector<std::uint32_t> found;
  for (std::uint64_t at = table_rva;; at += 4) {
    std::uint32_t value = 0;
    if (!Read32(view, at, value)) return TrueTableStatus::kBadTable;
    if (value - preferred_base >= view.image_size) break;
    if (found.size() == kMaxServices) return TrueTableStatus::kBadTable;
    found.push_back(value - preferred_base + load_address);
  }
  if (found.empty()) return TrueTableStatus::kBadTable;
  table = std::move(found);
  return TrueTableStatus::kRead;
}
