/*
 * Tests file names against the wildcard components of a path pattern and cuts such a pattern into
 * a starting folder and the levels below it. SplitPathPattern finds the first wildcard and keeps
 * everything above its component as a literal folder; MatchComponent then judges one name against
 * one component. HasPathWildcard looks for the same wildcards as the split does. The functions
 * work on text alone and share only the token constant.
 */
#include "files/particular_paths.h"

#include <cwctype>

#include "platform/text.h"

namespace {

constexpr std::wstring_view kAnyFolder = L"[ANYFOLDER]";

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsAscii(wchar_t c) { return c < 0x80; }

wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

bool MatchComponent(std::wstring_view name, std::wstring_view component) {
  if (equal_ignoring_case(component, kAnyFolder)) return true;
  for (std::size_t i = 0; i < component.size(); ++i) {
    const wchar_t want = component[i];
    // Tested before the name's length, so "ab?" also matches plain "ab": "?" may stand for nothing
    // at all.
    if (want == L'?') return true;
    if (i >= name.size()) return false;
    const wchar_t have = name[i];
    if (!IsAscii(want) || !IsAscii(have)) return false;
    if (want == L'*') continue;
    if (want == L'#') {
      if (have < L'0' || have > L'9') return false;
      continue;
    }
    if (AsciiLower(want) != AsciiLower(have)) return false;
  }
  return name.size() == component.size();
}

bool HasPathWildcard(std::wstring_view pattern) {
  if (pattern.find_first_of(L"*#?") != std::wstring_view::npos) return true;
  for (std::size_t at = 0; at + kAnyFolder.size() <= pattern.size(); ++at) {
    if (equal_ignoring_case(pattern.substr(at, kAnyFolder.size()), kAnyFolder)) return true;
  }
  return false;
}

PathPatternParts SplitPathPattern(const std::wstring& pattern) {
  // The first wildcard: a wildcard character, or the start of "[ANYFOLDER]".
  std::size_t first = pattern.find_first_of(L"*#?");
  // When no wildcard character was found, first is npos and the whole pattern is searched for the
  // token; a token found earlier lowers first, which also ends the loop.
  for (std::size_t at = 0; at + kAnyFolder.size() <= pattern.size() && at < first; ++at) {
    if (equal_ignoring_case(std::wstring_view(pattern).substr(at, kAnyFolder.size()), kAnyFolder)) first = at;
  }
  PathPatternParts parts;
  if (first == std::wstring::npos) {
    parts.base = pattern;
    return parts;
  }
  // For "C:\Users\*\x#.tmp" the first wildcard is at 9 and the cut at 8, giving base "C:\Users"
  // and components "*" and "x#.tmp".
  std::size_t cut = pattern.find_last_of(L"\\/", first);
  if (cut == std::wstring::npos) return parts;  // no folder to list
  parts.base = pattern.substr(0, cut);
  std::wstring component;
  // Runs one step past the end so that the last component is stored too; doubled or trailing
  // separators add no empty component.
  for (std::size_t i = cut + 1; i <= pattern.size(); ++i) {
    if (i == pattern.size() || IsSeparator(pattern[i])) {
      if (!component.empty()) parts.components.push_back(component);
      component.clear();
    } else {
      component.push_back(pattern[i]);
    }
  }
  return parts;
}
