#pragma once
#include <windows.h>

#include <cstdint>

#include "ui/ui_state_win.h"

// Registers the main window class and the four secondary classes ("child", "eula", "donate",
// "about"). False when the main class cannot be registered.
bool RegisterWindowClasses(const UiState& ui);

// Creates and shows the main window over the state, whose actions and texts must be set. Null on
// failure.
HWND CreateMainWindow(UiState& ui, int show_command);

// (Re)creates every control of the main window with the texts of the current language. With
// restore, the rows and page texts of the old controls come back, and the registry list keeps its
// check boxes and entry indexes. While a worker runs the mode buttons stay disabled.
void BuildMainWindow(UiState& ui, HWND window, bool restore);

// Hides all pages and shows the page of the index (7 with its MBR controls); nothing for an index
// outside 0..8.
void ShowPage(const UiState& ui, int index);
// Selects the tab and shows its page.
void SelectPage(const UiState& ui, int index);

// Keep the rows and page texts over a rebuild.
void SavePages(UiState& ui);
void RestorePages(UiState& ui);

// A menu resource in the given language, falling back to the platform's choice; null when absent.
HMENU LoadMenuForLanguage(HINSTANCE instance, const wchar_t* name, std::uint16_t language_id);

// True while the pre-scan or a mode thread runs.
bool WorkerRunning(const UiState& ui);

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK TabSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
