/*
 * Names a boot sector by running byte-pattern rules in a fixed order, where the first rule that
 * recognises the code ends the run. A rotated loader block is tried first, then known threats,
 * then makers' and tools' loaders, and the Windows generations last, so a threat pattern outranks
 * a loader text in the same sector. The hidden-partition check appends to the name and overrides
 * the verdict, so it has to run after the identification, which resets both.
 */
#include "mbr/boot_code_rules.h"

#include <array>
#include <initializer_list>
#include <string>

#include "platform/text.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kCodeWindow = 446;

// The two ends differ: a pattern cut off by the window still matches on the part inside it, but
// one cut off by the end of the data fails. With window 10, a five-byte pattern starting at 9 is
// decided by its first byte alone.
bool MatchesAt(Bytes data, std::size_t at, std::size_t window, Bytes pattern) {
  if (pattern.empty() || at >= window || at >= data.size()) return false;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    std::size_t position = at + k;
    if (position >= window) break;  // the part past the window is not compared
    if (position >= data.size() || data[position] != pattern[k]) return false;
  }
  return true;
}

template <std::size_t N>
Bytes B(const std::array<std::uint8_t, N>& bytes) {
  return Bytes(bytes.data(), N);
}

Bytes Text(std::string_view text) { return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }

bool Within(Bytes data, std::size_t window, Bytes pattern) { return FindBounded(data, window, pattern) >= 0; }

bool StartsWith(Bytes data, std::initializer_list<std::uint8_t> bytes) {
  std::size_t i = 0;
  for (std::uint8_t byte : bytes) {
    if (i >= data.size() || data[i] != byte) return false;
    ++i;
  }
  return true;
}

// The shifts are done in int and the cast drops the high bits: 0x81 by 1 gives 0x40 | 0x4080,
// whose low byte is 0xC0.
std::uint8_t RotateRight(std::uint8_t value, unsigned bits) {
  bits %= 8;
  if (bits == 0) return value;
  return static_cast<std::uint8_t>((value >> bits) | (value << (8 - bits)));
}

constexpr std::array<std::uint8_t, 3> kPackerMarker = {0xD2, 0x4E, 0x00};

// One family keeps its loader's name in a block of rotated bytes; the marker's position tells where
// the block starts and how long it is. False when there is no marker; otherwise `work` holds the
// code with the block turned back.
bool DecodeRotatedBlock(Bytes sector, std::array<std::uint8_t, kCodeWindow>& work) {
  std::ptrdiff_t found = -1;
  // Starts at 5 because the block length is read from the two bytes at k - 5 and k - 4.
  for (std::size_t k = 5; k < kCodeWindow; ++k) {
    if (MatchesAt(sector, k, kCodeWindow, B(kPackerMarker))) {
      found = static_cast<std::ptrdiff_t>(k);
      break;
    }
  }
  if (found < 0) return false;
  std::size_t k = static_cast<std::size_t>(found);
  unsigned length = static_cast<unsigned>(sector[k - 5]) | (static_cast<unsigned>(sector[k - 4]) << 8);
  std::size_t start = sector[k - 2];
  // Bytes behind the block stay zero, so the later name search sees just the code before the block
  // and the decoded block itself.
  work.fill(0);
  for (std::size_t i = 0; i < start && i < kCodeWindow; ++i) work[i] = sector[i];
  for (unsigned i = 0; i < length && start + i < kCodeWindow; ++i) {
    // The count falls by one per byte and ends at 1: a block of length 3 is rotated by 3, 2 and 1
    // bits.
    work[start + i] = RotateRight(sector[start + i], (length - i) % 256);
  }
  return true;
}

// Verdict 0 goes with threats and suspicious code, 1 with recognised loaders and -1 with code that
// has no name.
struct Name {
  const wchar_t* text;
  std::int32_t verdict;
};

// Returns true so that a rule can record its result and stop in one statement.
bool Named(MbrView& view, Name name) {
  view.code_name = name.text;
  view.verdict = name.verdict;
  return true;
}

