#pragma once
#include <windows.h>

#include "app/app_context.h"

// Registers the main window class and the four secondary classes ("child", "eula", "donate",
// "about"). False when the main class cannot be registered.
bool RegisterWindowClasses(const UiState& ui);

// Creates and shows the main window; its creation data is the WorkerParams block. Null on failure.
HWND CreateMainWindow(WorkerParams& params, int show_command);
