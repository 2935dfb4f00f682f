// Drives the real program in the Wine prefix: start-up, the run marker and the debug log, the
// single instance, the process's own access list and the crash path.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/support/app_driver_win.h"

namespace {

// Starts the built program as a separate process and judges it from outside by its windows, its
// exit code and the files it leaves. The evidence is the OX_Mtx marker in a fresh temp folder and
// debug.log in the quarantine folder on the desktop. The Startup fixture resets both and plants
// Eula.txt, which the Eula fixture takes away again to get a first run. The crash cases use the
// test-hooks program, told through OX_TEST_CRASH how to fail. A marker from one run makes the next
// one log, so cases that need a log plant it or crash first.
constexpr DWORD kWindowTimeout = 60000;
constexpr DWORD kExitTimeout = 30000;
// Exit codes are read as an unsigned DWORD, where -1 appears as 0xFFFFFFFF.
constexpr DWORD kCrashExitCode = 0xFFFFFFFFu;
const wchar_t* kMainClass = L"OSTRIVEXV8";

std::wstring QuarantineFolder() { return DesktopFolder() + L"\\OX_Quarantine"; }
std::wstring DebugLogPath() { return QuarantineFolder() + L"\\debug.log"; }

// The text after the "[MM:SS:mmmm]\t" stamp, or the line itself when it has no stamp.
std::wstring WithoutStamp(const std::wstring& line) {
  // The stamp fills indexes 0 to 12: in "[01:02:0345]\tText" the colons are at 3 and 6, the
  // bracket at 11 and the tab at 12. The size test comes first so that the indexes exist; a stamp
  // with no text after it is returned whole.
  bool stamped = line.size() > 13 && line[0] == L'[' && line[3] == L':' && line[6] == L':' && line[11] == L']' &&
                 line[12] == L'\t';
  return stamped ? line.substr(13) : line;
}

bool LogHasLine(const std::vector<std::wstring>& lines, const std::wstring& text) {
  for (const std::wstring& line : lines) {
    // The whole text must be equal; a line that merely contains it does not count.
    if (WithoutStamp(line) == text) return true;
  }
  return false;
}

// Waits until the log holds a line (the pre-scan writes its last line on its own thread).
std::vector<std::wstring> WaitForLogLine(const std::wstring& text) {
  std::vector<std::wstring> lines;
  // 600 rounds of 100 ms give about a minute. Running out of time is not reported: the last lines
  // read are returned, so callers must check the content themselves.
  for (int i = 0; i < 600; ++i) {
    lines = ReadUtf8Lines(DebugLogPath());
    if (LogHasLine(lines, text)) break;
    Sleep(100);
  }
  return lines;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = FreshFolder(L"startup");
    // The log lies outside temp_, so a fresh temp folder does not clear it, and lines of an
    // earlier case would be read as this one's.
    DeleteFileW(DebugLogPath().c_str());
    // These cases are about start-up, not the licence: it counts as accepted in an earlier run.
    CreateDirectoryW(QuarantineFolder().c_str(), nullptr);
    CreateFileIn(QuarantineFolder() + L"\\Eula.txt");
  }
  void TearDown() override {
    // GoogleTest calls TearDown after a failed ASSERT too, so a program left running cannot make
    // the next case's start a refused second instance.
    StopApp(app_);
    StopApp(second_);
  }
  std::wstring Marker() const { return temp_ + L"\\OX_Mtx"; }
  void CreateFileIn(const std::wstring& path) {
    // CREATE_ALWAYS leaves an empty file and cuts an existing one to nothing. The handle is closed
    // at once, since share mode 0 would keep the program from opening the file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  HWND StartMain(const std::wstring& arguments = L"") {
    app_ = StartApp({AppPath(kProgramFile), arguments, temp_, {}});
    // ASSERT needs a void function, so a failed start is only noted here and callers must check
    // the returned window for null.
    EXPECT_TRUE(app_.started);
    return WaitForWindow(app_.process.dwProcessId, kMainClass, nullptr, kWindowTimeout);
  }
  void CloseAndExpectCleanEnd(HWND window) {
    CloseMainWindow(window);
    // The exit has to come before the marker check, because the marker exists for as long as the
    // program runs.
    EXPECT_EQ(WaitForExit(app_, kExitTimeout), 0u);
    EXPECT_FALSE(FileExists(Marker())) << "a clean end removes the run marker";
  }

  std::wstring temp_;
  RunningApp app_;
  RunningApp second_;
};