bool RotatedBlockRule(MbrView& view, Bytes sector) {
  std::array<std::uint8_t, kCodeWindow> work{};
  if (!DecodeRotatedBlock(sector, work)) return false;
  Bytes decoded(work.data(), work.size());
  if (Within(decoded, kCodeWindow, Text("ldr16"))) return Named(view, {L"TDL4 MBR Code!", 0});
  if (Within(decoded, kCodeWindow, Text("phld"))) return Named(view, {L"PiHar MBR Code!", 0});
  return Named(view, {L"MBR Code unknown", -1});  // marked but unnamed: nothing later may name it
}

bool KnownThreatRule(MbrView& view, Bytes s) {
  static constexpr std::array<std::uint8_t, 2> kAh48 = {0xB4, 0x48}, kAh42 = {0xB4, 0x42}, kInt13 = {0xCD, 0x13};
  // Distances count from the start of the first pattern. With B4 48 at 100, CD 13 may start no
  // later than 105, which leaves up to three bytes between them. Both pairs must be present, in
  // either order.
  if (FindPairWithin(s, B(kAh48), B(kInt13), 5) && FindPairWithin(s, B(kAh42), B(kInt13), 8)) {
    return Named(view, {L"MaxSS MBR Code!", 0});
  }
  static constexpr std::array<std::uint8_t, 5> kXpaj = {0x33, 0xC0, 0x90, 0x90, 0xEB};
  if (Within(s, 10, B(kXpaj))) return Named(view, {L"Xpaj MBR Code!", 0});
  if (StartsWith(s, {0x72, 0x03, 0x73, 0x01})) return Named(view, {L"Alipop MBR Code!", 0});
  static constexpr std::array<std::uint8_t, 8> kMebroot = {0xB9, 0x3F, 0x00, 0xBA, 0x80, 0x00, 0xB7, 0x7C};
  if (Within(s, 96, B(kMebroot))) return Named(view, {L"Mebroot MBR Code!", 0});
  static constexpr std::array<std::uint8_t, 22> kPlite = {0xC7, 0x06, 0x25, 0x00, 0x00, 0x80, 0xC7, 0x06,
                                                          0x2B, 0x00, 0x00, 0x00, 0xC7, 0x06, 0x2D, 0x00,
                                                          0x00, 0x00, 0xB4, 0x42, 0xB2, 0x80};
  if (Within(s, 256, B(kPlite))) return Named(view, {L"Plite MBR Code!", 0});
  static constexpr std::array<std::array<std::uint8_t, 6>, 5> kSinowalPushes = {{
      {0x66, 0x68, 0x83, 0xC4, 0x14, 0x90},
      {0x66, 0x68, 0x04, 0x46, 0xE2, 0xF9},
      {0x66, 0x68, 0x80, 0xFF, 0xD7, 0x30},
      {0x66, 0x68, 0x89, 0xC3, 0xB9, 0x00},
      {0x66, 0x68, 0xBE, 0x00, 0x7C, 0x66},
  }};
  bool all_pushes = true;
  // The five sequences may stand anywhere in the first 512 bytes and in any order, but one missing
  // sequence is enough to fail this test.
  for (const auto& push : kSinowalPushes) all_pushes = all_pushes && Within(s, 512, B(push));
  static constexpr std::array<std::uint8_t, 2> kJc8 = {0x72, 0x08}, kJc7 = {0x72, 0x07};
  static constexpr std::array<std::uint8_t, 4> kLoadSi8 = {0x66, 0x8B, 0x44, 0x08}, kAddSi12 = {0x66, 0x03, 0x44, 0x0C},
                                               kAddDi4 = {0x66, 0x03, 0x45, 0x04};
  static constexpr std::array<std::uint8_t, 3> kLoadDi = {0x66, 0x8B, 0x05};
  // The two pair searches are independent, so the middle pattern may be matched at a different
  // place in each.
  bool si_form = FindPairWithin(s, B(kJc8), B(kLoadSi8), 5) && FindPairWithin(s, B(kLoadSi8), B(kAddSi12), 8);
  bool di_form = FindPairWithin(s, B(kJc7), B(kLoadDi), 5) && FindPairWithin(s, B(kLoadDi), B(kAddDi4), 8);
  if (all_pushes || si_form || di_form) return Named(view, {L"Whistler/Sinowal MBR Code!", 0});
  if (Within(s, kCodeWindow, Text("int13"))) return Named(view, {L"MyBios MBR Code!", 0});
  return false;
}

