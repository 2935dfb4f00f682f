#pragma once
#include <windows.h>

#include <cstdint>

struct WorkerParams;
// What the main window's buttons, menus and close box start: the modes, the report, the hook and
// boot-sector repairs, the update check and the language switch, and the end of the run.

// Points the window state at this run: its texts in the chosen language and the actions above, each
// given the worker block. Called before the main window is created.
void AttachMainWindowActions(WorkerParams& params);

// The main window's command handler (also for tests that press a button without a message loop).
void RunMainWindowCommand(WorkerParams& params, HWND window, std::uint32_t id);
