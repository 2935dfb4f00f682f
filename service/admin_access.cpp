/*
 * Extracts the admin key from a request header or a key file and compares keys without stopping at
 * the first difference.
 */
#include "service/admin_access.h"

#include "service/ascii_text.h"

bool keys_match(std::string_view given, std::string_view expected) {
  if (expected.empty()) return false;
  // Every byte of the expected key is compared, whatever `given` holds; its length only sets one bit.
  unsigned difference = given.size() == expected.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Past the end of the given key a zero stands in; the length bit already rules out a match.
    unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= a ^ static_cast<unsigned char>(expected[i]);
  }
  return difference == 0;
}

std::string bearer_key_of(std::string_view authorization) {
  constexpr std::string_view kScheme = "bearer ";
  if (!ascii_starts_with_no_case(authorization, kScheme)) return std::string();
  return std::string(trim_blanks(authorization.substr(kScheme.size())));
}

std::string admin_key_from_file_text(std::string_view text) {
  // Without a line end, find_first_of gives npos and substr takes the whole text.
  return std::string(trim_blanks(text.substr(0, text.find_first_of("\r\n"))));
}
