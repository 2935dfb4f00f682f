#pragma once
// Small text rules of the worker threads, kept apart from Win32 so they are checked on any host.
#include <optional>
#include <string>
#include <string_view>

// The path a quarantine-log line records: the text three characters after "->", when "->" is
// found at p < length - 3. "[x.vir] -> C:\a.exe" -> "C:\a.exe"; no "->", or nothing after it: none.
std::optional<std::wstring> PreviousRunPath(std::wstring_view line);

// Line feeds as carriage-return/line-feed pairs (an edit control shows nothing else as a break);
// pairs already present stay as they are.
std::wstring ToCrLf(std::wstring_view text);

// A status line: "\n\t" + text + ending ("..." for work in progress, "!" for a result).
std::wstring StatusLine(const std::wstring& text, const wchar_t* ending = L"...");