bool KnownLoaderRule(MbrView& view, Bytes s) {
  struct TextRule {
    std::string_view text;
    Name name;
  };
  static constexpr TextRule kTexts[] = {
      {"TestDisk", {L"TestDisk MBR Code", 1}},
      {"GRUB", {L"Linux MBR Code", 1}},
      {"RECOf9", {L"HP tatooed MBR Code", 1}},
      {"Acer", {L"Acer tatooed MBR Code", 1}},
  };
  // Table order decides between texts: a sector holding both "TestDisk" and "GRUB" is named after
  // TestDisk.
  for (const TextRule& rule : kTexts) {
    if (Within(s, kCodeWindow, Text(rule.text))) return Named(view, rule.name);
  }
  if (StartsWith(s, {0xEB, 0x0E})) return Named(view, {L"Lenovo tatooed MBR Code", 1});
  if (Within(s, kCodeWindow, Text("RECOu"))) return Named(view, {L"Toshiba tatooed MBR Code", 1});
  if (Within(s, kCodeWindow, Text("DATAPLEX"))) return Named(view, {L"Dataplex MBR Code", 1});
  if (Within(s, kCodeWindow, Text(kMakerDomainText))) return Named(view, {L"Dell MBR Code", 1});
  static constexpr std::array<std::uint8_t, 15> kLegit1 = {0xB4, 0x02, 0xB0, 0x01, 0xBB, 0x00, 0x7C, 0xB2,
                                                           0x80, 0x8A, 0x74, 0x01, 0x8B, 0x4C, 0x02};
  if (Within(s, kCodeWindow, B(kLegit1))) return Named(view, {L"Legit1 MBR Code", 1});
  static constexpr std::array<std::uint8_t, 10> kLegit2 = {0x04, 0x38, 0x64, 0x04, 0x74, 0x0D, 0x38, 0x44, 0x04, 0x74};
  if (Within(s, 512, B(kLegit2))) return Named(view, {L"Legit2 MBR Code", 1});
  if (StartsWith(s, {0xE8, 0x12, 0x01, 0xB9, 0xF0, 0x01, 0xBE, 0x10, 0x7C, 0xBF, 0x10, 0x06})) {
    return Named(view, {L"Legit3 MBR Code", 1});
  }
  return false;
}

