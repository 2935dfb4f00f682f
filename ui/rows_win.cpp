/*
 * Fills the result lists, drives the progress bars and switches the controls of the main window
 * through window messages. A list row goes in through InsertRow with its first text, SetCell then
 * adds the other columns, and the item data ties the row to its position or to its registry entry.
 * A bar goes to BarBusy or BarSteps while work runs and back to BarIdle afterwards. Without the
 * marquee BarBusy hands over to BarMoving, whose helper thread, stop event and bar sit in one
 * shared MovingBar behind a lock.
 */
#include "ui/rows_win.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <cwchar>

#include "report/scan_objects.h"

namespace {

// Appends an item with its first text and item data; its position, or -1 when refused.
int InsertRow(HWND list, const std::wstring& first, LPARAM data_or_position, bool data_is_position) {
  // With three rows present the count gives index 3, so the item goes to the end, and its item
  // data is the same 3 or the caller's own value.
  LVITEMW item = {};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = const_cast<LPWSTR>(first.c_str());
  item.lParam = data_is_position ? item.iItem : data_or_position;
  return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void SetCell(HWND list, int row, int column, const std::wstring& text) {
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = const_cast<LPWSTR>(text.c_str());
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

template <std::size_t N>
bool AppendRow(HWND list, const std::array<std::wstring, N>& texts) {
  int row = InsertRow(list, texts[0], 0, true);
  if (row < 0) return false;
  for (std::size_t column = 1; column < N; ++column) SetCell(list, row, static_cast<int>(column), texts[column]);
  return true;
}

std::wstring Format(const wchar_t* format, unsigned long value) {
  wchar_t buffer[32] = {};
  std::swprintf(buffer, 32, format, value);
  return buffer;
}

// PBS_MARQUEE and PBM_SETMARQUEE need common controls 6 (XP and later, through the manifest);
// Windows 2000 has 5.8 at most. DllGetVersion is looked up, as comctl32 before 4.71 lacks it.
bool MarqueeAvailable() {
  static const bool available = [] {
    using DllGetVersionFn = HRESULT(CALLBACK*)(DLLVERSIONINFO*);
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    auto get_version = comctl != nullptr ? reinterpret_cast<DllGetVersionFn>(reinterpret_cast<void*>(
                                               GetProcAddress(comctl, "DllGetVersion")))
                                         : nullptr;
    DLLVERSIONINFO info = {};
    // DllGetVersion checks cbSize to learn which structure it was given, so it is set before the
    // call.
    info.cbSize = sizeof info;
    return get_version != nullptr && get_version(&info) == S_OK && info.dwMajorVersion >= 6;
  }();
  return available;
}

// Without the marquee a helper thread moves the bar: one step posted every 100 ms, wrapping at the
// end. Posted, never sent, so that the window's thread may wait for the helper to stop.
struct MovingBar {
  CRITICAL_SECTION lock;
  HANDLE thread = nullptr;
  HANDLE stop = nullptr;
  HWND bar = nullptr;
  MovingBar() { InitializeCriticalSection(&lock); }
};

MovingBar& Moving() {
  static MovingBar moving;
  return moving;
}

DWORD WINAPI MoveBar(void* parameter) {
  // Reads stop and bar without the lock: BarMoving sets both before it creates the thread, and
  // StopMovingLocked clears them after the thread has ended. The 100 ms timeout is also the pace
  // of the steps.
  auto* moving = static_cast<MovingBar*>(parameter);
  while (WaitForSingleObject(moving->stop, 100) == WAIT_TIMEOUT) PostMessageW(moving->bar, PBM_STEPIT, 0, 0);
  return 0;
}

void StopMovingLocked(MovingBar& moving) {
  if (moving.thread == nullptr) return;
  SetEvent(moving.stop);
  // Bounded: the helper only waits and posts, and a post never blocks.
  WaitForSingleObject(moving.thread, INFINITE);
  // Closed after the wait, as the helper still waits on the stop event until it ends.
  CloseHandle(moving.thread);
  CloseHandle(moving.stop);
  moving.thread = moving.stop = nullptr;
  moving.bar = nullptr;
}

// Only the bar that moves: the other bar turning to steps must not stop it.
void StopMoving(HWND bar) {
  MovingBar& moving = Moving();
  EnterCriticalSection(&moving.lock);
  if (moving.bar == bar) StopMovingLocked(moving);
  LeaveCriticalSection(&moving.lock);
}

}  // namespace

void BarMoving(HWND bar) {
  MovingBar& moving = Moving();
  EnterCriticalSection(&moving.lock);
  StopMovingLocked(moving);
  LeaveCriticalSection(&moving.lock);
  // Sent outside the lock: the bar's thread may be waiting for it in BarIdle.
  SendMessageW(bar, PBM_SETRANGE32, 0, 100);
  // From 0 to 100 in steps of 5 takes 20 steps, about two seconds a pass at 100 ms each.
  SendMessageW(bar, PBM_SETSTEP, 5, 0);
  SendMessageW(bar, PBM_SETPOS, 0, 0);
  EnterCriticalSection(&moving.lock);
  StopMovingLocked(moving);  // another caller may have started one meanwhile
  moving.bar = bar;
  moving.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  moving.thread = moving.stop != nullptr ? CreateThread(nullptr, 0, MoveBar, &moving, 0, nullptr) : nullptr;
  // Without the thread the bar simply stands still.
  if (moving.thread == nullptr && moving.stop != nullptr) {
    // StopMovingLocked returns at once when there is no thread, so the event has to be closed
    // here.
    CloseHandle(moving.stop);
    moving.stop = nullptr;
  }
  LeaveCriticalSection(&moving.lock);
}

namespace {

void SetBarStyle(HWND bar, bool marquee) {
  // The whole style is replaced, so WS_CHILD and WS_VISIBLE are given again; without them the bar
  // would lose its place as a visible child.
  LONG_PTR style = WS_CHILD | WS_VISIBLE | (marquee ? PBS_MARQUEE : PBS_SMOOTH);
  SetWindowLongPtrW(bar, GWL_STYLE, style);
}

void EnableAll(const UiState& ui, bool enable, bool keep_delete_and_report_off) {
  for (std::size_t i = 0; i < ui.mode_buttons.size(); ++i) {
    // With both flags true, slot 0 comes on while 1 and 6, Delete and Report, stay off; the option
    // boxes follow enable alone.
    bool on = enable && !(keep_delete_and_report_off && (i == 1 || i == 6));
    EnableWindow(ui.mode_buttons[i], on ? TRUE : FALSE);
  }
  for (HWND box : ui.option_boxes) EnableWindow(box, enable ? TRUE : FALSE);
}

}  // namespace

bool AddProcessRow(HWND list, const std::wstring& status, const std::wstring& tag, std::uint32_t pid,
                   const std::wstring& name, const std::wstring& path) {
  return AppendRow<5>(list, {status, tag, Format(L"%d", pid), name, path});
}

bool AddRegistryRow(HWND list, std::int32_t entry_index, const std::array<std::wstring, 8>& texts) {
  // The list and the store count differently: entry 12 may be row 0 of the DNS list, so the item
  // data carries the entry index.
  int row = InsertRow(list, texts[0], entry_index, false);
  if (row < 0) return false;
  for (int column = 1; column < 8; ++column) SetCell(list, row, column, texts[static_cast<std::size_t>(column)]);
  // Set after insertion: a state image given at insertion is not kept everywhere.
  LVITEMW state = {};
  state.stateMask = LVIS_STATEIMAGEMASK;
  // State image 2 is the ticked box and 1 the empty one; the mask limits the change to these bits,
  // so selection and focus stay as they are.
  state.state = INDEXTOSTATEIMAGEMASK(2);
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
  return true;
}

HWND RegistryList(const UiState& ui, RegistryListChoice which) {
  std::size_t page = which == RegistryListChoice::kProxy ? kPageProxy
                     : which == RegistryListChoice::kDns ? kPageDns
                                                         : kPageRegistry;
  return ui.pages[page];
}

void ShowLastRegistryEntry(const ScanObjects& objects, const UiState& ui, RegistryListChoice which) {
  // The entry must be in the store before the call; on an empty store back() would be undefined
  // and size() - 1 would wrap.
  if (objects.registry_entries.empty()) return;
  const RegistryEntry& entry = objects.registry_entries.back();
  AddRegistryRow(RegistryList(ui, which), static_cast<std::int32_t>(objects.registry_entries.size() - 1),
                 {entry.status, entry.tag, entry.reason_text, entry.root_name, entry.user_label, entry.key_path,
                  entry.value_name, entry.value_text});
}

bool AddHookRow(HWND list, const std::wstring& kind, std::int32_t index, const std::wstring& function,
                const std::wstring& module_file, const std::wstring& module_path, std::uint32_t address,
                bool whitelisted) {
  wchar_t index_text[16] = {};
  // Formatted apart because the index is signed and Format takes an unsigned value; -1 shows as
  // "-1".
  std::swprintf(index_text, 16, L"%d", index);
  return AppendRow<7>(list, {kind, index_text, function, module_file, module_path, Format(L"0x%x", address),
                             whitelisted ? L"1" : L"0"});
}

bool AddFileRow(HWND list, const std::wstring& kind, const std::wstring& status, const std::wstring& name,
                const std::wstring& path) {
  return AppendRow<4>(list, {kind, status, name, path});
}

void SetLastRowStatus(HWND list, const std::wstring& text) {
  int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  if (count <= 0) return;
  SetCell(list, count - 1, 0, text);
}

void AppendText(HWND text_control, const std::wstring& text) {
  LRESULT length = SendMessageW(text_control, WM_GETTEXTLENGTH, 0, 0);
  // Start and end are equal, so nothing is selected and the replacement becomes an insertion at
  // the end; the FALSE below keeps it out of the undo buffer.
  SendMessageW(text_control, EM_SETSEL, static_cast<WPARAM>(length), length);
  SendMessageW(text_control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void SetStatus(const UiState& ui, const std::wstring& text) { SetWindowTextW(ui.status_text, text.c_str()); }

void BarBusy(HWND bar) {
  if (!MarqueeAvailable()) return BarMoving(bar);
  // The style comes first, as PBM_SETMARQUEE needs a bar with PBS_MARQUEE.
  SetBarStyle(bar, true);
  SendMessageW(bar, PBM_SETMARQUEE, TRUE, 100);
}

void BarSteps(HWND bar, std::uint32_t steps) {
  // A helper left running would add its own steps to those of the work.
  StopMoving(bar);
  SetBarStyle(bar, false);
  // With 40 steps and a step size of 1, the fortieth BarStep fills the bar.
  SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(steps));
  SendMessageW(bar, PBM_SETSTEP, 1, 0);
  SendMessageW(bar, PBM_SETPOS, 0, 0);
}

void BarStep(HWND bar) { SendMessageW(bar, PBM_STEPIT, 0, 0); }

void BarIdle(HWND bar) {
  StopMoving(bar);
  if (MarqueeAvailable()) SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
  SetBarStyle(bar, false);
  SendMessageW(bar, PBM_SETRANGE32, 0, 100);
  SendMessageW(bar, PBM_SETPOS, 0, 0);
}

void DisableButtons(const UiState& ui) { EnableAll(ui, false, false); }
void EnableButtons(const UiState& ui) { EnableAll(ui, true, false); }
void EnableAfterPreScan(const UiState& ui) { EnableAll(ui, true, true); }

bool ReadComboText(HWND combo, std::wstring& text) {
  text.clear();
  LRESULT selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (selected == CB_ERR) return false;
  LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(selected), 0);
  if (length == CB_ERR || length <= 0) return false;
  // CB_GETLBTEXT also writes a terminating null: for "abc" the buffer holds 4 characters, and the
  // resize below cuts it back to 3.
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  LRESULT read = SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(buffer.data()));
  if (read == CB_ERR || read <= 0) return false;
  buffer.resize(static_cast<std::size_t>(read));
  text = buffer;
  return true;
}

void ClearRows(HWND list) { SendMessageW(list, LVM_DELETEALLITEMS, 0, 0); }

std::wstring RowText(HWND list, int row, int column) {
  // Zeroed, so that a message that writes nothing leaves an empty string.
  wchar_t buffer[1024] = {};
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = 1024;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return buffer;
}
