#pragma once
// Byte signatures: short byte strings of a family, searched in the executable sections of files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DebugLog;

struct ByteSignature {
  std::wstring name;  // the family name
  std::wstring text;  // hexadecimal digits as stored, two per byte
  std::vector<std::uint8_t> bytes;
  std::uint32_t length = 0;
};
using SignatureList = std::vector<ByteSignature>;

// Decodes `text` two digits per byte ("4D5A9" gives 4D 5A 09: an odd last digit is read alone, a
// pair that is no hexadecimal number gives 0) and appends the record. An empty text would match
// everywhere, so it is not added.
void add_signature(SignatureList& list, const std::wstring& name, const std::wstring& text);

// The index of the signature found at the earliest position of the buffer (at one position, the
// first in list order), or -1. Logs "Found signature at 0x%x : %s" when a log is given.
int find_signature(const std::uint8_t* buffer, std::size_t size, const SignatureList& list,
                   DebugLog* log = nullptr);
