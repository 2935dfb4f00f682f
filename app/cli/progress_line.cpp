/*
 * Reduces status texts to a short section name and formats it with a bounded percentage.
 */
#include "app/cli/progress_line.h"

#include <cwchar>

std::wstring ProgressSection(const std::wstring& status) {
  const wchar_t* const kBlanks = L"\r\n\t ";
  std::size_t first = status.find_first_not_of(kBlanks);
  if (first == std::wstring::npos) return L"";
  std::wstring text = status.substr(first);
  // Each mark cuts what the one before left, so the text ends at the earliest mark whatever their
  // order; blanks before it are trimmed afterwards.
  for (const wchar_t* end : {L"...", L" -> ", L"->", L"!"}) {
    std::size_t at = text.find(end);
    if (at != std::wstring::npos) text.resize(at);
  }
  std::size_t last = text.find_last_not_of(kBlanks);
  text.resize(last == std::wstring::npos ? 0 : last + 1);
  return text;
}

std::uint32_t ProgressPercent(std::uint32_t done, std::uint32_t total) {
  if (total == 0) return 0;
  // Widened first: 50,000,000 steps times 100 would overflow 32 bits.
  std::uint64_t percent = (std::uint64_t{done} * 100) / total;
  return percent > 100 ? 100 : static_cast<std::uint32_t>(percent);
}

std::wstring ProgressLine(std::uint32_t percent, const std::wstring& section) {
  wchar_t head[16] = {};
  // Padding to three digits keeps sections aligned: "[  7%]" is as wide as "[100%]".
  std::swprintf(head, 16, L"[%3u%%]", static_cast<unsigned>(percent > 100 ? 100 : percent));
  return section.empty() ? std::wstring(head) : std::wstring(head) + L" " + section;
}
