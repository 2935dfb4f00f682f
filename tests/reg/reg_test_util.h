#pragma once
// Value data as the registry stores it, for the registry tests.
#include <cstdint>
#include <string>
#include <vector>

// Little-endian UTF-16 bytes of a text, with its terminating NUL when asked.
inline std::vector<std::uint8_t> Utf16(const std::u16string& text, bool terminated) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}
