/*
 * Rewrites a full path into the extended form only when the ordinary one would miss the file.
 * ExtendedLengthPath unifies the slashes, picks a prefix for a drive or a share and has Components
 * split what follows. The first component that the two forms would read differently ends the work
 * with the ordinary text. A path that gets past this check is then judged by its length and by
 * IsReservedDeviceName.
 */
#include "platform/extended_path.h"

#include <vector>

#include "platform/text.h"

namespace {

constexpr std::size_t kOrdinaryPathLimit = 260;  // MAX_PATH, terminator included

bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The parts are views into the caller's text, which must outlive them. The loop runs while start
// equals the size too, so "a\" gives "a" and an empty last part.
std::vector<std::wstring_view> Components(std::wstring_view path) {
  std::vector<std::wstring_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(L'\\', start);
    if (end == std::wstring_view::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool IsReservedDeviceName(std::wstring_view component) {
  // The platform ignores what follows the first dot and trailing blanks before it.
  std::wstring_view stem = component.substr(0, component.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
  if (stem.size() == 3) {
    for (const wchar_t* name : {L"CON", L"PRN", L"AUX", L"NUL"}) {
      if (equal_ignoring_case(stem, name)) return true;
    }
    return false;
  }
  // Exactly one digit counts: "COM10" has five characters and stays an ordinary name.
  if (stem.size() == 4 && stem[3] >= L'1' && stem[3] <= L'9') {
    return equal_ignoring_case(stem.substr(0, 3), L"COM") || equal_ignoring_case(stem.substr(0, 3), L"LPT");
  }
  return false;
}

std::wstring ExtendedLengthPath(std::wstring_view path) {
  std::wstring text(path);
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  if (text.rfind(L"\\\\?\\", 0) == 0 || text.rfind(L"\\??\\", 0) == 0 || text.rfind(L"\\\\.\\", 0) == 0) return text;

  std::wstring prefix;
  std::wstring_view rest;
  if (text.size() >= 3 && IsLetter(text[0]) && text[1] == L':' && text[2] == L'\\') {
    prefix = L"\\\\?\\";
    rest = std::wstring_view(text).substr(3);
  } else if (text.size() > 2 && text[0] == L'\\' && text[1] == L'\\') {
    prefix = L"\\\\?\\UNC\\";
    rest = std::wstring_view(text).substr(2);
  } else {
    return text;
  }

  bool reserved = false;
  const std::vector<std::wstring_view> parts = Components(rest);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::wstring_view part = parts[i];
    const bool last = i + 1 == parts.size();
    // An empty last component is a trailing backslash; an empty one inside is a doubled one, which
    // the ordinary form folds and the extended form would not.
    if (part.empty()) {
      if (last) continue;
      return text;
    }
    if (part == L"." || part == L"..") return text;
    if (part.back() == L'.' || part.back() == L' ') return text;
    reserved = reserved || IsReservedDeviceName(part);
  }
  // The size leaves out the terminator, so 259 characters still fit the limit and 260 do not.
  if (!reserved && text.size() < kOrdinaryPathLimit) return text;
  // Only the share prefix is longer than four characters. It replaces the two leading backslashes,
  // while a drive path keeps its "C:\", which rest lacks.
  if (prefix.size() > 4) return prefix + std::wstring(rest);
  return prefix + text;
}
