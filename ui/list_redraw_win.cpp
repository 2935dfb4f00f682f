#include "ui/list_redraw_win.h"

namespace {

// Kept on the list itself, so that the sink's records stay read-only and nothing outlives the window.
constexpr const wchar_t* kHeldProperty = L"OstrivexDrawingHeld";

}  // namespace

void HoldListDrawing(const UiState& ui, HWND list) {
  if (list == nullptr || GetPropW(list, kHeldProperty) != nullptr) return;
  // Without a window to own the timer nothing would draw the list again: leave drawing on.
  if (ui.main_window == nullptr || SetTimer(ui.main_window, kHeldListsTimer, kHeldListsDelayMs, nullptr) == 0) return;
  SetPropW(list, kHeldProperty, reinterpret_cast<HANDLE>(1));
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
}

void DrawHeldLists(const UiState& ui) {
  if (ui.main_window != nullptr) KillTimer(ui.main_window, kHeldListsTimer);
  for (HWND list : ui.pages) {
    if (list == nullptr || GetPropW(list, kHeldProperty) == nullptr) continue;
    RemovePropW(list, kHeldProperty);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
  }
}
