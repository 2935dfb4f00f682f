#pragma once
// What the worker threads call to show their progress and findings. Each function only sends
// messages to the UI thread's controls, so it may be called from any thread.
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "detect/scan_context_win.h"
#include "ui/ui_state_win.h"

struct ScanObjects;

// Page slots of UiState::pages.
enum PageIndex : std::size_t {
  kPageProcesses = 0,
  kPageRegistry = 1,
  kPageHosts = 2,
  kPageProxy = 3,
  kPageDns = 4,
  kPageHooks = 5,
  kPageFiles = 6,
  kPageMbr = 7,
  kPageShortcuts = 8,
};


// Appends a row (item data = its position) with the five texts; the id shown as "%d". False when
// the list refuses the row.
bool AddProcessRow(HWND list, const std::wstring& status, const std::wstring& tag, std::uint32_t pid,
                   const std::wstring& name, const std::wstring& path);
// Appends a row whose item data is the entry's index in registry_entries, with the eight texts, and
// checks its box. False when the list refuses the row.
bool AddRegistryRow(HWND list, std::int32_t entry_index, const std::array<std::wstring, 8>& texts);
// Shows the last registry entry of the store in the registry, proxy or DNS list.
// The list a registry entry of `which` kind is shown in.
HWND RegistryList(const UiState& ui, RegistryListChoice which);
void ShowLastRegistryEntry(const ScanObjects& objects, const UiState& ui, RegistryListChoice which);
// Appends a hook row: index "%d", address "0x%x", whitelisted "1" or "0".
bool AddHookRow(HWND list, const std::wstring& kind, std::int32_t index, const std::wstring& function,
                const std::wstring& module_file, const std::wstring& module_path, std::uint32_t address,
                bool whitelisted);
bool AddFileRow(HWND list, const std::wstring& kind, const std::wstring& status, const std::wstring& name,
                const std::wstring& path);
// Replaces the first column of the list's last row; nothing when the list is empty.
void SetLastRowStatus(HWND list, const std::wstring& text);
// Inserts the text at the end of an edit control's text.
void AppendText(HWND text_control, const std::wstring& text);
void SetStatus(const UiState& ui, const std::wstring& text);

// A bar that moves while the length of the work is unknown: the marquee where common controls 6
// are there, else BarMoving.
void BarBusy(HWND bar);
// The moving bar without the marquee: steps of 5 out of 100 every 100 ms, wrapping, until
// BarSteps or BarIdle.
void BarMoving(HWND bar);
void BarSteps(HWND bar, std::uint32_t steps);
void BarStep(HWND bar);
void BarIdle(HWND bar);

void DisableButtons(const UiState& ui);
void EnableButtons(const UiState& ui);
// All but Delete and Report.
void EnableAfterPreScan(const UiState& ui);

// The selected item's text of a drop-down list; false with an empty text when nothing (readable) is
// selected.
bool ReadComboText(HWND combo, std::wstring& text);

// Deletes every row of a list view.
void ClearRows(HWND list);
// The text of one cell (up to 1023 characters); empty when the row or column does not exist.
std::wstring RowText(HWND list, int row, int column);
