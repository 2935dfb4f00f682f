#include "app/worker_text.h"

std::optional<std::wstring> PreviousRunPath(std::wstring_view line) {
  std::size_t p = line.find(L"->");
  if (p == std::wstring_view::npos || line.size() < 3 || p >= line.size() - 3) return std::nullopt;
  return std::wstring(line.substr(p + 3));
}

std::wstring ToCrLf(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out.push_back(L'\r');
    out.push_back(text[i]);
  }
  return out;
}

std::wstring StatusLine(const std::wstring& text, const wchar_t* ending) { return L"\n\t" + text + ending; }