TEST_F(Startup, CleanStartLeavesMarkerWhileRunningAndNoLog) {
  HWND window = StartMain();
  ASSERT_NE(window, nullptr);
  wchar_t title[512] = {};
  GetWindowTextW(window, title, 512);
  std::wstring text = title;
  // rfind with position 0 can match only at the start, so 0 means the title begins with the name.
  EXPECT_EQ(text.rfind(L"Ostrivex ", 0), 0u) << "title: " << std::string(text.begin(), text.end());
#ifdef _WIN64
  EXPECT_NE(text.find(L" -- v8.5.1 _x64_"), std::wstring::npos);
#else
  // The 32-bit program runs as a WOW64 process here: it is not the x64 build and must not say so.
  EXPECT_NE(text.find(L" -- v8.5.1"), std::wstring::npos);
  EXPECT_EQ(text.find(L"_x64_"), std::wstring::npos);
#endif
  EXPECT_TRUE(FileExists(Marker())) << "the running program keeps its marker";
  Sleep(500);
  EXPECT_FALSE(FileExists(DebugLogPath())) << "no log after a clean previous run";
  CloseAndExpectCleanEnd(window);
  // Checked again after the exit, because a logging run also writes lines while it shuts down,
  // such as "Delete Mutex File".
  EXPECT_FALSE(FileExists(DebugLogPath()));
}

TEST_F(Startup, MarkerLeftBehindTurnsTheLogOn) {
  CreateFileIn(Marker());
  HWND window = StartMain();
  ASSERT_NE(window, nullptr);
  // Waiting for the pre-scan's last line gives the checks for absent driver steps a finished
  // pre-scan to look at.
  std::vector<std::wstring> lines = WaitForLogLine(L"***** PreScan OK *****");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(WithoutStamp(lines[0]), L"***** Global Init *****");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(WithoutStamp(lines[1]), L"Has crashed before : Yes");
  // WithoutStamp returns an unstamped line unchanged, so a difference proves that the stamp is
  // there.
  EXPECT_NE(lines[1], WithoutStamp(lines[1])) << "lines carry the time stamp";
  EXPECT_TRUE(LogHasLine(lines, L"Create mutex : Ostrivex"));
  EXPECT_TRUE(LogHasLine(lines, L"Os Getted : Windows 7 (6.1.7601 Service Pack 1) 64 bits version"));
  EXPECT_TRUE(LogHasLine(lines, L"***** GUI Init OK *****"));
  // On a 64-bit system the pre-scan takes none of the driver's steps and installs nothing.
  for (const wchar_t* step : {L"Loading Driver", L"Loading True SSDT", L"Send KiServiceTable", L"Get kernel base"}) {
    EXPECT_FALSE(LogHasLine(lines, step)) << "a 64-bit pre-scan logs no driver step";
  }
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_FALSE(FileExists(std::wstring(system) + L"\\drivers\\Deepglass.sys"));
  HKEY service = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\Deepglass", 0,
                          KEY_READ | KEY_WOW64_64KEY, &service),
            ERROR_SUCCESS);
  if (service != nullptr) RegCloseKey(service);
  CloseAndExpectCleanEnd(window);
  // The log is read afresh once the program has ended: the shutdown lines are not in the earlier
  // copy.
  lines = ReadUtf8Lines(DebugLogPath());
  EXPECT_TRUE(LogHasLine(lines, L"Delete Mutex File"));
  EXPECT_FALSE(LogHasLine(lines, L"Unload Driver")) << "a 64-bit system never touches the driver";
}

