#pragma once
// What the user interface keeps for the whole run: handles of its windows and controls, the
// worker threads, and the answer of the secondary windows.
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/string_table_win.h"

constexpr std::size_t kPageCount = 9;
constexpr std::size_t kModeButtonCount = 7;

// What the main window asks of the application that owns it; each function gets `owner` back.
// The window itself only draws, switches pages and opens links and its own small windows.
struct MainWindowActions {
  void* owner = nullptr;
  // A menu item, button or accelerator that starts work: a mode, the report, a repair, a language.
  void (*command)(void* owner, HWND window, std::uint32_t id) = nullptr;
  // Asked when the user closes the window; false keeps it open. Null: it closes.
  bool (*may_close)(void* owner) = nullptr;
  // The window is going away: the application ends its run (driver, mutex, marker).
  void (*destroyed)(void* owner) = nullptr;
};

struct UiState {
  HINSTANCE instance = nullptr;
  TextLookup text;  // the texts in the run's language
  MainWindowActions actions;
  std::wstring title;
  std::wstring class_name;
  const wchar_t* rich_edit_class = L"RICHEDIT50W";  // "RichEdit20W" where Msftedit.dll is missing
  HWND main_window = nullptr;
  HWND crash_window = nullptr;
  HWND eula_window = nullptr;
  HWND about_window = nullptr;
  HWND donate_window = nullptr;
  HWND tab_control = nullptr;
  std::array<HWND, kModeButtonCount> mode_buttons{};
  HWND fix_mbr_button = nullptr;
  HWND bar_a = nullptr;
  HWND bar_b = nullptr;
  HWND options_group = nullptr;
  HWND status_group = nullptr;
  HWND mbr_group = nullptr;
  HWND drive_list = nullptr;
  HWND mbr_choice_list = nullptr;
  std::array<HWND, kPageCount> pages{};
  HWND status_text = nullptr;
  HWND drive_label = nullptr;
  std::array<HWND, 6> tooltips{};
  HANDLE mode_thread = nullptr;
  HANDLE prescan_thread = nullptr;
  HANDLE blink_thread = nullptr;
  HWND driver_picture = nullptr;
  HWND donate_picture = nullptr;
  HWND social_picture = nullptr;
  HWND banner = nullptr;
  HWND infection_picture = nullptr;
  std::array<HWND, 3> option_boxes{};
  HWND infection_label = nullptr;
  HANDLE crash_event = nullptr;
  std::int32_t desktop_right = 0;
  std::int32_t desktop_bottom = 0;
  std::int32_t layout_width = 800;
  std::int32_t layout_height = 600;
  std::int32_t answer = -1;  // -1 none, 1 Yes/Accept, 0 No/Decline
  std::uint32_t ui_thread_id = 0;
  WNDPROC tab_own_proc = nullptr;
  bool scan_done = false;
  bool driver_shown_loaded = false;
  std::wstring version;
  std::wstring build_date;
  bool is_x64 = false;
  std::array<std::vector<std::vector<std::wstring>>, kPageCount> saved_rows{};
  std::array<std::wstring, kPageCount> saved_texts{};
  // Kept over a rebuild as well, so that Delete after a language switch still finds the user's
  // check boxes by entry index.
  std::vector<LPARAM> saved_registry_data;
  std::vector<UINT> saved_registry_states;
  DWORD saved_registry_style = 0;
};

// The state of the thread that constructs it, which becomes the UI thread.
UiState MakeUiState();
