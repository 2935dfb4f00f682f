/*
 * Gives tests the means to drive the program in another process and to read what it shows.
 * StartAfterPreScan turns the debug log on, starts the program and watches the log until the
 * pre-scan is over; RunMode then presses a button and polls the window's buttons until the mode
 * ends, so it needs the window the first one returned. The list helpers find a page's list view,
 * and RemoteList reads its cells through memory allocated in the other process. SeededState stands
 * apart: it records what a test plants in the system so that Undo can take it out.
 */
#include "tests/support/app_session_win.h"
#include "tests/support/app_driver_win.h"

#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "platform/text.h"

namespace {

// Milliseconds. It bounds the short waits (window up, buttons back, mode begun), while the long
// ones take the caller's timeout.
constexpr DWORD kWindowTimeout = 60000;

std::wstring QuarantineFolder() { return DesktopFolder() + L"\\OX_Quarantine"; }

}  // namespace

// A control that does not exist reads as disabled, so a wait for "enabled" goes on until the
// control is there.
bool ButtonEnabled(HWND window, int id) {
  HWND button = GetDlgItem(window, id);
  return button != nullptr && IsWindowEnabled(button) != FALSE;
}

// Posted, not sent: the call returns at once, while the program may stay busy or stand at a
// question that the test itself has to answer.
void Press(HWND window, int id) { PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// The block holds one LVITEMW at its start and the cell text right behind it. When the allocation
// fails block_ stays null, so ask ok() before using the list.
RemoteList::RemoteList(HANDLE process, HWND list) : process_(process), list_(list) {
  block_ = static_cast<std::uint8_t*>(
      VirtualAllocEx(process_, nullptr, kBlockSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

RemoteList::~RemoteList() {
  // MEM_RELEASE requires a size of 0 and frees the whole reservation.
  if (block_ != nullptr) VirtualFreeEx(process_, block_, 0, MEM_RELEASE);
}

int RemoteList::Rows() const { return static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }

// A round trip in three steps: write the item into the other process, let its list view fill the
// text there, read the text back. The item is written in this program's own layout, so both
// processes must have the same pointer size. All calls share one block, so each one overwrites the
// text of the call before.
std::wstring RemoteList::Cell(int row, int column) const {
  LVITEMW item = {};
  item.iSubItem = column;
  // This is an address in the other process: the list view there follows it, and it must not be
  // dereferenced here.
  item.pszText = reinterpret_cast<LPWSTR>(block_ + sizeof(LVITEMW));
  item.cchTextMax = kTextChars;
  if (!WriteProcessMemory(process_, block_, &item, sizeof(item), nullptr)) return L"<write failed>";
  SendMessageW(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(block_));
  // One element more than is read back: the copy fills at most elements 0 to 1023, and the zero at
  // 1024 ends the string in any case.
  wchar_t text[kTextChars + 1] = {};
  if (!ReadProcessMemory(process_, block_ + sizeof(LVITEMW), text, kTextChars * sizeof(wchar_t), nullptr)) {
    return L"<read failed>";
  }
  return text;
}

std::vector<std::vector<std::wstring>> RemoteList::Cells(int columns) const {
  std::vector<std::vector<std::wstring>> rows;
  // The row count is asked again on each pass, so rows added while reading are still picked up.
  for (int row = 0; row < Rows(); ++row) {
    std::vector<std::wstring> cells;
    for (int column = 0; column < columns; ++column) cells.push_back(Cell(row, column));
    rows.push_back(std::move(cells));
  }
  return rows;
}

// The state image index sits in bits 12 to 15 of the item state: 1 is an empty box (0x1000), 2 a
// ticked one (0x2000). A row without a box has 0 and reads as unchecked.
bool RemoteList::Checked(int row) const {
  auto state = static_cast<UINT>(SendMessageW(list_, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK));
  return state == INDEXTOSTATEIMAGEMASK(2);
}

void RemoteList::Uncheck(int row) const {
  LVITEMW item = {};
  // The mask limits the change to the check box; the row's selection and focus stay as they are.
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = INDEXTOSTATEIMAGEMASK(1);
  WriteProcessMemory(process_, block_, &item, sizeof(item), nullptr);
  SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(block_));
}

HWND VisibleList(HWND window) {
  HWND tab = FindWindowExW(window, nullptr, WC_TABCONTROLW, nullptr);
  // The lists are children of the tab control, not of the main window. Passing the last list found
  // makes the search go on behind it.
  for (HWND list = FindWindowExW(tab, nullptr, WC_LISTVIEWW, nullptr); list != nullptr;
       list = FindWindowExW(tab, list, WC_LISTVIEWW, nullptr)) {
    if (IsWindowVisible(list)) return list;
  }
  return nullptr;
}

HWND RegistryList(HWND window) {
  HWND tab = FindWindowExW(window, nullptr, WC_TABCONTROLW, nullptr);
  for (HWND list = FindWindowExW(tab, nullptr, WC_LISTVIEWW, nullptr); list != nullptr;
       list = FindWindowExW(tab, list, WC_LISTVIEWW, nullptr)) {
    // Check boxes are an extended style kept by the list view itself, so it must be asked by
    // message; the window's own style bits do not show it.
    auto style = static_cast<DWORD>(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    if (IsWindowVisible(list) && (style & LVS_EX_CHECKBOXES) != 0) return list;
  }
  return nullptr;
}

std::wstring DebugLogPath() { return QuarantineFolder() + L"\\debug.log"; }

std::string DebugLogTail(std::size_t count) {
  std::vector<std::wstring> lines = ReadUtf8Lines(DebugLogPath());
  std::string tail;
  // The subtraction is unsigned, so it is made only when there are more lines than asked for: 100
  // lines with a count of 40 start at 60, 10 lines start at 0.
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
    tail += to_utf8(lines[i]) + "\n";
  }
  return tail;
}

HWND StartAfterPreScan(RunningApp& app, const std::wstring& arguments, const std::wstring& temp_folder,
                       std::string& why, DWORD timeout_ms) {
  // An ordinary launch: the standard program file and no further environment variables.
  return StartAfterPreScan(app, AppLaunch{AppPath(kProgramFile), arguments, temp_folder, {}}, why, timeout_ms);
}

// The order matters: the marker must be there and the old log gone before the program starts. On a
// failure after the start the process is not stopped here; `app` is already filled, so the caller
// can stop it.
HWND StartAfterPreScan(RunningApp& app, const AppLaunch& launch, std::string& why, DWORD timeout_ms) {
  HANDLE marker = CreateFileW((launch.temp_folder + L"\\OX_Mtx").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  // Only the file's existence counts. It is closed at once because it was opened without sharing,
  // and an open handle would keep the program from opening it.
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  // A log left by an earlier run may already hold the closing line of its pre-scan, which would
  // end the wait below at once.
  DeleteFileW(DebugLogPath().c_str());
  app = StartApp(launch);
  if (!app.started) {
    why = "the program does not start";
    return nullptr;
  }
  HWND window = WaitForWindow(app.process.dwProcessId, kMainWindowClass, nullptr, kWindowTimeout);
  if (window == nullptr) {
    why = "no main window";
    return nullptr;
  }
  // The controls are on from the window's creation until the pre-scan turns them off: only its
  // last log line says that it is over and a mode may start.
  bool over = WaitUntil(
      [] {
        // The whole log is read again at each poll, since the program goes on writing to it.
        for (const std::wstring& line : ReadUtf8Lines(DebugLogPath())) {
          if (line.find(L"***** PreScan OK *****") != std::wstring::npos) return true;
        }
        return false;
      },
      timeout_ms);
  // The log line alone does not show that the controls are back on, so a button is waited for as
  // well.
  if (!over || !WaitUntil([&] { return ButtonEnabled(window, kAntiRootkitBoxId); }, kWindowTimeout)) {
    why = "the pre-scan never ends; the log ends with:\n" + DebugLogTail();
    return nullptr;
  }
  return window;
}

// Works in two waits: first for Scan to go off, then for Scan and Delete both to be on. Without
// the first, the second could be met by the state before the mode began.
bool RunMode(RunningApp& app, HWND window, int button, std::string& why, DWORD timeout_ms) {
  Press(window, button);
  // Polls every 5 ms instead of 100, as a short mode may turn its buttons off and on again between
  // two slow looks.
  if (!WaitUntil([&] { return !ButtonEnabled(window, kScanButtonId); }, kWindowTimeout, 5)) {
    why = "the mode does not start";
    return false;
  }
  bool crashed = false;
  bool ended = WaitUntil(
      [&] {
        // Both window lookups pass a timeout of 0, which leaves the pace to the surrounding
        // WaitUntil.
        crashed = WaitForWindow(app.process.dwProcessId, L"child", L"Debug log sending", 0) != nullptr;
        // #32770 is the system's dialog class, which message boxes have too. A box still open at
        // the next poll gets the answer again.
        HWND box = WaitForWindow(app.process.dwProcessId, L"#32770", nullptr, 0);
        if (box != nullptr) PostMessageW(box, WM_COMMAND, IDNO, 0);
        return crashed || (ButtonEnabled(window, kScanButtonId) && ButtonEnabled(window, kDeleteButtonId));
      },
      timeout_ms);
  // A crash also ends the wait with true, so `ended` alone does not mean success.
  if (!ended || crashed) {
    why = std::string(crashed ? "the program crashed" : "the mode never ends") + "; the log ends with:\n" +
          DebugLogTail();
    return false;
  }
  return true;
}

std::wstring NewestReport(const wchar_t* kind) {
  // Square brackets are plain characters in a Win32 file pattern; only the stars match freely. For
  // kind "S" a name such as OXreport[1]_S_x.txt fits.
  std::wstring pattern = DesktopFolder() + L"\\OXreport[*]_" + kind + L"_*.txt";
  WIN32_FIND_DATAW found = {};
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return L"";
  std::wstring newest;
  FILETIME newest_time = {};
  do {
    // The first file is taken as it comes, later ones only when strictly newer, so the first found
    // wins a tie.
    if (newest.empty() || CompareFileTime(&found.ftLastWriteTime, &newest_time) > 0) {
      newest = found.cFileName;
      newest_time = found.ftLastWriteTime;
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // The search gives bare file names, so the folder is put in front again.
  return DesktopFolder() + L"\\" + newest;
}

std::string DescribeRows(const std::vector<std::vector<std::wstring>>& rows) {
  std::string text;
  for (const auto& row : rows) {
    for (const std::wstring& cell : row) text += to_utf8(cell) + " | ";
    text += "\n";
  }
  return text;
}

std::wstring ShellFolder(int csidl) {
  // Zeroed, so a call that fails gives an empty path.
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

// Expects a full path with a drive. The search starts at index 3, behind "C:\", so for C:\a\b it
// makes C:\a in the loop and C:\a\b at the end.
void SeededState::CreateFolders(const std::wstring& folder) {
  auto make = [this](const std::wstring& path) {
    // A folder that already exists makes the call fail and is not recorded, so Undo does not try
    // to remove it.
    if (CreateDirectoryW(path.c_str(), nullptr)) folders.push_back(path);
  };
  for (std::size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1)) {
    make(folder.substr(0, at));
  }
  make(folder);
}

// Replaces a file already at that path. Undo deletes the file and does not bring old content back,
// so pass a path that belongs to the test.
bool SeededState::WriteFile(const std::wstring& path, const unsigned char* bytes, std::size_t size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Recorded before writing, so that a file written only in part is removed too.
  files.push_back(path);
  DWORD written = 0;
  // The leading :: is needed: inside this struct the plain name means the member function.
  BOOL ok = ::WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(file);
  return ok && written == size;
}

bool SeededState::SetValue(HKEY root, REGSAM view, const std::wstring& path, const std::wstring& name, DWORD type,
                           const std::wstring& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr) != 0) {
    return false;
  }
  // Recorded before the write, which does no harm when the write fails: Undo then finds no such
  // value. Only the value is noted, not its key.
  values.push_back({root, view, path, name});
  LONG result = RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

bool SeededState::CreateKey(HKEY root, REGSAM view, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_READ | view, nullptr, &key, nullptr) != 0) return false;
  RegCloseKey(key);
  // A key that existed before is opened and recorded in the same way, so Undo deletes it as well.
  // Use a path of the test's own.
  keys.push_back({root, view, path, L""});
  return true;
}

bool SeededState::InstallService(const std::wstring& name, DWORD type, DWORD start, const std::wstring& image) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return false;
  SC_HANDLE service = CreateServiceW(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, type, start,
                                     SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  // The error code is read before any other call can replace it. A service that already exists is
  // recorded too, so Undo removes it.
  bool ok = service != nullptr || GetLastError() == ERROR_SERVICE_EXISTS;
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  if (ok) services.push_back(name);
  return ok;
}

// Services go before files, because a running service keeps its image in use, and files go before
// folders, because only empty folders can be removed. Each list is cleared after use, so a second
// call does nothing. Failures of single steps are passed over, so that one stuck item does not
// keep the rest.
void SeededState::Undo() {
  for (const Value& value : values) {
    HKEY key = nullptr;
    // Opened in the view it was written in; otherwise a 32-bit and a 64-bit view could lead to
    // different keys.
    if (RegOpenKeyExW(value.root, value.path.c_str(), 0, KEY_SET_VALUE | value.view, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, value.name.c_str());
      RegCloseKey(key);
    }
  }
  values.clear();
  // In reverse, so a key recorded after its parent is deleted before it.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) DeleteKeyInView(it->root, it->path, it->view);
  keys.clear();
  if (SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
    for (const std::wstring& name : services) {
      if (SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_STOP | DELETE)) {
        SERVICE_STATUS status = {};
        // This fails for a service that is not running, and the deletion goes on all the same.
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        DeleteService(service);
        CloseServiceHandle(service);
      }
    }
    CloseServiceHandle(manager);
  }
  services.clear();
  for (const std::wstring& file : files) {
    // A read-only file cannot be deleted, so the attributes are reset first.
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(file.c_str());
  }
  files.clear();
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) RemoveDirectoryW(it->c_str());
  folders.clear();
}