TEST_F(Startup, SecondInstanceIsRefusedAndTheFirstKeepsRunning) {
  HWND window = StartMain();
  ASSERT_NE(window, nullptr);
  // Both instances get the same temp folder and so the same marker path, which lets the case show
  // that the refused one leaves the marker alone.
  second_ = StartApp({AppPath(kProgramFile), L"", temp_, {}});
  ASSERT_TRUE(second_.started);
  HWND box = WaitForWindow(second_.process.dwProcessId, L"#32770", L"Error", kWindowTimeout);
  ASSERT_NE(box, nullptr) << "the second instance shows its message";
  EXPECT_EQ(MessageBoxText(box), L"Ostrivex is already running");
  EXPECT_EQ(WaitForWindow(second_.process.dwProcessId, kMainClass, nullptr, 0), nullptr);
  PressOk(box);
  EXPECT_EQ(WaitForExit(second_, kExitTimeout), 0u);
  // A zero wait on a process handle gives WAIT_TIMEOUT while the process still runs.
  EXPECT_EQ(WaitForSingleObject(app_.process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(FileExists(Marker())) << "the first instance's marker stays";
  CloseAndExpectCleanEnd(window);
}

TEST_F(Startup, OtherProcessesCannotTerminateTheProgram) {
  HWND window = StartMain();
  ASSERT_NE(window, nullptr);
  DWORD pid = app_.process.dwProcessId;
  HANDLE terminate = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  EXPECT_EQ(terminate, nullptr) << "terminate access must be refused";
  if (terminate != nullptr) CloseHandle(terminate);
  else EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE write = OpenProcess(PROCESS_VM_WRITE | PROCESS_VM_OPERATION, FALSE, pid);
  EXPECT_EQ(write, nullptr) << "no entry grants anything else either";
  if (write != nullptr) CloseHandle(write);
  CloseAndExpectCleanEnd(window);
}

struct CrashCase {
  // Becomes part of the test's name, where GoogleTest allows no spaces or dashes.
  const char* name;
  const wchar_t* request;        // OX_TEST_CRASH
  bool report_already_sent;      // a file named after the version in TEMP
  bool expect_message;           // text 339 with caption "Crash"
};

class Crash : public Startup, public ::testing::WithParamInterface<CrashCase> {};

// Two runs share temp_: the first crashes and leaves its marker, then the ordinary program starts,
// finds it and logs.
TEST_P(Crash, EndsWithMinusOneAndTheNextRunLogs) {
  const CrashCase& c = GetParam();
  if (c.report_already_sent) CreateFileIn(temp_ + L"\\8.5.1");
  app_ = StartApp({AppPath(kTestHooksProgramFile), L"", temp_, {{L"OX_TEST_CRASH", c.request}}});
  ASSERT_TRUE(app_.started);
  if (c.expect_message) {
    HWND box = WaitForWindow(app_.process.dwProcessId, L"#32770", L"Crash", kWindowTimeout);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box),
              L"Oops! The program has crashed. Please restart it to generate\na debug log.");
    PressOk(box);
  }
  // This takes the longer window timeout because, in the rows without a message, it also covers
  // the start-up and the crash itself.
  EXPECT_EQ(WaitForExit(app_, kWindowTimeout), kCrashExitCode);
  EXPECT_TRUE(FileExists(Marker())) << "a crash leaves the marker behind";
  StopApp(app_);

  HWND window = StartMain();
  ASSERT_NE(window, nullptr);
  std::vector<std::wstring> lines = WaitForLogLine(L"***** PreScan OK *****");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(WithoutStamp(lines[1]), L"Has crashed before : Yes");
  CloseAndExpectCleanEnd(window);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Crash,
    ::testing::Values(CrashCase{"WorkerException", L"worker-throw", false, true},
                      CrashCase{"WorkerFault", L"worker-fault", false, true},
                      CrashCase{"ReportAlreadySent", L"worker-throw", true, false},
                      CrashCase{"UiThread", L"ui-throw", false, false}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });


// Waits until the condition holds; false after the timeout.
template <typename Condition>
bool WaitUntil(Condition done, DWORD timeout_ms = kWindowTimeout) {
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 gives
  // 0x200, or 512 ms.
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeout_ms) return false;
    Sleep(100);
  }
  return true;
}

bool ButtonEnabled(HWND window, int id) {
  HWND button = GetDlgItem(window, id);
  // A control that does not exist counts as disabled, so WaitUntil can poll before it has been
  // created.
  return button != nullptr && IsWindowEnabled(button) != FALSE;
}

