#pragma once
// The crash, EULA, donation and About windows. The crash and EULA windows exist hidden for the whole
// run; a worker shows one, then waits on "childEvent" or "eulaEvent" until a button stores the
// answer (1 Yes/Accept, 0 No/Decline) in UiState::answer and sets the event.
#include <windows.h>

#include <string>

#include "ui/ui_state_win.h"

inline constexpr const wchar_t* kCrashEventName = L"childEvent";
inline constexpr const wchar_t* kEulaEventName = L"eulaEvent";
inline constexpr int kAnswerYesId = 165;
inline constexpr int kAnswerNoId = 166;

// The windows read their texts and store answers through this state; set before any is created.
void AttachSecondaryWindows(UiState& ui);

HWND CreateCrashWindow(HINSTANCE instance);
HWND CreateEulaWindow(HINSTANCE instance);
HWND CreateDonateWindow(UiState& ui, const std::wstring& title);
HWND CreateAboutWindow(UiState& ui, const std::wstring& title);

// The crash window's message control and e-mail box, the EULA window's text control.
void SetCrashMessage(HWND crash_window, const std::wstring& text);
std::wstring CrashEmail(HWND crash_window);
void SetEulaText(HWND eula_window, const std::wstring& text);

LRESULT CALLBACK CrashWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK EulaWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK DonateWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK AboutWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
