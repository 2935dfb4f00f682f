#pragma once
// Small text rules of the worker threads, kept apart from Win32 so they are checked on any host.
#include <optional>
#include <string>
#include <string_view>

// The path a well-formed quarantine-log result line records: "[name] -> path", optionally after
// "REBOOT " or "ERROR ", where neither the name nor the path holds a character a file name cannot
// (a control character, or "<" of an escaped line break) and the path is absolute ("X:\..." or
// "\\server\..."). "[x.vir] -> C:\a.exe" -> "C:\a.exe"; any other line (a header, a relative
// path, a piece of a path broken over lines): none.
std::optional<std::wstring> PreviousRunPath(std::wstring_view line);

// Line feeds as carriage-return/line-feed pairs (an edit control shows nothing else as a break);
// pairs already present stay as they are.
std::wstring ToCrLf(std::wstring_view text);

// A status line: "\n\t" + text + ending ("..." for work in progress, "!" for a result).
std::wstring StatusLine(const std::wstring& text, const wchar_t* ending = L"...");
