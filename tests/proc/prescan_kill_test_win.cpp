// The real program's pre-scan against a black-listed process and a black-listed window title: the
// processes page shows what was killed, and -nokill leaves both running.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/app_driver_win.h"
#include "tests/support/app_session_win.h"

// The helper program as bytes, written to disk under whatever name a case needs.
extern const unsigned char kProcTestHelper[];
extern const unsigned kProcTestHelper_size;

namespace {

constexpr DWORD kWindowTimeout = 60000;

std::wstring QuarantineFolder() { return DesktopFolder() + L"\\OX_Quarantine"; }

// The texts of the program's processes list, read through a block in its address space.
std::vector<std::vector<std::wstring>> ProcessRows(HANDLE process, HWND window) {
  std::vector<std::vector<std::wstring>> rows;
  // The list views are children of the tab control, one of several being visible at a time, so the
  // visible one is taken as the page on show.
  HWND tab = FindWindowExW(window, nullptr, WC_TABCONTROLW, nullptr);
  HWND list = nullptr;
  for (HWND l = FindWindowExW(tab, nullptr, WC_LISTVIEWW, nullptr); l != nullptr;
       l = FindWindowExW(tab, l, WC_LISTVIEWW, nullptr)) {
    if (IsWindowVisible(l)) {
      list = l;
      break;
    }
  }
  // An empty result also covers a page that is not there yet; the test calls again until its rows
  // appear.
  if (list == nullptr) return rows;
  constexpr int kChars = 1024;
  // The block holds the LVITEMW followed by the text buffer. Both must lie in the other process,
  // because Windows does not translate the pointers of LVM_GETITEMTEXTW between processes. The
  // structure contains pointers, so this test and the program need the same bitness.
  const SIZE_T size = sizeof(LVITEMW) + (kChars + 1) * sizeof(wchar_t);
  auto* block = static_cast<std::uint8_t*>(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
  if (block == nullptr) return rows;
  int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    std::vector<std::wstring> cells;
    for (int column = 0; column < 5; ++column) {
      LVITEMW item = {};
      item.iSubItem = column;
      // An address in the program's memory, just behind the structure; it must not be dereferenced
      // here.
      item.pszText = reinterpret_cast<LPWSTR>(block + sizeof(LVITEMW));
      item.cchTextMax = kChars;
      WriteProcessMemory(process, block, &item, sizeof(item), nullptr);
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(block));
      // Zeroed and one character longer than what is read, so the text ends even if all 1024
      // characters are filled.
      wchar_t text[kChars + 1] = {};
      ReadProcessMemory(process, block + sizeof(LVITEMW), text, kChars * sizeof(wchar_t), nullptr);
      cells.emplace_back(text);
    }
    rows.push_back(cells);
  }
  // MEM_RELEASE requires a size of 0 and frees the whole block.
  VirtualFreeEx(process, block, 0, MEM_RELEASE);
  return rows;
}

// The row whose process id column reads `pid`; empty when there is none.
std::vector<std::wstring> RowOf(const std::vector<std::vector<std::wstring>>& rows, DWORD pid) {
  for (const auto& row : rows) {
    // Index 2 is in range because ProcessRows gives each row five cells.
    if (row[2] == std::to_wstring(pid)) return row;
  }
  return {};
}


struct Helper {
  PROCESS_INFORMATION info = {};
};

// Writes the embedded program under the given name and starts it. If the file cannot be created or
// the process does not start, the handles stay null, which the test checks before going on.
Helper StartHelper(const std::wstring& name, const std::wstring& arguments) {
  Helper helper;
  std::wstring folder = FreshFolder(L"prescan-kill");
  std::wstring path = folder + L"\\" + name;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return helper;
  DWORD written = 0;
  WriteFile(file, kProcTestHelper, kProcTestHelper_size, &written, nullptr);
  CloseHandle(file);
  // The quotes keep a path with spaces together, and the string must be writable because
  // CreateProcessW may change its command line.
  std::wstring command = L"\"" + path + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &helper.info);
  WaitForInputIdle(helper.info.hProcess, 5000);
  return helper;
}

