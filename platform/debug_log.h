#pragma once
// The debug log: a plain text trace written only in the run that follows a run which did not end
// cleanly. Every subsystem writes through DebugLog::Write with the small format language below.
#include <cstdarg>
#include <cstdint>
#include <string>

struct DebugLog {
  bool enabled = false;
  std::wstring path;
  std::uint32_t start_tick = 0;

  // Appends one line when enabled; does nothing otherwise. Always returns true: a line that cannot
  // be written is dropped without telling the caller.
  bool Write(const wchar_t* format, ...);
  // Opens the file, writes the time stamp, a tab and the text, closes the file.
  void AppendLine(const std::wstring& text);
};

// The log's own formatter. Conversions: %s wide string, %d %i %u %x 32-bit integers, %b "Yes"/"No"
// from the low byte of a 32-bit slot, %f double. "%%" prints nothing, a width such as "%02x" is not
// interpreted (its digits are printed, the letter still converts) and a lone trailing "%" prints
// nothing. Example: ("Mutex Created : 0x%x", 420) -> "Mutex Created : 0x1a4".
std::wstring FormatLogMessage(const wchar_t* format, std::va_list args);

// "[MM:SS:mmmm]" for the milliseconds since the log's start tick; the minutes are not wrapped at 60.
// Example: 75500 -> "[01:15:0500]".
std::wstring FormatLogStamp(std::uint32_t elapsed_ms);

// The bytes one AppendLine adds: the UTF-8 byte-order mark when the file is new (empty), then the
// stamp, a tab, the text and a line feed, all in UTF-8, each line feed stored as CR LF. Example: (false, "[00:00:0001]", "Café") ->
// "[00:00:0001]\tCaf\xC3\xA9\r\n".
std::string LogFileBytes(bool new_file, const std::wstring& stamp, const std::wstring& text);

// Milliseconds of a monotonic clock, wrapping like GetTickCount.
std::uint32_t CurrentTick();
