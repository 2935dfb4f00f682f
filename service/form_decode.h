#pragma once
// The feedback form's body (application/x-www-form-urlencoded) decoded into UTF-8 fields.
//
// The program encodes each character up to U+00FF as "%hh" of its code (Latin-1) and each
// character above as the numeric reference "&#NNNN;", itself percent-encoded ("%26%231046%3b" is
// U+0416). Decoding is the reverse, in two steps: "%hh" (and "+" for a space, which the program
// never sends) gives the character U+00hh, a raw byte stands for itself the same way; then in that
// text "&#NNNN;" and "&#xHHHH;" give their character, and two references to a high and a low
// surrogate the one character they make in UTF-16. A reference that names no character (zero, a
// lone surrogate, above U+10FFFF, no digits or no ";") stays as the literal text it was.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct FormField {
  std::string name;   // decoded like a value, without the reference step
  std::string value;  // UTF-8
};

// One field of a body as it was sent, still encoded: views into the body.
struct EncodedField {
  std::string_view name;
  std::string_view value;
};

// The fields of `body` in their order, not decoded, so that a caller can weigh each one before
// spending the work of decoding it. False (the output untouched) when the body is empty, or a
// field has no "=". Empty pieces between two "&" are skipped.
bool split_form(std::string_view body, std::vector<EncodedField>& fields);

// A field's name decoded ("%hh" and "+" undone, each byte one Latin-1 character) as UTF-8, or
// false for a broken "%".
bool decode_form_name(std::string_view encoded, std::string& name);

// The fields of `body` in their order. False (the output untouched) when the body is malformed:
// empty, a field without "=", or a "%" not followed by two hexadecimal digits. Empty pieces between
// two "&" are skipped. "text=a%20b&OS=%c9" -> {"text", "a b"}, {"OS", "\xC3\x89"} (É).
bool decode_form(std::string_view body, std::vector<FormField>& fields);

// One percent-decoded piece as UTF-8 with the references applied, or false for a broken "%".
bool decode_form_value(std::string_view encoded, std::string& value);

// Replaces the numeric character references of `latin1` (one character per byte, U+0000 to
// U+00FF) and returns the text as UTF-8. "&#1046;" -> "Ж"; "&#55357;&#56832;" -> U+1F600;
// "&#55296;" (a lone surrogate) stays as is.
std::string decode_character_references(std::string_view latin1);
