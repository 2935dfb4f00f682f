#pragma once
// The registry's value type numbers, for the portable code that decodes and writes value data
// without the Windows headers. They are those of the registry itself and never change.
#include <cstdint>

inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;
