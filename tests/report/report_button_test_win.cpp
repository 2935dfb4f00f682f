// The report in the running window: a fix mode writes it through its thread, the after-mode step
// purges its links, and the Report button opens the current report in Notepad.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cwchar>
#include <functional>
#include <string>

#include "app/app_context_win.h"
#include "app/main_window_actions_win.h"
#include "db/pattern_lists.h"
#include "report/report_file.h"
#include "report/scan_objects.h"
#include "tests/support/app_driver_win.h"
#include "ui/commands.h"
#include "ui/main_window_win.h"
#include "ui/secondary_windows_win.h"

namespace {

// The Notepad that this process started; null while there is none.
HANDLE ChildNotepad() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless dwSize holds the structure's size beforehand.
  entry.dwSize = sizeof(entry);
  HANDLE found = nullptr;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && found == nullptr;
       more = Process32NextW(snapshot, &entry)) {
    // Matching the parent id as well as the name passes over a Notepad that some other process
    // started, which matters because the test terminates what it finds here.
    if (entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, L"notepad.exe") == 0) {
      // CommandLineOf needs the query and read rights; the test's cleanup needs the terminate and
      // synchronize rights. The caller owns the handle and must close it. If opening fails, found
      // stays null and the walk goes on.
      found = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                          entry.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  return found;
}

// The command line a process was given, read from its process parameters.
std::wstring CommandLineOf(HANDLE process) {
  PROCESS_BASIC_INFORMATION basic = {};
  // Zero is the success status. PebBaseAddress is an address inside the other process, so it can't
  // be dereferenced here and is read with ReadProcessMemory.
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof(basic), nullptr) != 0) return L"";
  PEB peb = {};
  RTL_USER_PROCESS_PARAMETERS parameters = {};
  // Two hops: the PEB holds the pointer to the parameter block, and the block holds the command
  // line's length and buffer address. The second read depends on the first, so their order is
  // fixed.
  if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof(peb), nullptr) ||
      !ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof(parameters), nullptr)) {
    return L"";
  }
  // Length counts bytes, not characters: 20 bytes make a string of 10 wide characters.
  std::wstring line(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
  if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(), parameters.CommandLine.Length, nullptr)) {
    return L"";
  }
  return line;
}

TEST(ReportButton, FixModeWritesAndPurgesAndReportOpensIt) {
  AppContext context;
  ScanObjects objects;
  PatternLists patterns;
  ReportList reports;
  WorkerParams params;
  context.ui.instance = GetModuleHandleW(nullptr);
  context.ui.ui_thread_id = GetCurrentThreadId();
  context.ui.class_name = L"OSTRIVEXV8";
  context.ui.title = L"Ostrivex";
  context.ui.layout_width = 800;
  context.ui.layout_height = 600;
  context.no_driver = true;
  context.system.is_64bit = true;
  context.system.folders[kFolderSystem] = L"C:\\windows\\system32";
  // Fresh folders keep earlier runs out of the result; the number 1 expected in the report's name
  // below depends on an empty desktop folder.
  context.system.folders[kFolderTemp] = FreshFolder(L"report-temp");
  context.system.quarantine_folder = FreshFolder(L"report-quarantine");
  const std::wstring desktop = FreshFolder(L"report-desktop");
  context.system.folders[kFolderDesktop] = desktop;
  // A finding with a foreign link: the purge must defuse it in the file the button opens.
  objects.external_hives.push_back(L"http://evil.example/hive");
  // params keeps the addresses of these locals, so the test must not return while the mode thread
  // still uses them.
  params.objects = &objects;
  params.patterns = &patterns;
  params.context = &context;
  params.reports = &reports;
  AttachSecondaryWindows(context.ui);
  ASSERT_TRUE(RegisterWindowClasses(context.ui));
  AttachMainWindowActions(params);
  HWND window = CreateMainWindow(context.ui, SW_SHOW);
  ASSERT_NE(window, nullptr);

  // SendMessageW returns after the window procedure has handled the command, so the thread handle
  // can be checked on the next line.
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(kCmdFixProxy, 0), 0);
  ASSERT_NE(context.ui.mode_thread, nullptr);
  // The report list and the file are read below without a lock, so the thread must have ended
  // first.
  ASSERT_TRUE(PumpUntil([&] { return ThreadEnded(context.ui.mode_thread); }, 60000));

  ASSERT_EQ(reports.records.size(), 1u);
  const std::wstring name = reports.records[0].name;
  EXPECT_EQ(name.rfind(L"OXreport[1]_PR_", 0), 0u);
  std::vector<std::wstring> lines = ReadUtf8Lines(CurrentReportPath(&reports));
  ASSERT_FALSE(lines.empty());
  bool purged = false;
  bool kept = false;
  for (const std::wstring& line : lines) {
    purged = purged || line == L"-> hxxp://evil.example/hive";
    kept = kept || line.find(L"http://www.ostrivex.example/feedback/") != std::wstring::npos;
    // This runs on each line, so a live copy of the link anywhere in the report fails the test,
    // even if the expected purged line is there too.
    EXPECT_EQ(line.find(L"http://evil"), std::wstring::npos) << "a live foreign link";
  }
  EXPECT_TRUE(purged);
  EXPECT_TRUE(kept) << "the maker's own links stay";

  // The Report button starts Notepad on that file.
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(kCmdReport, 0), 0);
  HANDLE notepad = nullptr;
  // The lambda stores the handle in the outer variable, so the poll that succeeds also hands over
  // the process that the steps below use and close.
  ASSERT_TRUE(PumpUntil([&] { return (notepad = ChildNotepad()) != nullptr; }, 30000)) << "Notepad did not start";
  // The expected command line is one space and the bare path, with no program name and no quotes.
  EXPECT_EQ(CommandLineOf(notepad), L" " + CurrentReportPath(&reports));
  // Termination is asynchronous, so the wait gives the process up to five seconds to be gone.
  TerminateProcess(notepad, 0);
  WaitForSingleObject(notepad, 5000);
  CloseHandle(notepad);
  if (context.ui.blink_thread != nullptr) {
    TerminateThread(context.ui.blink_thread, 0);
    CloseHandle(context.ui.blink_thread);
  }
  DestroyWindow(window);
}

}  // namespace