void WindowsGenerationRule(MbrView& view, Bytes s) {
  static constexpr std::array<std::uint8_t, 2> kXorAx = {0x33, 0xC0}, kMovSs = {0x8E, 0xD0};
  if (!Within(s, 10, B(kXorAx)) || !Within(s, 10, B(kMovSs))) {
    int nops = 0;
    for (std::size_t i = 0; i < kCodeWindow; ++i) nops += s[i] == 0x90 ? 1 : 0;
    // Sixteen or more 0x90 bytes, not necessarily adjacent, give the name. With fewer, the unknown
    // result set by IdentifyBootCode stands.
    if (nops > 15) Named(view, {L"Suspicious NOP-flood MBR Code!", 0});
    return;
  }
  static constexpr std::array<std::uint8_t, 1> kSti = {0xFB};
  static constexpr std::array<std::uint8_t, 5> kSegments = {0x50, 0x07, 0x50, 0x1F, 0xFC};
  static constexpr std::array<std::uint8_t, 3> kXpSource = {0xBE, 0x1B, 0x7C}, kXpTarget = {0xBF, 0x1B, 0x06};
  if (Within(s, 19, B(kSti)) && Within(s, 19, B(kSegments)) && Within(s, 19, B(kXpSource)) &&
      Within(s, 19, B(kXpTarget))) {
    Named(view, {L"Windows XP MBR Code", 1});
    return;
  }
  static constexpr std::array<std::uint8_t, 2> kMovEs = {0x8E, 0xC0}, kMovDs = {0x8E, 0xD8}, kMovSiSp = {0x8B, 0xF4};
  static constexpr std::array<std::uint8_t, 3> kSource = {0xBE, 0x00, 0x7C}, kTarget = {0xBF, 0x00, 0x06};
  // The source address may be loaded as a constant or copied from another register, so either form
  // is accepted; the other three patterns are required.
  bool relocating = Within(s, 17, B(kMovEs)) && Within(s, 17, B(kMovDs)) &&
                    (Within(s, 17, B(kSource)) || Within(s, 17, B(kMovSiSp))) && Within(s, 17, B(kTarget));
  if (!relocating) {
    Named(view, {L"Standard MBR Code", 1});
    return;
  }
  static constexpr std::array<std::uint8_t, 4> kGateOn = {0xB0, 0xD1, 0xE6, 0x64}, kGateDone = {0xB0, 0xFF, 0xE6, 0x64};
  std::ptrdiff_t p1 = FindBounded(s, kCodeWindow, B(kGateOn));
  std::ptrdiff_t p2 = FindBounded(s, kCodeWindow, B(kGateDone));
  if (p1 >= 0 && p2 >= 0) {
    // The newer generation has 0xFA right before the first sequence and 0xFB seven bytes after the
    // start of the second: with p2 at 200, byte 207 is tested. The p1 >= 1 test keeps the index
    // from wrapping below zero.
    bool interrupts_framed = p1 >= 1 && s[static_cast<std::size_t>(p1) - 1] == 0xFA &&
                             static_cast<std::size_t>(p2) + 7 < s.size() && s[static_cast<std::size_t>(p2) + 7] == 0xFB;
    Named(view, interrupts_framed ? Name{L"Windows 7/8 MBR Code", 1} : Name{L"Windows Vista MBR Code", 1});
    return;
  }
  if (s[400] == 'F' && s[401] == 'D' && s[402] == 'S' && s[403] == 'T' && s[404] == 0) {
    Named(view, {L"KIWI Image system MBR Code", 1});
    return;
  }
  Named(view, {L"Windows Vista/7/8 MBR Code", 1});
}

}  // namespace

std::ptrdiff_t FindBounded(Bytes data, std::size_t window, Bytes pattern) {
  for (std::size_t i = 0; i < window && i < data.size(); ++i) {
    if (MatchesAt(data, i, window, pattern)) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// A first pattern with no second in reach does not end the search; later occurrences are tried
// too.
bool FindPairWithin(Bytes data, Bytes first, Bytes second, std::size_t distance) {
  for (std::size_t i = 0; i < kCodeWindow && i < data.size(); ++i) {
    if (!MatchesAt(data, i, kCodeWindow, first)) continue;
    for (std::size_t j = i; j <= i + distance && j < kCodeWindow; ++j) {
      if (MatchesAt(data, j, kCodeWindow, second)) return true;
    }
  }
  return false;
}

void IdentifyBootCode(MbrView& view) {
  // The defaults must be set before the rules run, because the last rule can return without naming
  // anything.
  view.code_name = L"MBR Code unknown";
  view.verdict = -1;
  Bytes sector(view.sector.data(), view.sector.size());
  if (RotatedBlockRule(view, sector)) return;
  if (KnownThreatRule(view, sector)) return;
  if (KnownLoaderRule(view, sector)) return;
  WindowsGenerationRule(view, sector);
}

void ApplyHiddenPartitionRule(MbrView& view) {
  for (const PartitionEntry& entry : view.partitions) {
    if (!entry.active || !entry.hidden) continue;
    if (!equal_ignoring_case(entry.type_name, L"NTFS")) continue;
    // Size in millions of bytes, computed in floating point so the product cannot wrap as an
    // integer. With 512-byte sectors, 29296 sectors give 14.999552 and pass, while 29297 give
    // 15.000064 and are skipped.
    double millions = static_cast<double>(entry.sector_count) / 1000000.0 * view.bytes_per_sector;
    if (millions >= 15.0) continue;
    view.code_name += L" [possible maxSST in " + std::to_wstring(entry.index) + L"!]";
    view.suspicious_partition = entry.index;
    // Replaces even a recognised loader's verdict of 1, while its name stays in front of the added
    // text. The first matching partition ends the scan.
    view.verdict = 0;
    return;
  }
}
