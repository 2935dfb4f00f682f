/*
 * Decodes hexadecimal signature texts into bytes and finds the first of them in a buffer.
 * Signatures are added one by one, then prepare_signatures builds the index that find_signature
 * uses. Each addition discards the index, and until it is built again searches fall back to the
 * direct comparison.
 */
#include "db/byte_signature.h"

#include <array>
#include <cstring>

#include "platform/debug_log.h"

namespace {

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

void LogFound(DebugLog* log, std::size_t position, const ByteSignature& signature) {
  if (log != nullptr) {
    log->Write(L"Found signature at 0x%x : %s", static_cast<unsigned>(position), signature.text.c_str());
  }
}

}  // namespace

void add_signature(SignatureList& list, const std::wstring& name, const std::wstring& text) {
  if (text.empty()) return;
  ByteSignature signature;
  signature.name = name;
  signature.text = text;
  // Rounds up so that an odd last digit gets a byte of its own: 5 digits give (5 + 1) / 2 = 3
  // bytes.
  signature.length = static_cast<std::uint32_t>((text.size() + 1) / 2);
  signature.bytes.assign(signature.length, 0);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    // Like scanning "%02X": leading hexadecimal digits, at most two; none leaves the byte 0.
    int value = 0;
    int high = HexValue(text[i]);
    if (high >= 0) {
      value = high;
      // A second character that is no digit leaves the first one's value: "4G" gives 4, whereas
      // "G4" gives 0 because its first character already fails.
      int low = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
      if (low >= 0) value = value * 16 + low;
    }
    signature.bytes[i / 2] = static_cast<std::uint8_t>(value);
  }
  list.items.push_back(std::move(signature));
  list.index = SignatureIndex{};
}

void prepare_signatures(SignatureList& list) { list.index = build_signature_index(list.items); }

bool signatures_prepared(const SignatureList& list) {
  // Comparing the counts also catches items added or removed without going through add_signature,
  // though not an item altered in place.
  return list.index.built && list.index.signature_count == list.items.size();
}

int find_signature(const std::uint8_t* buffer, std::size_t size, const SignatureList& list, DebugLog* log) {
  if (!signatures_prepared(list)) return find_signature_simple(buffer, size, list, log);
  SignatureHit hit;
  if (!search_signature_index(list.index, buffer, size, hit)) return -1;
  LogFound(log, hit.position, list.items[hit.signature]);
  return static_cast<int>(hit.signature);
}

int find_signature_simple(const std::uint8_t* buffer, std::size_t size, const SignatureList& list,
                          DebugLog* log) {
  if (buffer == nullptr || list.items.empty()) return -1;
  // Only positions whose byte starts some signature need the comparisons; this keeps the simple
  // "every signature at every offset" order while touching most bytes once.
  std::array<bool, 256> starts{};
  for (const ByteSignature& signature : list.items) {
    if (signature.length > 0 && signature.length <= signature.bytes.size()) starts[signature.bytes[0]] = true;
  }
  // Positions form the outer loop and signatures the inner one, so an earlier position beats list
  // order, and list order decides at the same position.
  for (std::size_t i = 0; i < size; ++i) {
    if (!starts[buffer[i]]) continue;
    std::size_t left = size - i;
    for (std::size_t j = 0; j < list.items.size(); ++j) {
      const ByteSignature& signature = list.items[j];
      // Keeps memcmp inside both arrays: with 10 bytes and i = 8, 2 are left, so a signature of 3
      // is passed over.
      if (signature.length == 0 || signature.length > left || signature.length > signature.bytes.size()) continue;
      if (std::memcmp(buffer + i, signature.bytes.data(), signature.length) == 0) {
        LogFound(log, i, signature);
        return static_cast<int>(j);
      }
    }
  }
  return -1;
}
