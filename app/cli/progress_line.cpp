#include "app/cli/progress_line.h"

#include <cwchar>

std::wstring ProgressLine(std::uint32_t done, std::uint32_t total, const std::wstring& status) {
  std::uint32_t percent = total == 0 ? 0 : static_cast<std::uint32_t>((std::uint64_t{done} * 100) / total);
  if (percent > 100) percent = 100;
  std::size_t first = status.find_first_not_of(L"\r\n\t ");
  std::wstring text = first == std::wstring::npos ? std::wstring() : status.substr(first);
  while (!text.empty() && (text.back() == L'.' || text.back() == L'!' || text.back() == L' ' ||
                           text.back() == L'\n' || text.back() == L'\r' || text.back() == L'\t')) {
    text.pop_back();
  }
  wchar_t head[16] = {};
  std::swprintf(head, 16, L"[%3u%%]", static_cast<unsigned>(percent));
  return text.empty() ? std::wstring(head) : std::wstring(head) + L" " + text;
}
