#include "reg/value_checks.h"

#include <algorithm>
#include <cwctype>

namespace {

bool StartsWith(const ValueBytes& data, const ValueBytes& prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

}  // namespace

ValueFinding JudgeValueData(const ValueBytes& data, const std::optional<ValueBytes>& bad,
                            const std::optional<ValueBytes>& good) {
  if (!good) return ValueFinding::kRemove;
  if (bad) return !data.empty() && StartsWith(data, *bad) ? ValueFinding::kReplace : ValueFinding::kNone;
  bool sound = !data.empty() && data == *good;
  return sound ? ValueFinding::kNone : ValueFinding::kReplace;
}

ValueBytes DwordBytes(std::uint32_t number) {
  return {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
          static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
}

ValueBytes StringBytes(const std::wstring& text) {
  ValueBytes bytes;
  bytes.reserve((text.size() + 1) * 2);
  for (wchar_t c : text) {
    auto unit = static_cast<std::uint16_t>(c);
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
         });
}
