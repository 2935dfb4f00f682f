/*
 * Builds the request bodies and addresses for the online service and checks its version reply,
 * working on strings only. A feedback value passes through FoldAccents, is read code point by code
 * point and leaves FormField as ASCII, which PostFeedback then narrows to bytes. UploadBody skips
 * that encoding: it puts the file's bytes between multipart headers unchanged and narrows only the
 * path and the e-mail.
 */
#include "report/online_services.h"

#include <cstdint>

namespace {

// The set leaves out "-", "_" and ".", so those are percent-encoded: "_" becomes "%5f".
bool KeptAsIs(std::uint32_t c) {
  if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) return true;
  switch (c) {
    case L'~': case L'!': case L'*': case L'(': case L')': case L'\'': return true;
    default: return false;
  }
}

// Expects a value up to 0xFF, since higher bits are masked away; FormField tests for that before
// calling.
void AppendPercent(std::wstring& out, std::uint32_t byte) {
  static constexpr wchar_t kHex[] = L"0123456789abcdef";
  out += L'%';
  out += kHex[(byte >> 4) & 0xF];
  out += kHex[byte & 0xF];
}

// "&#NNNN;" with its three punctuation characters encoded.
void AppendCharacterReference(std::wstring& out, std::uint32_t code) {
  out += L"%26%23";
  out += std::to_wstring(code);
  out += L"%3b";
}

// The next character of a wide text as a code point: a surrogate pair is one, a lone surrogate or
// anything past U+10FFFF is U+FFFD. Moves `i` past what it read.
std::uint32_t NextCodePoint(std::wstring_view text, std::size_t& i) {
  std::uint32_t c = static_cast<std::uint32_t>(text[i++]);
  if (c >= 0xD800 && c <= 0xDBFF && i < text.size()) {
    std::uint32_t low = static_cast<std::uint32_t>(text[i]);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++i;
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. When the
      // second unit is no low surrogate it is not consumed and is read as a character of its own
      // next time.
      return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0xFFFD;
  return c;
}

// One byte per character for the multipart's header texts: "?" where a character has no byte.
void AppendNarrow(std::string& out, std::wstring_view text) {
  for (wchar_t c : text) {
    std::uint32_t code = static_cast<std::uint32_t>(c);
    out += code <= 0xFF ? static_cast<char>(code) : '?';
  }
}

// The boundary named in kUploadContentType with two more dashes in front, as multipart requires;
// the two must change together.
constexpr std::string_view kDelimiter = "-----------------------------7d82751e2bc0858";

}  // namespace

std::wstring ServiceEndpoint(std::wstring_view base, std::wstring_view path) {
  std::wstring url(base);
  while (!url.empty() && url.back() == L'/') url.pop_back();
  // An empty path adds no slash, so the result is then the base without its trailing ones.
  if (!path.empty() && path.front() != L'/') url += L'/';
  url += path;
  return url;
}

std::wstring FoldAccents(std::wstring_view value) {
  std::wstring out;
  out.reserve(value.size());
  for (wchar_t c : value) {
    switch (c) {
      case L'\u00e9': case L'\u00e8': case L'\u00ea': case L'\u00eb': out += L'e'; break;
      case L'\u00e0': out += L'a'; break;
      case L'\u00ee': case L'\u00ef': out += L'i'; break;
      case L'\u00fb': case L'\u00fc': out += L'u'; break;
      case L'\u00f4': out += L'o'; break;
      default: out += c; break;
    }
  }
  return out;
}

std::wstring FormField(std::wstring_view key, std::wstring_view value) {
  std::wstring folded = FoldAccents(value);
  // The key is copied unencoded, so the "&" and "=" that PostFeedback puts in it stay separators,
  // while an "&" inside a value becomes "%26".
  std::wstring out(key);
  out.reserve(key.size() + folded.size() * 3);
  for (std::size_t i = 0; i < folded.size();) {
    std::uint32_t c = NextCodePoint(folded, i);
    if (KeptAsIs(c)) {
      out += static_cast<wchar_t>(c);
    } else if (c <= 0xFF) {
      AppendPercent(out, c);
    } else {
      AppendCharacterReference(out, c);
    }
  }
  return out;
}

std::string PostFeedback(const FeedbackFields& fields) {
  const std::wstring body = FormField(L"text=", fields.text) + FormField(L"&OS=", fields.os) +
                            FormField(L"&BITS=", fields.bits) + FormField(L"&LANG=", fields.language) +
                            FormField(L"&VER=", fields.version) + FormField(L"&INFECTION=", fields.infection) +
                            FormField(L"&IMPORTANT=", fields.important);
  // Every character of an encoded field is ASCII.
  std::string bytes;
  AppendNarrow(bytes, body);
  return bytes;
}

std::string UploadBody(std::wstring_view path, std::string_view file_bytes, std::wstring_view email) {
  std::string body;
  // 140 is one 44-byte delimiter plus 96 bytes of header text; 172 is two delimiters plus 84
  // bytes. Adjust both numbers when the fixed texts change.
  body.reserve(140 + path.size() + file_bytes.size() + 172 + email.size());
  body += kDelimiter;
  body += "\r\nContent-Disposition: form-data; name=\"uploadedfile\"; filename=\"";
  AppendNarrow(body, path);
  body += "\"\r\nContent-Type: text/plain\r\n\r\n";
  body += file_bytes;
  body += "\r\n";
  body += kDelimiter;
  body += "\r\nContent-Disposition: form-data; name=\"email\"\r\nContent-Type: text/plain\r\n\r\n";
  AppendNarrow(body, email);
  body += "\r\n";
  body += kDelimiter;
  body += "--\r\n";
  return body;
}

bool ReadVersionReply(std::string_view received, std::size_t capacity, std::string& version) {
  // With a capacity of 16, 15 bytes are accepted and 16 are refused as possibly cut. A lone "$" is
  // accepted and gives an empty version.
  if (received.empty() || received.size() >= capacity || received.front() != '$') return false;
  version.assign(received.substr(1));
  return true;
}
