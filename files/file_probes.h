#pragma once
// The decisions of the file probes that need no Win32: which listed entries to keep, and how a
// text file's bytes become lines.
#include <string>
#include <string_view>
#include <vector>

// True when `filter` is empty or `name` contains it, letter case ignored (a substring test, not a
// wildcard match): "temp" is in "MyTemp.exe" and in "TEMP1".
bool NameContainsNoCase(std::wstring_view name, std::wstring_view filter);

// Whether a listed entry belongs in a folder listing: never "." or "..", directories only when
// folders are wanted and files only when they are not, and the name passes the filter above.
bool KeepListedEntry(std::wstring_view name, bool is_directory, bool want_folders, std::wstring_view filter);

// A text file's bytes as lines. The program's own files are UTF-8 (a leading byte-order mark is
// dropped); bytes that are not valid UTF-8 (an ANSI HOSTS file) are taken one character per byte.
// Each line ends at a line feed, which is not kept, nor a carriage return just before it; a last
// line without line feed is kept, an empty text has no lines. "a\r\nb\n\nc" -> "a", "b", "", "c".
std::vector<std::wstring> SplitTextLines(std::string_view bytes);

// The same cut for a text already decoded.
std::vector<std::wstring> SplitLines(const std::wstring& text);
