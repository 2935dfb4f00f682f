/*
 * Decodes the headers and section table of a PE image from a file or a memory block, then answers
 * questions about its sections and searches them for byte signatures. Both open functions fill a
 * PeImage through the same header reader, and the later calls work from the section table it
 * leaves behind. Reads pass through one bounded helper, so offsets taken from headers can be
 * handed to it unchecked. section_buffer is shared state: each section load replaces the previous
 * contents.
 */
#include "detect/pe_image.h"

#include <algorithm>
#include <cstring>

#include "platform/debug_log.h"
#include "platform/file_io.h"
#include "platform/little_endian.h"

namespace {


// Values as read little-endian: the bytes 4D 5A ("MZ") come out as 0x5A4D.
constexpr std::uint16_t kMzSignature = 0x5A4D;
constexpr std::uint32_t kPeSignature = 0x4550;
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::size_t kSectionHeaderSize = 40;

// Up to `size` bytes at `offset`; returns how many could be read (fewer at the end of the image).
std::size_t ReadSome(const PeImage& image, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
  // Must precede the subtraction, which would wrap for an offset past the end. With 100 bytes in
  // the image, asking for 64 at offset 90 gives 10.
  if (offset >= image.size) return 0;
  std::uint64_t left = image.size - offset;
  std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
  if (wanted == 0) return 0;
  if (image.data != nullptr) {
    std::memcpy(out, image.data + offset, wanted);
    return wanted;
  }
  if (image.file == nullptr || !seek_file(image.file, offset)) return 0;
  return std::fread(out, 1, wanted, image.file);
}

// A request for zero bytes succeeds at any offset, so an image that declares no sections still
// opens, with an empty table.
bool ReadExact(const PeImage& image, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
  return ReadSome(image, offset, out, size) == size;
}

bool ReadHeaders(PeImage& image) {
  if (!ReadExact(image, 0, image.dos_header.data(), kPeDosHeaderSize)) return false;
  if (read_le16(image.dos_header.data()) != kMzSignature) return false;
  std::uint32_t nt_offset = read_le32(image.dos_header.data() + 0x3C);
  // The full 248 bytes must be present even if the optional header is shorter, so a file ending
  // sooner after its NT offset is refused.
  image.nt_headers.assign(kPeNtHeadersSize, 0);
  if (!ReadExact(image, nt_offset, image.nt_headers.data(), kPeNtHeadersSize)) return false;
  if (read_le32(image.nt_headers.data()) != kPeSignature) return false;
  // The Machine field alone decides how much is read; any machine other than x64 keeps the
  // 248-byte form.
  image.is_64bit = read_le16(image.nt_headers.data() + 4) == kMachineAmd64;
  if (image.is_64bit) {
    image.nt_headers.assign(kPeNtHeaders64Size, 0);
    if (!ReadExact(image, nt_offset, image.nt_headers.data(), kPeNtHeaders64Size)) return false;
    if (read_le32(image.nt_headers.data()) != kPeSignature) return false;
  }
  std::size_t count = read_le16(image.nt_headers.data() + 6);
  if (count > kPeMaxSections) return false;
  // The table follows the optional header, whose size the file header states; the usual images
  // have 224 (32-bit) or 240 (64-bit) there, which puts it 248 or 264 bytes after "PE".
  std::uint64_t table = static_cast<std::uint64_t>(nt_offset) + 24 + read_le16(image.nt_headers.data() + 0x14);
  // The section limit above caps this at 96 * 40 = 3840 bytes, whatever the header claims.
  std::vector<std::uint8_t> raw(count * kSectionHeaderSize);
  if (!ReadExact(image, table, raw.data(), raw.size())) return false;
  image.sections.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = raw.data() + i * kSectionHeaderSize;
    PeSection section;
    // Fixed eight bytes: a name that fills the field has no terminating NUL, so it must be used
    // with its size.
    std::memcpy(section.name.data(), entry, 8);
    section.virtual_size = read_le32(entry + 0x08);
    section.virtual_address = read_le32(entry + 0x0C);
    section.raw_size = read_le32(entry + 0x10);
    section.raw_offset = read_le32(entry + 0x14);
    image.sections.push_back(section);
  }
  return true;
}

}  // namespace

// Closing first releases the handle of an image that is being reused, so the argument must be an
// initialised PeImage.
bool pe_open(PeImage& image, const std::wstring& path) {
  pe_close(image);
  image.file = open_binary_file(path);
  if (image.file == nullptr) return false;
  if (!file_size_of(image.file, image.size) || !ReadHeaders(image)) {
    pe_close(image);
    return false;
  }
  return true;
}

bool pe_open_bytes(PeImage& image, const std::uint8_t* data, std::size_t size) {
  pe_close(image);
  image.data = data;
  // Null data becomes an empty image, which then fails at the DOS header instead of being
  // dereferenced.
  image.size = data != nullptr ? size : 0;
  if (!ReadHeaders(image)) {
    pe_close(image);
    return false;
  }
  return true;
}

// Resetting every field makes a second close harmless. Memory given to pe_open_bytes stays the
// caller's and is not freed.
void pe_close(PeImage& image) {
  if (image.file != nullptr) std::fclose(image.file);
  image = PeImage{};
}

