
/*
 * Converts between wide text and UTF-8, compares text without regard to case, and cuts text into
 * lines and paths into parts. The case-insensitive helpers all go through fold_case, so they agree
 * on which characters match. SplitTextLines decodes with decode_text_bytes before cutting, and
 * that function uses the two UTF-8 converters together to tell UTF-8 from 8-bit text.
 */
#include <cwctype>

#include "platform/text.h"

// The lead byte carries the sequence length and the top bits, and each later byte six more: U+20AC
// becomes E2 82 AC. Surrogates are not filtered here; to_utf8 replaces them before calling.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

namespace {

void AppendWide(std::wstring& out, std::uint32_t code) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (code >= 0x10000) {
      // Splits the 20 bits above 0x10000 into two halves: U+1F600 leaves 0xF600, giving D83D and
      // DE00.
      code -= 0x10000;
      out += static_cast<wchar_t>(0xD800 | (code >> 10));
      out += static_cast<wchar_t>(0xDC00 | (code & 0x3FF));
      return;
    }
  }
  out += static_cast<wchar_t>(code);
}

}  // namespace

std::string to_utf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t code = static_cast<std::uint32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size()) {
        std::uint32_t low = static_cast<std::uint16_t>(text[i + 1]);
        if (low >= 0xDC00 && low < 0xE000) {
          // Joins a pair again: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
          // extra step of `i` keeps the low half from being read twice.
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
    }
    // A surrogate left unpaired has no UTF-8 form: its three bytes would make the text invalid.
    if (code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) code = 0xFFFD;
    AppendUtf8(out, code);
  }
  return out;
}

std::wstring from_utf8(const char* text, std::size_t size) {
  std::wstring out;
  out.reserve(size);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < size) {
    unsigned char lead = bytes[i];
    // Stays U+FFFD for a byte that cannot start a sequence, such as a stray 0x80; only that byte
    // is consumed.
    std::uint32_t code = 0xFFFD;
    std::size_t extra = 0;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1F;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F;
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07;
      extra = 3;
    }
    ++i;
    if (extra > 0) {
      if (i + extra > size) {
        code = 0xFFFD;
        i = size;
      } else {
        for (std::size_t k = 0; k < extra; ++k) {
          unsigned char next = bytes[i + k];
          if ((next & 0xC0) != 0x80) {
            code = 0xFFFD;
            // The offending byte is not consumed and is read next as a lead byte: E2 82 41 gives
            // U+FFFD followed by "A".
            extra = k;
            break;
          }
          code = (code << 6) | (next & 0x3F);
        }
        i += extra;
      }
    }
    AppendWide(out, code);
  }
  return out;
}

// Follows the C runtime's current locale and maps one character to one, so folding does not change
// a text's length.
wchar_t fold_case(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c))); }

bool starts_with_ignoring_case(std::wstring_view text, std::wstring_view part) {
  return text.size() >= part.size() && equal_ignoring_case(text.substr(0, part.size()), part);
}

bool ends_with_ignoring_case(std::wstring_view text, std::wstring_view part) {
  // The size test must come first: with a longer `part` the unsigned subtraction would wrap and
  // substr would throw.
  return text.size() >= part.size() && equal_ignoring_case(text.substr(text.size() - part.size()), part);
}

bool equal_ignoring_case(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_case(a[i]) != fold_case(b[i])) return false;
  }
  return true;
}

std::wstring to_lower(std::wstring text) {
  for (wchar_t& c : text) c = fold_case(c);
  return text;
}

bool NameContainsNoCase(std::wstring_view name, std::wstring_view filter) {
  if (filter.empty()) return true;
  if (filter.size() > name.size()) return false;
  // The bound keeps `start + i` inside `name` for the whole filter; "MyTemp.exe" with "temp"
  // matches at start 2.
  for (std::size_t start = 0; start + filter.size() <= name.size(); ++start) {
    std::size_t i = 0;
    while (i < filter.size() && fold_case(name[start + i]) == fold_case(filter[i])) ++i;
    if (i == filter.size()) return true;
  }
  return false;
}

std::wstring decode_text_bytes(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::wstring text = from_utf8(bytes.data(), bytes.size());
  // Valid UTF-8 survives the round trip unchanged; anything else is 8-bit text.
  if (to_utf8(text) == bytes) return text;
  text.clear();
  text.reserve(bytes.size());
  for (char c : bytes) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::wstring> SplitTextLines(std::string_view bytes) { return SplitLines(decode_text_bytes(bytes)); }

std::vector<std::wstring> SplitLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    // Only a carriage return before a line feed is dropped; one at the end of an unterminated last
    // line stays.
    if (end < text.size() && !line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(std::move(line));
    // Steps past the line feed, so "a\n" ends the loop with one line and no empty line after it.
    start = end + 1;
  }
  return lines;
}

std::wstring folder_of(const std::wstring& path) {
  std::size_t last = path.find_last_of(L"\\/");
  // The separator goes even at a drive root: "C:\b.exe" gives "C:".
  return last == std::wstring::npos ? path : path.substr(0, last);
}

std::wstring file_name_of(std::wstring_view path) {
  std::size_t last = path.find_last_of(L"\\/");
  // A path ending in a separator gives an empty name.
  return std::wstring(last == std::wstring_view::npos ? path : path.substr(last + 1));
}
