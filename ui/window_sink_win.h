#pragma once
// The scan sink of the running program: what scanners report goes into the main window's lists,
// status line and progress bar, and the option boxes answer the option questions.
#include "detect/scan_context_win.h"
#include "ui/ui_state_win.h"

// The sink draws into the controls of `ui`, which must outlive it.
ScanSink MakeWindowSink(const UiState& ui);
