#pragma once
// Value data as the registry stores it, for the registry tests.
#include <cstdint>
#include <string>
#include <vector>

#include "reg/reg_key.h"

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

// A value as a read key holds it.
inline RegValue MakeRegValue(const std::wstring& name, std::uint32_t type, std::vector<std::uint8_t> data) {
  RegValue value;
  value.name = name;
  value.type = type;
  value.data = std::move(data);
  return value;
}

// `count` bytes 0, 1, 2, ...
inline std::vector<std::uint8_t> CountingBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  return bytes;
}
