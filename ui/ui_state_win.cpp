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
  // The rich-edit class must be registered before any window asks for it. Msftedit.dll came with
  // XP SP1; Windows 2000 and XP RTM have rich edit 2.0 or 3.0, whose links show as well.
  if (LoadLibraryW(L"Msftedit.dll") == nullptr && LoadLibraryW(L"riched20.dll") != nullptr) {
    ui.rich_edit_class = L"RichEdit20W";
  }
  return ui;
}
