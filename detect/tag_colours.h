#pragma once
// The list-view text colour that each reason tag gets, so the user sees at a glance why a row is
// there. Portable: the window code only turns the result into a COLORREF.
#include <cstdint>
#include <string_view>

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class TagList { kProcesses, kRegistry };

// Text colour of a tag in the processes or the registry list, the tag compared without regard to
// case. An unknown tag is black in the processes list and red (214,17,30) in the registry list,
// where everything listed is a finding. Example: "blacklist" -> 214,17,30 in both lists.
Rgb TagTextColour(TagList list, std::wstring_view tag);
