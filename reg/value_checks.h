#pragma once
// The verdict of a single-value check, kept apart from the registry so it is checked on any host.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using ValueBytes = std::vector<std::uint8_t>;

enum class ValueFinding { kNone, kRemove, kReplace };

// What a check row makes of a value's data:
// - no good data: the value's presence is the finding (kRemove);
// - bad data: kReplace when the data starts with the bad bytes (empty data never does), else kNone;
// - good data only: kNone when the data is exactly the good bytes, else kReplace (longer, shorter,
//   different or empty data alike).
ValueFinding JudgeValueData(const ValueBytes& data, const std::optional<ValueBytes>& bad,
                            const std::optional<ValueBytes>& good);

// A number as the 4 little-endian bytes of a REG_DWORD.
ValueBytes DwordBytes(std::uint32_t number);
// A text as UTF-16LE with its terminating NUL ("" -> two zero bytes).
ValueBytes StringBytes(const std::wstring& text);
