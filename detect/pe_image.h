#pragma once
// Reading portable-executable files: just enough of the headers to find the section table, and the
// raw data of sections. Every field is decoded from bytes with bounds checks; a truncated or hostile
// image (offsets past the end, absurd counts or sizes) reads as "no image" or "no hit".
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "db/byte_signature.h"

struct DebugLog;

// Layout read here (all little-endian):
//   DOS header   | 0x00 u16 "MZ" | 0x3C u32 offset of the NT headers
//   NT headers   | +0x00 u32 "PE\0\0" | +0x04 u16 Machine (0x8664 = x64) | +0x06 u16 NumberOfSections
//                | +0x14 u16 SizeOfOptionalHeader; the section table follows the optional header
//   section (40) | 0x00 name[8] | 0x08 VirtualSize | 0x0C VirtualAddress | 0x10 SizeOfRawData
//                | 0x14 PointerToRawData
struct PeSection {
  std::array<std::uint8_t, 8> name{};
  std::uint32_t virtual_size = 0;
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
};

inline constexpr std::size_t kPeDosHeaderSize = 64;
inline constexpr std::size_t kPeNtHeadersSize = 248;     // as read for a 32-bit image
inline constexpr std::size_t kPeNtHeaders64Size = 264;
inline constexpr std::size_t kPeMaxSections = 96;        // the loader's own limit
// Larger sections are not read into memory (no executable of this era has one).
inline constexpr std::uint32_t kPeMaxSectionSize = 256u << 20;

struct PeImage {
  std::FILE* file = nullptr;           // set when read from a file
  const std::uint8_t* data = nullptr;  // set when read from memory
  std::uint64_t size = 0;              // of the file or the memory
  std::array<std::uint8_t, kPeDosHeaderSize> dos_header{};
  std::vector<std::uint8_t> nt_headers;  // 248 bytes, 264 for a 64-bit image
  bool is_64bit = false;
  std::vector<PeSection> sections;
  std::vector<std::uint8_t> section_buffer;  // raw data of the section loaded last
};

// Reads the headers and the section table of a file. False when it cannot be opened or is no
// valid image; the image is closed again then.
bool pe_open(PeImage& image, const std::wstring& path);
// The same over bytes in memory, which must outlive the image.
bool pe_open_bytes(PeImage& image, const std::uint8_t* data, std::size_t size);
void pe_close(PeImage& image);

// Whether the image's data directory names a certificate table, where a signature of the file's
// own lies. False only when the header plainly has none (the entry says size 0); any doubt (an
// unknown optional-header kind, an entry the optional header does not cover) answers true.
bool pe_may_hold_certificates(const PeImage& image);

// The first section in table order with VirtualAddress <= rva < VirtualAddress + SizeOfRawData, or -1.
int section_of_rva(const PeImage& image, std::uint32_t rva);
// Reads the whole raw data of section `index` into section_buffer; false when any byte is missing
// or the section is larger than kPeMaxSectionSize.
bool load_section(PeImage& image, int index);
// The 8 bytes at `rva`; false when no section holds 8 bytes there or reading fails.
bool read_code_at_rva(PeImage& image, std::uint32_t rva, std::array<std::uint8_t, 8>& code);

// Searches each section's 8-byte name and then its raw data, in table order, for the signatures;
// the first hit gives the signature's family name and true. Headers and overlay are not searched.
// Not an image, no hit, or a section too large to read ("Error -- PE is probably protected!"): false.
bool scan_pe_for_signature(const std::wstring& path, const SignatureList& list, std::wstring& name,
                           DebugLog* log = nullptr);
// The same over an opened image.
bool scan_pe_image(PeImage& image, const SignatureList& list, std::wstring& name, DebugLog* log = nullptr);