// Posting returns before the command is handled, so callers must wait for its effect. It also
// bypasses the button's enabled state, which is why the cases check that separately.
void Press(HWND window, int id) { PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// The mode buttons by id: Scan, Delete, Fix Host, Fix Proxy, Fix DNS, Fix Shortcuts, Report.
const int kModeButtons[7] = {151, 153, 157, 155, 156, 158, 154};

class Eula : public Startup {
 protected:
  void SetUp() override {
    Startup::SetUp();
    // Must follow the base SetUp, which has just created this file; without it the program asks
    // for the licence.
    DeleteFileW(EulaFile().c_str());
  }
  std::wstring EulaFile() const { return QuarantineFolder() + L"\\Eula.txt"; }
};

TEST_F(Eula, DeclineDeletesTheLicenceFileAndEndsCleanly) {
  HWND window = StartMain();
  ASSERT_NE(window, nullptr);
  HWND eula = WaitForWindow(app_.process.dwProcessId, L"eula", L"Eula - Please read", kWindowTimeout);
  ASSERT_NE(eula, nullptr);
  EXPECT_TRUE(FileExists(EulaFile())) << "the licence is dropped before it is shown";
  EXPECT_FALSE(ButtonEnabled(window, 151)) << "no mode before the licence is accepted";
  Press(eula, 166);
  EXPECT_EQ(WaitForExit(app_, kExitTimeout), 0u);
  EXPECT_FALSE(FileExists(EulaFile()));
  EXPECT_FALSE(FileExists(Marker())) << "an orderly shutdown ran";
}

TEST_F(Eula, AcceptEnablesTheModesAScanEnablesAllAndTheNextStartAsksNothing) {
  HWND window = StartMain();
  ASSERT_NE(window, nullptr);
  HWND eula = WaitForWindow(app_.process.dwProcessId, L"eula", nullptr, kWindowTimeout);
  ASSERT_NE(eula, nullptr);
  Press(eula, 165);
  // The pre-scan enables the controls one after the other, the option boxes last.
  ASSERT_TRUE(WaitUntil([&] { return ButtonEnabled(window, 164); })) << "the pre-scan ends";
  EXPECT_FALSE(IsWindowVisible(eula));
  // Indexes 1 and 6 are Delete (153) and Report (154), which stay off until a Scan has ended.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ButtonEnabled(window, kModeButtons[i]), i != 1 && i != 6) << i;
  for (int box : {161, 163, 164}) EXPECT_TRUE(ButtonEnabled(window, box)) << box;
  EXPECT_TRUE(FileExists(EulaFile())) << "kept as the mark of acceptance";

  Press(window, 151);
  // The worker enables the buttons one after the other: wait for all of them, Delete and Report too.
  EXPECT_TRUE(WaitUntil([&] {
    for (int id : kModeButtons) {
      if (!ButtonEnabled(window, id)) return false;
    }
    return true;
  })) << "every mode button comes on when the Scan ends";
  CloseAndExpectCleanEnd(window);

  window = StartMain();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return ButtonEnabled(window, 164); }));
  // Looked for only after box 164 is enabled, when the pre-scan is over, so a missing licence
  // window is not just one that is still to come.
  EXPECT_EQ(WaitForWindow(app_.process.dwProcessId, L"eula", nullptr, 0), nullptr);
  CloseAndExpectCleanEnd(window);
}

struct CrashAnswer {
  const char* name;
  int button;        // 165 Yes, 166 No
  bool error_box;    // the upload cannot be sent: Yes ends in the "Error" box
};

class CrashWindow : public Startup, public ::testing::WithParamInterface<CrashAnswer> {};

TEST_P(CrashWindow, ARunThatLogsAsksAboutTheLogAndEndsWithMinusOne) {
  const CrashAnswer& c = GetParam();
  CreateFileIn(Marker());  // the previous run crashed: this one logs
  // No service listens on port 1: the upload cannot be sent (report_online_win_tests sends one).
  app_ = StartApp({AppPath(kTestHooksProgramFile), L"", temp_,
                   {{L"OX_TEST_CRASH", L"worker-throw"}, {L"OX_TEST_SERVICE_URL", L"http://127.0.0.1:1"}}});
  ASSERT_TRUE(app_.started);
  HWND crash = WaitForWindow(app_.process.dwProcessId, L"child", L"Debug log sending", kWindowTimeout);
  ASSERT_NE(crash, nullptr);
  std::wstring message;
  ASSERT_TRUE(WaitUntil([&] {
    // The window can be found before its text is complete, hence the polling; the lambda writes to
    // the outer message, which keeps the final text for the path check.
    message = MessageBoxText(crash);
    return message.find(L"debug.log") != std::wstring::npos;
  })) << "text 337 followed by the log path";
  EXPECT_NE(message.find(DebugLogPath()), std::wstring::npos);
  Press(crash, c.button);
  if (c.error_box) {
    HWND box = WaitForWindow(app_.process.dwProcessId, L"#32770", L"Error", kWindowTimeout);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box), L"Error");
    PressOk(box);
  }
  EXPECT_EQ(WaitForExit(app_, kExitTimeout), kCrashExitCode);
  // In the Crash cases a file of this name suppresses the message, so an upload that failed must
  // not leave one.
  EXPECT_FALSE(FileExists(temp_ + L"\\8.5.1")) << "nothing was sent, so no version marker";
}

INSTANTIATE_TEST_SUITE_P(Answers, CrashWindow,
                         ::testing::Values(CrashAnswer{"Yes", 165, true}, CrashAnswer{"No", 166, false}),
                         [](const ::testing::TestParamInfo<CrashAnswer>& info) { return std::string(info.param.name); });

}  // namespace
