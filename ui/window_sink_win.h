#pragma once
// The scan sink of the running program: what scanners report goes into the main window's lists,
// status line and progress bar, and the option boxes answer the option questions.
#include "detect/scan_context_win.h"
#include "ui/ui_state_win.h"

// The sink draws into the controls of `ui`, which must outlive it.
ScanSink MakeWindowSink(const UiState& ui);

// The main window runs work(argument) on its own thread when it receives this message (wparam:
// the function, lparam: the argument). The sink sends each row this way: one message from the
// worker instead of one per cell, and no repaint between a row's cells.
inline constexpr unsigned kMsgRunOnWindowThread = 0x8000 + 0x31;  // WM_APP + 0x31
