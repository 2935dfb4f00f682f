/*
 * Maps a reason tag to its row colour by a linear search of one table with a column for each list,
 * falling back to the list's default colour.
 */
#include "detect/tag_colours.h"

#include <cwctype>
#include <optional>

namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kBrown{133, 54, 5};
constexpr Rgb kAmber{219, 153, 39};
constexpr Rgb kRed{214, 17, 30};
constexpr Rgb kTaupe{84, 70, 63};
constexpr Rgb kGreen{21, 171, 41};
constexpr Rgb kSky{48, 141, 240};

struct TagColour {
  std::wstring_view tag;
  std::optional<Rgb> processes;  // empty: the tag never reaches that list, the default applies
  std::optional<Rgb> registry;
};

// Tags are matched whole, so "BLACKLIST" and "BLACKLISTDLL" need their own rows and their order
// does not matter.
const TagColour kTagColours[] = {
    {L"SUSP PATH", kBrown, kBrown},
    {L"ROGUE ST", kBrown, kBrown},
    {L"PREVRUN", kBlack, kBrown},
    {L"SVCHOST", Rgb{30, 32, 105}, std::nullopt},
    {L"HJNAME", kAmber, kAmber},
    {L"HJ INPROC", std::nullopt, kAmber},
    {L"NOTFOUND", kBlack, kAmber},
    {L"PAT", kTaupe, kRed},
    {L"MD5", kTaupe, kTaupe},
    {L"BLACKLIST", kRed, kRed},
    {L"BLACKLISTDLL", kRed, kRed},
    {L"BLVALUE", std::nullopt, kRed},
    {L"BLPATH", kGreen, kGreen},
    {L"RESIDUE", kSky, kSky},
    {L"DLL", Rgb{107, 143, 30}, std::nullopt},
    {L"HIDDEN", Rgb{26, 112, 86}, std::nullopt},
    {L"WINDOW", Rgb{156, 141, 134}, std::nullopt},
};

bool SameIgnoringCase(std::wstring_view a, std::wstring_view b) {
  // Keeps a tag from matching a mere prefix, and keeps b[i] within bounds below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

}  // namespace

Rgb TagTextColour(TagList list, std::wstring_view tag) {
  const Rgb fallback = list == TagList::kProcesses ? kBlack : kRed;
  for (const TagColour& entry : kTagColours) {
    if (!SameIgnoringCase(entry.tag, tag)) continue;
    const std::optional<Rgb>& colour = list == TagList::kProcesses ? entry.processes : entry.registry;
    // A known tag without a colour for this list is treated like an unknown one: "DLL" in the
    // registry list gives red.
    return colour.value_or(fallback);
  }
  return fallback;
}