// Does nothing for a helper that never started or was already stopped. One the program has killed
// still needs its handles closed, so it takes the full path; the wait is there because
// TerminateProcess returns before the process is gone.
void StopHelper(Helper& helper) {
  if (helper.info.hProcess == nullptr) return;
  TerminateProcess(helper.info.hProcess, 0);
  WaitForSingleObject(helper.info.hProcess, 5000);
  CloseHandle(helper.info.hProcess);
  CloseHandle(helper.info.hThread);
  helper.info = {};
}

// A wait of zero only asks: a process handle is signalled once the process has ended, so a timeout
// means it still runs.
bool Running(const Helper& helper) { return WaitForSingleObject(helper.info.hProcess, 0) == WAIT_TIMEOUT; }

class PreScanKill : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Fails harmlessly when the folder exists already. The empty Eula.txt has to be in place
    // before the program starts.
    CreateDirectoryW(QuarantineFolder().c_str(), nullptr);
    HANDLE eula = CreateFileW((QuarantineFolder() + L"\\Eula.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(eula, INVALID_HANDLE_VALUE);
    CloseHandle(eula);
  }
  void TearDown() override {
    // The program goes first, so it no longer works on the helpers while they are stopped.
    // GoogleTest runs this after a failed assertion too.
    StopApp(app_);
    StopHelper(process_);
    StopHelper(window_owner_);
  }
  RunningApp app_;
  Helper process_;
  Helper window_owner_;
};

// Both helpers are the same program: one is found by its file name, the other by its window title.
// Each is checked twice, in the row shown and in whether the process still lives, so a status text
// without a real kill fails.
TEST_P(PreScanKill, KillsOrSparesWhatTheDatabaseNames) {
  const bool no_kill = GetParam();
  process_ = StartHelper(L"hbmain.exe", L"sleep");
  window_owner_ = StartHelper(L"tool.exe", L"window \"Security Tool\"");
  ASSERT_NE(process_.info.hProcess, nullptr);
  ASSERT_NE(window_owner_.info.hProcess, nullptr);
  // The title must be on screen before the program starts, or its pre-scan could pass before there
  // is a window to find.
  ASSERT_TRUE(WaitUntil([] { return FindWindowW(nullptr, L"Security Tool") != nullptr; }, 10000));

  app_ = StartApp({AppPath(kProgramFile), no_kill ? L"-nokill" : L"", FreshFolder(L"prescan-kill-temp"), {}});
  ASSERT_TRUE(app_.started);
  HWND window = WaitForWindow(app_.process.dwProcessId, kMainWindowClass, nullptr, kWindowTimeout);
  ASSERT_NE(window, nullptr);
  // The buttons are on before the pre-scan starts too: wait for the rows themselves.
  std::vector<std::vector<std::wstring>> rows;
  std::vector<std::wstring> process_row;
  std::vector<std::wstring> window_row;
  // The result of the wait is not used, because the assertions below tell which row is missing and
  // print the rows read last.
  WaitUntil(
      [&] {
        rows = ProcessRows(app_.process.hProcess, window);
        process_row = RowOf(rows, process_.info.dwProcessId);
        window_row = RowOf(rows, window_owner_.info.dwProcessId);
        return !process_row.empty() && !window_row.empty();
      },
      kWindowTimeout);
  ASSERT_FALSE(process_row.empty()) << DescribeRows(rows);
  ASSERT_FALSE(window_row.empty()) << DescribeRows(rows);
  const std::wstring status = no_kill ? L"[NoKill]" : L"KILLED [TermProc]";
  EXPECT_EQ(process_row[0], status);
  EXPECT_EQ(process_row[1], L"BLACKLIST");
  EXPECT_EQ(process_row[3], L"hbmain.exe");
  EXPECT_EQ(window_row[0], status);
  EXPECT_EQ(window_row[1], L"WINDOW");
  EXPECT_EQ(window_row[3], L"tool.exe");
  EXPECT_EQ(Running(process_), no_kill);
  EXPECT_EQ(Running(window_owner_), no_kill);
}

// The parameter is the switch itself: false runs the killing case and true the one with -nokill,
// and the names make the two distinguishable in the test output.
INSTANTIATE_TEST_SUITE_P(Switch, PreScanKill, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "NoKill" : "Kill"; });

}  // namespace
