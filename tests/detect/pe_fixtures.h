/*
 * Gives the tests two built-in PE images as fresh byte vectors, together with the means to find
 * and overwrite header fields in them. An edit starts from NtOffset or SectionEntry, which read
 * the image's own headers, and then writes through the little-endian helpers. Offsets are not
 * checked against the vector's size, so they must be computed while the headers are still intact.
 */
#pragma once
// The MinGW-built images of tests/detect/fixtures/pe_fixture.c, and helpers to edit copies of them.
#include <cstdint>
#include <string>
#include <vector>

extern const unsigned char kPeFixture64[];
extern const unsigned kPeFixture64_size;
extern const unsigned char kPeFixture32[];
extern const unsigned kPeFixture32_size;

inline constexpr const char* kFixtureMarker = "OX-FIXTURE-SECTION-DATA";

inline std::vector<std::uint8_t> Fixture64() { return {kPeFixture64, kPeFixture64 + kPeFixture64_size}; }
inline std::vector<std::uint8_t> Fixture32() { return {kPeFixture32, kPeFixture32 + kPeFixture32_size}; }

inline std::uint32_t GetLe32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is widened to unsigned first, since shifting a value of 0x80 or more left by 24
  // doesn't fit a signed int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline void PutLe16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Offset of the NT headers and of the section table entry `index`.
inline std::size_t NtOffset(const std::vector<std::uint8_t>& b) { return GetLe32(b, 0x3C); }
inline std::size_t SectionEntry(const std::vector<std::uint8_t>& b, std::size_t index) {
  std::size_t nt = NtOffset(b);
  std::size_t optional_size = b[nt + 0x14] | (b[nt + 0x15] << 8);
  // 24 is the 4-byte signature plus the 20-byte file header; the section table follows the
  // optional header, 40 bytes per entry.
  return nt + 24 + optional_size + 40 * index;
}
// Index of the section with this name, or -1.
inline int SectionIndex(const std::vector<std::uint8_t>& b, const std::string& name) {
  std::size_t nt = NtOffset(b);
  std::size_t count = b[nt + 6] | (b[nt + 7] << 8);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t entry = SectionEntry(b, i);
    // Only name.size() bytes are compared, so a name also matches a section whose name merely
    // begins with it.
    if (std::string(reinterpret_cast<const char*>(&b[entry]), name.size()) == name) return static_cast<int>(i);
  }
  return -1;
}

inline std::wstring Hex(const std::string& text) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring out;
  // The unsigned loop variable keeps bytes above 0x7F from giving a negative index. "O" is 0x4F
  // and becomes "4F".
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}
