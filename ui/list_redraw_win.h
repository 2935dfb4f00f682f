#pragma once
// Rows that arrive in bursts during a scan are drawn a few times a second instead of once each.
// A report list view repaints and resizes its scroll bars on every insertion while drawing is on,
// at a cost that grows with the rows already shown (under Wine about 3 ms per row at 100 rows and
// 11 ms at 1,000); with drawing held, an insertion costs hundredths of a millisecond.
#include <windows.h>

#include "ui/ui_state_win.h"

// The main window's timer that draws the held lists again.
inline constexpr UINT_PTR kHeldListsTimer = 0x0B17;
// How long a list may go undrawn while rows keep arriving.
inline constexpr UINT kHeldListsDelayMs = 100;

// On the main window's thread, before rows are added to `list`: holds its drawing (when not held
// already) and starts the timer that draws it again.
void HoldListDrawing(const UiState& ui, HWND list);

// On the main window's thread: draws every held list of `ui` again and stops the timer.
void DrawHeldLists(const UiState& ui);
