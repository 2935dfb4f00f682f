/*
 * Judges a registry value by its raw bytes alone and builds the byte patterns, in the layout the
 * registry stores, that it is compared with.
 */
#include "reg/value_checks.h"

#include <algorithm>

#include "platform/little_endian.h"

namespace {

bool StartsWith(const ValueBytes& data, const ValueBytes& prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

}  // namespace

ValueFinding JudgeValueData(const ValueBytes& data, const std::optional<ValueBytes>& bad,
                            const std::optional<ValueBytes>& good) {
  if (!good) return ValueFinding::kRemove;
  // The bad bytes are matched as a prefix: 01 00 flags 01 00 05 but not 01. The emptiness test
  // matters when the bad pattern is itself empty, since that would match empty data.
  if (bad) return !data.empty() && StartsWith(data, *bad) ? ValueFinding::kReplace : ValueFinding::kNone;
  bool sound = !data.empty() && data == *good;
  return sound ? ValueFinding::kNone : ValueFinding::kReplace;
}

ValueBytes DwordBytes(std::uint32_t number) {
  ValueBytes bytes(4);
  write_le32(bytes.data(), number);
  return bytes;
}

ValueBytes StringBytes(const std::wstring& text) {
  // One unit per character and the terminating NUL, which the zero fill already holds.
  ValueBytes bytes((text.size() + 1) * 2, 0);
  for (std::size_t i = 0; i < text.size(); ++i) write_le16(bytes.data() + 2 * i, static_cast<std::uint16_t>(text[i]));
  return bytes;
}
