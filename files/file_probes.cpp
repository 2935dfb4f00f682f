/*
 * Decides which names a folder listing keeps and cuts a text file's bytes into lines, with no
 * Win32 call and no state kept between calls. SplitTextLines decodes and hands the result to
 * SplitLines; KeepListedEntry settles name and type before trying the substring filter.
 */
#include "files/file_probes.h"

#include <cwctype>

#include "db/signature_db.h"

namespace {

wchar_t Fold(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c))); }

std::wstring DecodeText(std::string_view bytes) {
  // Dropped before decoding, so the round trip below compares the text alone.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::wstring text = from_utf8(bytes.data(), bytes.size());
  // Valid UTF-8 survives the round trip unchanged; anything else is 8-bit text.
  if (to_utf8(text) == bytes) return text;
  text.clear();
  text.reserve(bytes.size());
  // Widened through unsigned char: where char is signed, byte 0xE9 would otherwise become 0xFFE9
  // in a 16-bit wchar_t.
  for (char c : bytes) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool NameContainsNoCase(std::wstring_view name, std::wstring_view filter) {
  if (filter.empty()) return true;
  if (filter.size() > name.size()) return false;
  for (std::size_t start = 0; start + filter.size() <= name.size(); ++start) {
    std::size_t i = 0;
    while (i < filter.size() && Fold(name[start + i]) == Fold(filter[i])) ++i;
    if (i == filter.size()) return true;
  }
  return false;
}

bool KeepListedEntry(std::wstring_view name, bool is_directory, bool want_folders, std::wstring_view filter) {
  if (name == L"." || name == L"..") return false;
  if (is_directory != want_folders) return false;
  return NameContainsNoCase(name, filter);
}

std::vector<std::wstring> SplitTextLines(std::string_view bytes) { return SplitLines(DecodeText(bytes)); }

std::vector<std::wstring> SplitLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    // Only a line feed makes the carriage return part of the line ending: a final "a\r" keeps it.
    if (end < text.size() && !line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(std::move(line));
    // After a closing line feed this equals the text's size, so "a\n" gives one line.
    start = end + 1;
  }
  return lines;
}
