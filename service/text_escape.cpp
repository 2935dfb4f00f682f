/*
 * Decodes text one character at a time to escape it for JSON or HTML, or to cut it short. The
 * three public functions share one loop: next_code gives the character at the current index and
 * its length in bytes, the caller acts on it, and the index moves on by that length. Valid
 * characters that need no escape are copied as their original bytes. A malformed byte counts as
 * one character of length 1, so the loops still move forward and end.
 */
#include "service/text_escape.h"

#include <cstdint>

#include "platform/text.h"

namespace {

// The character at `at` and its length; U+FFFD with length 1 for a byte that starts no valid
// sequence.
std::uint32_t next_code(std::string_view text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t extra;
  std::uint32_t code;
  std::uint32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, code = lead & 0x07, minimum = 0x10000;
  } else {
    return 0xFFFD;
  }
  // Needs `extra` bytes after the lead. In a text of 5 bytes with `at` 3 and `extra` 2, 2 <= 2
  // means the sequence is cut short.
  if (text.size() - at <= extra) return 0xFFFD;
  for (std::size_t k = 1; k <= extra; ++k) {
    unsigned char next = byte(at + k);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    code = (code << 6) | (next & 0x3F);
  }
  // C0 AF would decode to 0x2F, below the two-byte minimum 0x80, so it is refused as overlong.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return 0xFFFD;
  // Set only now, so a refusal above leaves 1 and the caller resumes at the very next byte. A
  // genuine U+FFFD has length 3, which is how callers tell it from a malformed byte.
  length = extra + 1;
  return code;
}

}  // namespace

std::string json_string(std::string_view utf8) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::size_t length;
    std::uint32_t code = next_code(utf8, i, length);
    if (code == '"') {
      out += "\\\"";
    } else if (code == '\\') {
      out += "\\\\";
    } else if (code < 0x20) {
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 15];
    } else if (length == 1 && code == 0xFFFD) {
      AppendUtf8(out, code);
    } else {
      out.append(utf8.substr(i, length));
    }
    i += length;
  }
  out += '"';
  return out;
}

std::string html_escape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::size_t length;
    std::uint32_t code = next_code(utf8, i, length);
    switch (code) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        if (length == 1 && code == 0xFFFD) {
          AppendUtf8(out, code);
        } else {
          out.append(utf8.substr(i, length));
        }
    }
    i += length;
  }
  return out;
}

std::string utf8_excerpt(std::string_view utf8, std::size_t max_chars) {
  std::size_t end = 0;
  for (std::size_t chars = 0; end < utf8.size() && chars < max_chars; ++chars) {
    std::size_t length;
    // Only the length matters here: the cut falls between characters, never inside a valid
    // sequence.
    next_code(utf8, end, length);
    end += length;
  }
  if (end == utf8.size()) return std::string(utf8);
  return std::string(utf8.substr(0, end)) + "...";
}
