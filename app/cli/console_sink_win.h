#pragma once
// The scan sink of the console program: nothing is drawn (the store holds the results), a line on
// the error stream whenever the section of the status text or the percent of the steps changes (not
// for every item a scanner passes), and the option boxes read as the window shows them at start,
// all checked.
#include <cstdint>
#include <string>

#include "detect/scan_context_win.h"

struct ConsoleProgress {
  std::uint32_t done = 0;   // steps taken
  std::uint32_t total = 0;  // steps of the whole run
  std::wstring section;     // the section of the last status text
  std::uint32_t shown_percent = 0xFFFFFFFFu;  // in the last line written
  std::wstring shown_section;
};

// The sink writes through `progress`, which must outlive it.
ScanSink MakeConsoleSink(ConsoleProgress& progress);

// Writes the text to the standard output (false: the error stream): to a console as wide text,
// to a file or pipe as UTF-8.
void WriteConsoleText(bool to_output, const std::wstring& text);
