#pragma once
// Byte signatures: short byte strings of a family, searched in the executable sections of files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/signature_index.h"

struct DebugLog;

struct ByteSignature {
  std::wstring name;  // the family name
  std::wstring text;  // hexadecimal digits as stored, two per byte
  std::vector<std::uint8_t> bytes;
  std::uint32_t length = 0;
};

// The signatures in list order and their prepared search. Change `items` only through
// add_signature, which drops the index; prepare_signatures builds it again.
struct SignatureList {
  std::vector<ByteSignature> items;
  SignatureIndex index;
};

// Decodes `text` two digits per byte ("4D5A9" gives 4D 5A 09: an odd last digit is read alone, a
// pair that is no hexadecimal number gives 0) and appends the record. An empty text would match
// everywhere, so it is not added.
void add_signature(SignatureList& list, const std::wstring& name, const std::wstring& text);

// Builds the list's index, once all signatures are added (the loader does it).
void prepare_signatures(SignatureList& list);

// True when the index was built from the list as it is now.
bool signatures_prepared(const SignatureList& list);

// The index of the signature found at the earliest position of the buffer (at one position, the
// first in list order), or -1. Logs "Found signature at 0x%x : %s" when a log is given. Reads the
// buffer once through the index; a list not prepared since its last change is searched by
// find_signature_simple instead, with the same result.
int find_signature(const std::uint8_t* buffer, std::size_t size, const SignatureList& list,
                   DebugLog* log = nullptr);

// The same result and log line, found by comparing every signature at every position: the
// reference the index is checked against.
int find_signature_simple(const std::uint8_t* buffer, std::size_t size, const SignatureList& list,
                          DebugLog* log = nullptr);