bool pe_may_hold_certificates(const PeImage& image) {
  // Optional header (at +24 of the NT headers): its kind, then the directory entries (8 bytes
  // each; the certificate table is the fifth, its size in the entry's second half).
  constexpr std::size_t kOptional = 24;
  constexpr std::size_t kCertificateEntry = 4;
  const std::vector<std::uint8_t>& nt = image.nt_headers;
  // Also covers an image that was never opened, whose nt_headers is empty.
  if (nt.size() < kOptional + 2) return true;
  std::size_t directory_at = 0;
  switch (read_le16(nt.data() + kOptional)) {
    case 0x10B: directory_at = 96; break;   // 32-bit
    case 0x20B: directory_at = 112; break;  // 64-bit
    default: return true;
  }
  // Offset just past the fifth entry: 96 + 40 = 136 for 32-bit, 112 + 40 = 152 for 64-bit.
  const std::size_t entry_end = directory_at + (kCertificateEntry + 1) * 8;
  if (nt.size() < kOptional + entry_end) return true;
  // With a shorter optional header, the bytes at the entry's place belong to whatever follows it,
  // such as the section table, and say nothing about certificates.
  if (read_le16(nt.data() + 0x14) < entry_end) return true;
  return read_le32(nt.data() + kOptional + directory_at + kCertificateEntry * 8 + 4) != 0;
}

int section_of_rva(const PeImage& image, std::uint32_t rva) {
  for (std::size_t i = 0; i < image.sections.size(); ++i) {
    const PeSection& section = image.sections[i];
    // Widened to 64 bits so that address plus size cannot wrap. The raw size bounds the range, so
    // an address in a section's zero-filled tail beyond its file data matches nothing: address
    // 0x1000 with raw size 0x200 covers 0x1000 to 0x11FF.
    std::uint64_t end = static_cast<std::uint64_t>(section.virtual_address) + section.raw_size;
    if (section.virtual_address <= rva && rva < end) return static_cast<int>(i);
  }
  return -1;
}

bool load_section(PeImage& image, int index) {
  // Cleared before any check, so a failed load leaves an empty buffer and not the previous
  // section's bytes.
  image.section_buffer.clear();
  if (index < 0 || static_cast<std::size_t>(index) >= image.sections.size()) return false;
  const PeSection& section = image.sections[static_cast<std::size_t>(index)];
  // Never allocate more than the file can hold: a hostile header may claim gigabytes.
  if (section.raw_size > kPeMaxSectionSize || section.raw_offset >= image.size ||
      section.raw_size > image.size - section.raw_offset) {
    return false;
  }
  image.section_buffer.assign(section.raw_size, 0);
  if (!ReadExact(image, section.raw_offset, image.section_buffer.data(), section.raw_size)) {
    image.section_buffer.clear();
    return false;
  }
  return true;
}

// Loads the whole containing section on each call, replacing section_buffer; `code` is written
// only on success.
bool read_code_at_rva(PeImage& image, std::uint32_t rva, std::array<std::uint8_t, 8>& code) {
  int index = section_of_rva(image, rva);
  if (index < 0 || !load_section(image, index)) return false;
  std::size_t offset = rva - image.sections[static_cast<std::size_t>(index)].virtual_address;
  // Eight bytes must remain in the section: in 0x200 bytes, offset 0x1F8 is the last that works.
  // Comparing the remainder avoids an overflowing sum.
  if (offset > image.section_buffer.size() || image.section_buffer.size() - offset < code.size()) return false;
  std::memcpy(code.data(), image.section_buffer.data() + offset, code.size());
  return true;
}

bool scan_pe_image(PeImage& image, const SignatureList& list, std::wstring& name, DebugLog* log) {
  std::vector<std::uint8_t> data;
  for (const PeSection& section : image.sections) {
    // The name is tried before the size limit, so an oversized section can still be recognised by
    // its name.
    int found = find_signature(section.name.data(), section.name.size(), list, log);
    if (found < 0) {
      if (section.raw_size > kPeMaxSectionSize) {
        if (log != nullptr) log->Write(L"Error -- PE is probably protected!");
        // Ends the whole scan, so sections later in the table are not searched either.
        return false;
      }
      // What lies past the end of the file is not there to be searched.
      std::uint64_t available = section.raw_offset < image.size ? image.size - section.raw_offset : 0;
      data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(section.raw_size, available)));
      // Shrinks the buffer to the bytes really read, so a short read leaves no zero padding to be
      // searched.
      data.resize(ReadSome(image, section.raw_offset, data.data(), data.size()));
      found = find_signature(data.data(), data.size(), list, log);
    }
    if (found >= 0) {
      name = list.items[static_cast<std::size_t>(found)].name;
      return true;
    }
  }
  return false;
}

bool scan_pe_for_signature(const std::wstring& path, const SignatureList& list, std::wstring& name,
                           DebugLog* log) {
  // Without a signature nothing can be found: the file need not be read.
  if (path.empty() || list.items.empty()) return false;
  PeImage image;
  if (!pe_open(image, path)) return false;
  bool found = scan_pe_image(image, list, name, log);
  pe_close(image);
  return found;
}
