// The feedback form's decoding over any bytes: no fault, and what it gives is valid UTF-8 that
// the JSON writer passes through unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "service/form_decode.h"
#include "service/text_escape.h"

namespace {

// A JSON string of valid UTF-8 without quotes, backslashes or controls is the text in quotes.
void check_utf8(const std::string& text) {
  std::string plain;
  for (char c : text) {
    if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) plain += c;
  }
  if (json_string(plain) != "\"" + plain + "\"") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  std::vector<FormField> fields;
  if (decode_form(body, fields)) {
    if (fields.empty()) std::abort();
    std::size_t decoded = 0;
    for (const FormField& field : fields) {
      check_utf8(field.value);
      check_utf8(field.name);
      decoded += field.value.size();
    }
    // A byte of body gives at most two bytes of UTF-8 (a raw Latin-1 byte); a reference less.
    if (decoded > 2 * size) std::abort();
  } else if (!fields.empty()) {
    std::abort();
  }
  std::string value;
  if (decode_form_value(body, value)) check_utf8(value);
  check_utf8(decode_character_references(body));
  return 0;
}
