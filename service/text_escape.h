#pragma once
// Texts from reports and uploads as JSON strings and HTML text. Both read the stored bytes as
// UTF-8 strictly and write U+FFFD for a byte sequence that is not (overlong forms and encoded
// surrogates included), so what they write is valid UTF-8 whatever the store holds.
#include <string>
#include <string_view>

// A JSON string with its quotes: '"', '\' and every character below U+0020 escaped, the controls
// as \u00XX. "a\"b\n" -> "\"a\\\"b\\u000a\"".
std::string json_string(std::string_view utf8);

// Text safe between HTML tags and inside a quoted attribute: & < > " ' as entities.
std::string html_escape(std::string_view utf8);

// The first `max_chars` characters of `utf8`, with "..." appended when there were more.
std::string utf8_excerpt(std::string_view utf8, std::size_t max_chars);
