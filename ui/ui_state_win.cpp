#include "ui/ui_state_win.h"

UiState MakeUiState() {
  UiState ui;
  ui.ui_thread_id = GetCurrentThreadId();
  RECT desktop = {};
  if (GetWindowRect(GetDesktopWindow(), &desktop)) {
    ui.desktop_right = desktop.right;
    ui.desktop_bottom = desktop.bottom;
    // A smaller desktop shrinks the layout to fit.
    if (desktop.right > 0 && desktop.right < ui.layout_width) ui.layout_width = desktop.right;
    if (desktop.bottom > 0 && desktop.bottom < ui.layout_height) ui.layout_height = desktop.bottom;
  }
  // The rich-edit class must be registered before any window asks for it.
  LoadLibraryW(L"Msftedit.dll");
  return ui;
}
