#include "service/form_decode.h"

#include <cstdint>

#include "platform/text.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%hh" and "+" undone: one byte per character, each byte the code of a Latin-1 character.
bool percent_decode(std::string_view encoded, std::string& latin1) {
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      if (encoded.size() - i < 3) return false;
      int high = hex_value(encoded[i + 1]);
      int low = hex_value(encoded[i + 2]);
      if (high < 0 || low < 0) return false;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c;
    }
  }
  latin1 = std::move(out);
  return true;
}

// The reference that starts at `at` ("&#"), its code and its length; false when it has none or it
// is zero or above U+10FFFF. A surrogate code is given: the caller pairs it or keeps it as text.
bool reference_at(std::string_view text, std::size_t at, std::uint32_t& code, std::size_t& length) {
  std::size_t i = at + 2;
  int base = 10;
  if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  }
  std::uint32_t value = 0;
  bool too_big = false;
  std::size_t digits = 0;
  for (; i < text.size(); ++i) {
    int digit = hex_value(text[i]);
    if (digit < 0 || digit >= base) break;
    ++digits;
    if (!too_big) {
      value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
      too_big = value > 0x10FFFF;
    }
  }
  if (digits == 0 || i >= text.size() || text[i] != ';') return false;
  if (too_big || value == 0) return false;
  code = value;
  length = i + 1 - at;
  return true;
}

bool is_reference_start(std::string_view text, std::size_t at) {
  return at + 1 < text.size() && text[at] == '&' && text[at + 1] == '#';
}

}  // namespace

std::string decode_character_references(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size() + latin1.size() / 4);
  std::size_t i = 0;
  while (i < latin1.size()) {
    std::uint32_t code = 0;
    std::size_t length = 0;
    if (is_reference_start(latin1, i) && reference_at(latin1, i, code, length)) {
      if (code < 0xD800 || code >= 0xE000) {
        AppendUtf8(out, code);
        i += length;
        continue;
      }
      // A UTF-16 sender may write a character above U+FFFF as its two surrogates, one reference each.
      std::uint32_t low = 0;
      std::size_t low_length = 0;
      if (code < 0xDC00 && is_reference_start(latin1, i + length) &&
          reference_at(latin1, i + length, low, low_length) && low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
        i += length + low_length;
        continue;
      }
    }
    AppendUtf8(out, static_cast<unsigned char>(latin1[i]));
    ++i;
  }
  return out;
}

bool decode_form_value(std::string_view encoded, std::string& value) {
  std::string latin1;
  if (!percent_decode(encoded, latin1)) return false;
  value = decode_character_references(latin1);
  return true;
}

bool split_form(std::string_view body, std::vector<EncodedField>& fields) {
  std::vector<EncodedField> out;
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view piece = body.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) return false;
    out.push_back({piece.substr(0, equals), piece.substr(equals + 1)});
  }
  if (out.empty()) return false;
  fields = std::move(out);
  return true;
}

bool decode_form_name(std::string_view encoded, std::string& name) {
  std::string latin1;
  if (!percent_decode(encoded, latin1)) return false;
  // Names are ASCII in every form we take; a byte above 127 is still one Latin-1 character.
  std::string out;
  for (char c : latin1) AppendUtf8(out, static_cast<unsigned char>(c));
  name = std::move(out);
  return true;
}

bool decode_form(std::string_view body, std::vector<FormField>& fields) {
  std::vector<EncodedField> encoded;
  if (!split_form(body, encoded)) return false;
  std::vector<FormField> out;
  for (const EncodedField& piece : encoded) {
    FormField field;
    if (!decode_form_name(piece.name, field.name) || !decode_form_value(piece.value, field.value)) return false;
    out.push_back(std::move(field));
  }
  fields = std::move(out);
  return true;
}
