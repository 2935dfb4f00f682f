#pragma once
// The decisions about a HOSTS file that need no system: which lines the HOSTS tab shows, and what a
// reset keeps. Both take the file as read, so the host build can test and fuzz them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The one line a reset leaves besides the comments.
inline constexpr const char* kHostsDefaultLine = "127.0.0.1\tlocalhost";
// How many active lines the HOSTS tab shows; more are cut with "[...]".
inline constexpr std::size_t kHostsShownLines = 20;

// A line that names no host mapping: empty or only blanks (space, tab, CR), or a comment, whose
// first non-blank character is "#" (the resolver reads an indented "#" as a comment as well).
// "  # x" and " \t" are inactive, "127.0.0.1 a # b" is active.
bool IsInactiveHostsLine(std::wstring_view line);

// The HOSTS tab's text: the first 20 active lines of `lines`, each followed by "\n", then "[...]\n"
// when a 21st exists. Empty when there is no active line.
std::wstring HostsShownText(const std::vector<std::wstring>& lines);

// The file a reset writes, from the bytes of the current file: every comment line as it was (its
// bytes kept, whatever their encoding; a carriage return before its line feed dropped) followed by
// "\n", then "127.0.0.1\tlocalhost" with no line feed after it. A leading UTF-8 byte-order mark is
// kept in front. "a\r\n# b\r\n#c" -> "# b\n#c\n127.0.0.1\tlocalhost".
std::string HostsResetContent(std::string_view bytes);

// "\n" -> "\r\n", as Windows text files end their lines; a "\r\n" already there stays as it is.
std::string WithCrLf(std::string_view text);
