/*
 * Compares and trims byte text without using the locale, so results do not vary with the system's
 * settings.
 */
#include "service/ascii_text.h"

namespace {

// Only A to Z change, 'Q' to 'q' for example; bytes of UTF-8 sequences stay as they are.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool ascii_equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool ascii_starts_with_no_case(std::string_view text, std::string_view part) {
  return text.size() >= part.size() && ascii_equal_no_case(text.substr(0, part.size()), part);
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // Still a view into the caller's text, which must outlive it; text of blanks alone ends up
  // empty.
  return text;
}
