#pragma once
// Naming the boot code of a sector by ordered byte-pattern rules: known boot-sector rootkits,
// makers' and tools' own loaders, and the Windows generations. Portable.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "report/mbr_record.h"

// The first position i below `window` where the pattern starts; bytes of the pattern that would
// fall at or beyond the window are not compared, so a prefix at the window's end counts. -1 when
// none.
std::ptrdiff_t FindBounded(std::span<const std::uint8_t> data, std::size_t window, std::span<const std::uint8_t> pattern);

// True when, for some position i where `first` starts (window 446), `second` starts at one of
// i .. i + distance (below 446, same truncation).
bool FindPairWithin(std::span<const std::uint8_t> data, std::span<const std::uint8_t> first,
                    std::span<const std::uint8_t> second, std::size_t distance);

// Sets the view's code name and verdict from its sector ("MBR Code unknown", -1 when no rule
// names it).
void IdentifyBootCode(MbrView& view);

// An active, hidden NTFS partition below 15 million bytes is where one family keeps its code:
// names it in the code name, marks it suspicious and the sector malicious.
void ApplyHiddenPartitionRule(MbrView& view);

// The text the rule 16 looks for: the computer maker's web domain.
inline constexpr std::string_view kMakerDomainText = "dell.com";
