/*
 * Turns the status texts and bar steps of a run into progress lines on the error stream. Both
 * progress callbacks recover the ConsoleProgress from the sink's untyped target, update it and
 * leave it to Show to decide whether a line is due.
 */
#include "app/cli/console_sink_win.h"

#include <windows.h>

#include "app/cli/progress_line.h"
#include "platform/text.h"
#include "platform/text_file_win.h"

namespace {

ConsoleProgress& Progress(void* target) { return *static_cast<ConsoleProgress*>(target); }

// One line when something a reader would notice changed since the last one.
void Show(ConsoleProgress& progress) {
  const std::uint32_t percent = ProgressPercent(progress.done, progress.total);
  // Before the first status of a run there is no section to name.
  if (progress.section.empty()) return;
  // With 300 steps in all, steps 3 and 4 both give 1 percent, so the second prints nothing. The
  // start value of shown_percent is no real percent, so the first named section prints even at 0.
  if (percent == progress.shown_percent && progress.section == progress.shown_section) return;
  progress.shown_percent = percent;
  progress.shown_section = progress.section;
  WriteConsoleText(false, ProgressLine(percent, progress.section) + L"\n");
}

void SetStatusLine(void* target, const std::wstring& text) {
  ConsoleProgress& progress = Progress(target);
  progress.section = ProgressSection(text);
  Show(progress);
}

void StepBar(void* target) {
  ConsoleProgress& progress = Progress(target);
  if (progress.done < progress.total) ++progress.done;
  Show(progress);
}

bool OptionChecked(void*, ScanOption) { return true; }

}  // namespace

ScanSink MakeConsoleSink(ConsoleProgress& progress) {
  ScanSink sink;
  sink.target = &progress;
  sink.set_status = SetStatusLine;
  sink.step_bar = StepBar;
  sink.option_checked = OptionChecked;
  return sink;
}

void WriteConsoleText(bool to_output, const std::wstring& text) {
  HANDLE stream = GetStdHandle(to_output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  // GetConsoleMode succeeds for a console only; WriteConsoleW would fail on a redirected stream,
  // which gets bytes instead.
  if (GetConsoleMode(stream, &mode) != FALSE) {
    DWORD written = 0;
    WriteConsoleW(stream, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  WriteWholeFile(stream, to_utf8(text));
}
