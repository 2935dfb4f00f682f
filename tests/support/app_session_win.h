#pragma once
// Reads and drives the real program's main window from a test: its buttons, its list views (whose
// texts live in the program's address space), and one mode run from the button to its end.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/app_driver_win.h"

inline constexpr const wchar_t* kMainWindowClass = L"OSTRIVEXV8";
inline constexpr int kScanButtonId = 151;
inline constexpr int kDeleteButtonId = 153;
inline constexpr int kAntiRootkitBoxId = 164;

template <typename Condition>
bool WaitUntil(Condition done, DWORD timeout_ms, DWORD poll_ms = 100) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(poll_ms);
  }
  return true;
}

bool ButtonEnabled(HWND window, int id);
void Press(HWND window, int id);

// The program's list views live in its own address space: their item structures and texts go
// through a block allocated there (the creation handle keeps full access, whatever list the
// program later puts on its process).
class RemoteList {
 public:
  RemoteList(HANDLE process, HWND list);
  ~RemoteList();
  RemoteList(const RemoteList&) = delete;
  RemoteList& operator=(const RemoteList&) = delete;
  bool ok() const { return block_ != nullptr; }
  int Rows() const;
  std::wstring Cell(int row, int column) const;
  // Every row's first `columns` cells.
  std::vector<std::vector<std::wstring>> Cells(int columns) const;
  bool Checked(int row) const;
  void Uncheck(int row) const;

 private:
  static constexpr int kTextChars = 1024;
  static constexpr SIZE_T kBlockSize = sizeof(LVITEMW) + (kTextChars + 1) * sizeof(wchar_t);
  HANDLE process_;
  HWND list_;
  std::uint8_t* block_ = nullptr;
};

// The list view of the tab control that is shown now (the processes page after the pre-scan), or
// null.
HWND VisibleList(HWND window);
// The registry page: the shown list view with check boxes (a Scan selects it), or null.
HWND RegistryList(HWND window);

// The program's debug log (a run marker in the temporary folder turns it on) and its last lines.
std::wstring DebugLogPath();
std::string DebugLogTail(std::size_t lines = 40);

// Starts the program with the debug log on and waits until its window is up and the pre-scan is
// over; the main window, or null (with `why` filled) when either never happens.
HWND StartAfterPreScan(RunningApp& app, const std::wstring& arguments, const std::wstring& temp_folder,
                       std::string& why, DWORD timeout_ms = 60000);
// The same for another program file or with further environment variables.
HWND StartAfterPreScan(RunningApp& app, const AppLaunch& launch, std::string& why, DWORD timeout_ms = 60000);
// Presses a mode button and waits for the mode to end: its buttons go off, then all come back. A
// question (a file whose removal waits for the reboot) is answered No. False, with `why`, when the
// mode never starts, never ends or the program crashed.
bool RunMode(RunningApp& app, HWND window, int button, std::string& why, DWORD timeout_ms = 180000);

// The newest report of a kind ("S" Scan, "D" Delete) on the desktop; empty when there is none.
std::wstring NewestReport(const wchar_t* kind);
// List rows for a failure message: a line per row, its cells split by " | ".
std::string DescribeRows(const std::vector<std::vector<std::wstring>>& rows);

// A shell folder (CSIDL_*) of the prefix's user.
std::wstring ShellFolder(int csidl);

// What a test seeded into the shared prefix (Run values, services, files, the folders it created),
// taken out again by Undo, so that a later test's Scan of the "clean" prefix does not find it.
struct SeededState {
  struct Value {
    HKEY root;
    REGSAM view;
    std::wstring path;
    std::wstring name;
  };
  std::vector<Value> values;
  std::vector<Value> keys;  // the name is unused
  std::vector<std::wstring> services;
  std::vector<std::wstring> files;
  std::vector<std::wstring> folders;  // in creation order

  // Creates the folder and its missing parents, recording the ones it made.
  void CreateFolders(const std::wstring& folder);
  // Each writes one artefact and records it; false when the write failed.
  bool WriteFile(const std::wstring& path, const unsigned char* bytes, std::size_t size);
  bool SetValue(HKEY root, REGSAM view, const std::wstring& path, const std::wstring& name, DWORD type,
                const std::wstring& text);
  // A key (with its missing parents); removed whole by Undo.
  bool CreateKey(HKEY root, REGSAM view, const std::wstring& path);
  // A service that already exists counts as written.
  bool InstallService(const std::wstring& name, DWORD type, DWORD start, const std::wstring& image);
  // Removes everything recorded, newest first; services are stopped first.
  void Undo();
};
