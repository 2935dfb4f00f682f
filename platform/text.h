#pragma once
// Text helpers every layer uses: UTF-8 <-> UTF-16, the one case-insensitive comparison (the
// Windows file system and registry ignore case), line splitting, and the parts of a path.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Wide <-> UTF-8, the encoding of SQLite's text and of every file the program writes. A lone
// surrogate or an invalid byte sequence becomes U+FFFD.
std::string to_utf8(const std::wstring& text);
std::wstring from_utf8(const char* text, std::size_t size);
// Appends one code point (at most U+10FFFF) as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t code);

// The lower-case form of a character as the comparisons below see it.
wchar_t fold_case(wchar_t c);
// Equality with letter case ignored: "C:\Windows" equals "c:\WINDOWS".
bool equal_ignoring_case(std::wstring_view a, std::wstring_view b);
// Whether `text` starts, or ends, with `part`, letter case ignored.
bool starts_with_ignoring_case(std::wstring_view text, std::wstring_view part);
bool ends_with_ignoring_case(std::wstring_view text, std::wstring_view part);
// The text in lower case.
std::wstring to_lower(std::wstring text);
// True when `filter` is empty or `name` contains it, letter case ignored (a substring test, not a
// wildcard match): "temp" is in "MyTemp.exe" and in "TEMP1".
bool NameContainsNoCase(std::wstring_view name, std::wstring_view filter);

// A text file's bytes as text: UTF-8 (a leading byte-order mark dropped) when they are valid
// UTF-8, else one character per byte (an ANSI HOSTS file).
std::wstring decode_text_bytes(std::string_view bytes);

// A text file's bytes as lines (decoded as above). Each line ends at a line feed, which is not
// kept, nor a carriage return just before it; a last line without line feed is kept, an empty text
// has no lines. "a\r\nb\n\nc" -> "a", "b", "", "c".
std::vector<std::wstring> SplitTextLines(std::string_view bytes);
// The same cut for a text already decoded.
std::vector<std::wstring> SplitLines(const std::wstring& text);

// Everything before the last "/" or "\" (without it); the whole path when there is none.
std::wstring folder_of(const std::wstring& path);
// Everything after the last "/" or "\"; the whole path when there is none. "C:\a\b.exe" -> "b.exe".
std::wstring file_name_of(std::wstring_view path);
