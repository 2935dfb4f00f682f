/*
 * Converts the pending rename list between raw bytes and source/target pairs, and takes the
 * deletions of one path out of it. A caller parses the bytes, edits the pairs and formats them
 * again; pairs that are not removed keep their order and their text, prefixes included. Prefixes
 * are stripped only on temporary copies used for comparing.
 */
#include "files/pending_renames.h"

#include <algorithm>
#include <string_view>

#include "platform/text.h"

namespace {

// The path without its "\??\" or "\\?\" prefix (and "UNC\" back to "\\").
std::wstring PlainPath(std::wstring_view path) {
  for (std::wstring_view prefix : {std::wstring_view(L"\\??\\"), std::wstring_view(L"\\\\?\\")}) {
    if (path.substr(0, prefix.size()) == prefix) {
      path.remove_prefix(prefix.size());
      if (path.size() >= 4 && equal_ignoring_case(path.substr(0, 4), L"UNC\\")) {
        return L"\\\\" + std::wstring(path.substr(4));
      }
      return std::wstring(path);
    }
  }
  return std::wstring(path);
}

}  // namespace

std::vector<PendingRename> ParsePendingRenames(const std::vector<std::uint8_t>& bytes) {
  std::vector<wchar_t> units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  std::vector<PendingRename> pairs;
  std::size_t at = 0;
  // Takes the text up to the next NUL and moves past it. Text without a closing NUL is refused,
  // which is how a list cut inside a pair loses that pair.
  auto next = [&](std::wstring& text) {
    const auto end = std::find(units.begin() + static_cast<std::ptrdiff_t>(at), units.end(), L'\0');
    if (end == units.end()) return false;
    text.assign(units.begin() + static_cast<std::ptrdiff_t>(at), end);
    at = static_cast<std::size_t>(end - units.begin()) + 1;
    return true;
  };
  for (;;) {
    // Only an empty source stops the loop. An empty target is a normal value, so stopping at the
    // first empty string would lose every pair after a deletion.
    PendingRename pair;
    // An empty source is the list's end.
    if (!next(pair.source) || pair.source.empty() || !next(pair.target)) break;
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

std::vector<std::uint8_t> FormatPendingRenames(const std::vector<PendingRename>& pairs) {
  std::vector<std::uint8_t> bytes;
  auto put = [&](const std::wstring& text) {
    for (wchar_t c : text) {
      // Writes the low 16 bits of each character, low byte first, whatever the width of wchar_t.
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(c) & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>((static_cast<std::uint32_t>(c) >> 8) & 0xFF));
    }
    bytes.push_back(0);
    bytes.push_back(0);
  };
  for (const PendingRename& pair : pairs) {
    put(pair.source);
    put(pair.target);
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

std::size_t RemovePendingDeletes(std::vector<PendingRename>& pairs, const std::wstring& path) {
  const std::wstring wanted = PlainPath(path);
  const std::size_t before = pairs.size();
  std::erase_if(pairs, [&](const PendingRename& pair) {
    // The target test comes first, so a move with the same source stays in the list.
    return pair.target.empty() && equal_ignoring_case(PlainPath(pair.source), wanted);
  });
  return before - pairs.size();
}
