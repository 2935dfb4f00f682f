// The program against the maker's service run on this machine (tests/report/online_services_run.py
// starts it, gives its address in OX_TEST_SERVICE_URL and checks what it stored afterwards): the
// version check of the real program for each kind of reply, the crash window's upload of the debug
// log, the feedback after a Scan, and the requests' edges called directly. What the service must
// hold is left in OX_TEST_EXCHANGE_DIR for the runner: "upload-N.log" (the exact bytes), ".email"
// and ".path" beside it, "feedback-scan.txt" (the report that was sent) and "feedback-direct.txt"
// (the text a direct SendFeedback must arrive as).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/debug_log.h"
#include "platform/text.h"
#include "report/online_services_win.h"
#include "report/service_address.h"
#include "tests/support/app_session_win.h"
#include "ui/commands.h"

namespace {

constexpr DWORD kWindowTimeout = 60000;
constexpr DWORD kExitTimeout = 30000;
constexpr DWORD kCrashExitCode = 0xFFFFFFFFu;
constexpr int kCrashYes = 165;
constexpr int kCrashEmailBox = 181;

std::wstring Env(const wchar_t* name) {
  wchar_t value[1024] = {};
  DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return (length > 0 && length < 1024) ? std::wstring(value) : std::wstring();
}

std::wstring ServiceUrl() { return Env(L"OX_TEST_SERVICE_URL"); }
std::wstring Exchange() { return Env(L"OX_TEST_EXCHANGE_DIR"); }
std::wstring QuarantineFolder() { return DesktopFolder() + L"\\OX_Quarantine"; }

// The published version, as the service reads it afresh for every request.
bool Publish(const std::string& version) { return WriteFileBytes(Exchange() + L"\\version.txt", version); }

bool LogHas(const std::vector<std::wstring>& lines, const std::wstring& text) {
  for (const std::wstring& line : lines) {
    if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) return true;
  }
  return false;
}

bool LogHasFragment(const std::vector<std::wstring>& lines, const std::wstring& text) {
  for (const std::wstring& line : lines) {
    if (line.find(text) != std::wstring::npos) return true;
  }
  return false;
}

class Online : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ServiceUrl().empty() || Exchange().empty()) GTEST_SKIP() << "run by online_services_run.py, which starts the service";
    MakeFolders(QuarantineFolder());
    // The licence counts as accepted in an earlier run: these cases are about the service.
    ASSERT_TRUE(WriteFileBytes(QuarantineFolder() + L"\\Eula.txt", "accepted"));
    temp_ = FreshFolder(L"online");
  }
  void TearDown() override { StopApp(app_); }

  // The test build of the program, with the debug log on (a run marker as after a crash) and the
  // service at `url`.
  void StartProgram(const std::wstring& url, std::vector<std::pair<std::wstring, std::wstring>> environment = {}) {
    ASSERT_TRUE(WriteFileBytes(temp_ + L"\\OX_Mtx", ""));
    DeleteFileW(DebugLogPath().c_str());
    environment.emplace_back(L"OX_TEST_SERVICE_URL", url);
    app_ = StartApp({AppPath(kTestHooksProgramFile), L"", temp_, environment});
    ASSERT_TRUE(app_.started);
  }

  std::wstring temp_;
  RunningApp app_;
};

struct VersionCase {
  const char* name;
  const char* published;  // what follows the service's "$"
  const wchar_t* path;    // appended to the service's address: another path answers 404 without "$"
  bool asks;
  const wchar_t* logged;  // the log line that tells what was received
};

class VersionCheck : public Online, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionCheck, OnlyAnotherPublishedVersionAsksAndNoAnswerLetsTheProgramGoOn) {
  const VersionCase& c = GetParam();
  ASSERT_TRUE(Publish(c.published));
  StartProgram(ServiceUrl() + c.path);
  HWND window = WaitForWindow(app_.process.dwProcessId, kMainWindowClass, nullptr, kWindowTimeout);
  ASSERT_NE(window, nullptr);
  bool over = false;
  bool asked = false;
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (HWND box = WaitForWindow(app_.process.dwProcessId, L"#32770", nullptr, 0); box != nullptr) {
          asked = true;
          EXPECT_EQ(MessageBoxText(box),
                    L"Your version is outdated.\nPlease download the new version.\nDownload it on the website?");
          PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
        }
        over = LogHas(ReadUtf8Lines(DebugLogPath()), L"***** PreScan OK *****");
        return over;
      },
      kWindowTimeout))
      << "the pre-scan ends; the log ends with:\n" << DebugLogTail();
  EXPECT_EQ(asked, c.asks);
  std::vector<std::wstring> lines = ReadUtf8Lines(DebugLogPath());
  EXPECT_TRUE(LogHas(lines, L"Getting current build number")) << "the prefix counts as connected";
  EXPECT_TRUE(LogHas(lines, c.logged)) << DebugLogTail();
  if (std::wstring(c.logged).find(L"FAILED") != std::wstring::npos) {
    EXPECT_FALSE(LogHasFragment(lines, L"Current build number : ")) << "nothing counts as received";
  }
  // Declining, or no answer, lets the program run on: the modes are there and a close ends cleanly.
  EXPECT_TRUE(WaitUntil([&] { return ButtonEnabled(window, kScanButtonId); }, kWindowTimeout));
  CloseMainWindow(window);
  EXPECT_EQ(WaitForExit(app_, kExitTimeout), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, VersionCheck,
    ::testing::Values(VersionCase{"Same", "8.5.1", L"", false, L"Current build number : 8.5.1"},
                      VersionCase{"Newer", "8.5.2", L"", true, L"Current build number : 8.5.2"},
                      VersionCase{"Older", "8.5.0", L"", true, L"Current build number : 8.5.0"},
                      VersionCase{"SameWithLineEnd", "8.5.1\n", L"", true, L"Current build number : 8.5.1"},
                      VersionCase{"NoDollar", "8.5.2", L"/elsewhere", false, L"Getting current build number FAILED"}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST_F(Online, TheMenusUpdateCheckAsksAgainstTheVersionPublishedNow) {
  ASSERT_TRUE(Publish("8.5.1"));
  std::string why;
  HWND window = StartAfterPreScan(
      app_, AppLaunch{AppPath(kTestHooksProgramFile), L"", temp_, {{L"OX_TEST_SERVICE_URL", ServiceUrl()}}}, why);
  ASSERT_NE(window, nullptr) << why;
  ASSERT_TRUE(Publish("8.5.2"));
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(kCmdCheckUpdates, 0), 0);
  HWND box = WaitForWindow(app_.process.dwProcessId, L"#32770", nullptr, kWindowTimeout);
  ASSERT_NE(box, nullptr) << "the menu's check asks: " << DebugLogTail();
  EXPECT_EQ(MessageBoxText(box), L"Your version is outdated.\nPlease download the new version.\nDownload it on the website?");
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
  EXPECT_TRUE(WaitUntil([&] { return WaitForWindow(app_.process.dwProcessId, L"#32770", nullptr, 0) == nullptr; },
                        kWindowTimeout));
  std::vector<std::wstring> lines = ReadUtf8Lines(DebugLogPath());
  EXPECT_TRUE(LogHas(lines, L"Current build number : 8.5.1")) << "the pre-scan's check";
  EXPECT_TRUE(LogHas(lines, L"Current build number : 8.5.2")) << "the menu's check";
  // No keeps the program running.
  EXPECT_EQ(WaitForSingleObject(app_.process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseMainWindow(window);
  EXPECT_EQ(WaitForExit(app_, kExitTimeout), 0u);
}

struct UploadCase {
  const char* name;
  const wchar_t* typed;     // into the crash window's e-mail box
  const char* sent;         // the address the service must hold
};

class CrashUpload : public Online, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(CrashUpload, YesSendsTheDebugLogAndSaysSo) {
  const UploadCase& c = GetParam();
  StartProgram(ServiceUrl(), {{L"OX_TEST_CRASH", L"worker-throw"}});
  HWND crash = WaitForWindow(app_.process.dwProcessId, L"child", L"Debug log sending", kWindowTimeout);
  ASSERT_NE(crash, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return MessageBoxText(crash).find(L"debug.log") != std::wstring::npos; }, kWindowTimeout));
  if (*c.typed != L'\0') {
    HWND box = GetDlgItem(crash, kCrashEmailBox);
    ASSERT_NE(box, nullptr);
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.typed));
  }
  PostMessageW(crash, WM_COMMAND, MAKEWPARAM(kCrashYes, BN_CLICKED), 0);
  HWND sent = WaitForWindow(app_.process.dwProcessId, L"#32770", L"Info", kWindowTimeout);
  ASSERT_NE(sent, nullptr) << "no \"Report sent\" box";
  EXPECT_EQ(MessageBoxText(sent), L"Report sent");
  PressOk(sent);
  EXPECT_EQ(WaitForExit(app_, kExitTimeout), kCrashExitCode);
  EXPECT_TRUE(FileExists(temp_ + L"\\8.5.1")) << "the version marker says the report was sent";

  const std::string log = ReadFileBytes(DebugLogPath());
  ASSERT_FALSE(log.empty());
  const std::wstring stem = Exchange() + L"\\upload-" + std::wstring(c.name, c.name + std::strlen(c.name));
  ASSERT_TRUE(WriteFileBytes(stem + L".log", log));
  ASSERT_TRUE(WriteFileBytes(stem + L".email", c.sent));
  ASSERT_TRUE(WriteFileBytes(stem + L".path", to_utf8(DebugLogPath())));
}

INSTANTIATE_TEST_SUITE_P(
    Emails, CrashUpload,
    ::testing::Values(UploadCase{"typed", L"someone@example.org", "someone@example.org"},
                      UploadCase{"empty", L"", "no-address@ostrivex.example"}),
    [](const ::testing::TestParamInfo<UploadCase>& info) { return std::string(info.param.name); });

TEST_F(Online, AScanSendsItsReportWithTheMachinesFacts) {
  ASSERT_TRUE(Publish("8.5.1"));
  std::string why;
  HWND window = StartAfterPreScan(app_, AppLaunch{AppPath(kTestHooksProgramFile), L"", temp_, {{L"OX_TEST_SERVICE_URL", ServiceUrl()}}},
                                  why);
  ASSERT_NE(window, nullptr) << why;
  ASSERT_TRUE(RunMode(app_, window, kScanButtonId, why)) << why;
  const std::wstring report = NewestReport(L"S");
  ASSERT_FALSE(report.empty());
  std::vector<std::wstring> lines = ReadUtf8Lines(DebugLogPath());
  EXPECT_TRUE(LogHas(lines, L"Send report : " + report)) << DebugLogTail();
  CloseMainWindow(window);
  EXPECT_EQ(WaitForExit(app_, kExitTimeout), 0u);
  ASSERT_TRUE(WriteFileBytes(Exchange() + L"\\feedback-scan.txt", ReadFileBytes(report)));
}

// Every character of the report reaches the service: accented small letters folded, the rest as
// they are, also the ones above U+00FF that a single byte cannot carry.
TEST_F(Online, AFeedbackKeepsTheCharactersOfAnyLanguage) {
  const std::wstring report = temp_ + L"\\report.txt";
  const std::wstring text = L"Ligne 1 \u2014 caf\u00e9 \u00c9lan\r\n\u0416\u0443\u043a \u03b1 \u4e2d \xd83d\xde00\r\n";
  ASSERT_TRUE(WriteFileBytes(report, "\xef\xbb\xbf" + to_utf8(text)));
  FeedbackFields fields;
  fields.os = L"Windows XP";
  fields.bits = L"32 bits";
  fields.language = L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439";
  fields.version = L"8.5.1-direct";
  fields.infection = L"Fake.AV|Ransom.Lock";
  fields.important = L"x";
  DebugLog log;
  ASSERT_TRUE(SendFeedback(ServiceUrl(), report, fields, log));
  const std::wstring expected = L"Ligne 1 \u2014 cafe \u00c9lan\r\n\u0416\u0443\u043a \u03b1 \u4e2d \xd83d\xde00\r\n";
  ASSERT_TRUE(WriteFileBytes(Exchange() + L"\\feedback-direct.txt", to_utf8(expected)));
}

// The requests themselves, at their edges.
TEST_F(Online, ARequestTakesTheAddresssPortAndPath) {
  struct Case {
    const wchar_t* url;
    bool ok;
    const wchar_t* host;
    std::uint16_t port;
    const wchar_t* path;
  } cases[] = {
      {L"http://127.0.0.1:8080/Ostrivex/version.txt", true, L"127.0.0.1", 8080, L"/Ostrivex/version.txt"},
      {L"http://www.ostrivex.example/Ostrivex/upload.php", true, L"www.ostrivex.example", 80, L"/Ostrivex/upload.php"},
      {L"http://localhost:1", true, L"localhost", 1, L"/"},
      {L"not an address", false, L"", 0, L""},
  };
  for (const Case& c : cases) {
    UrlParts parts;
    parts.host = L"untouched";
    ASSERT_EQ(SplitUrl(c.url, parts), c.ok) << to_utf8(c.url);
    if (!c.ok) {
      EXPECT_EQ(parts.host, L"untouched");
      continue;
    }
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(parts.path, c.path);
  }
  UrlParts built;
  ASSERT_TRUE(SplitUrl(DefaultServiceUrl(), built));
  EXPECT_TRUE(built.host == L"localhost" || built.host.rfind(L"127.", 0) == 0) << "the build's service is this machine's";
}

TEST_F(Online, NoAnswerIsFalseWithAnEmptyText) {
  std::string text = "stale";
  ASSERT_TRUE(Publish("8.5.1"));
  EXPECT_TRUE(FetchText(ServiceUrl() + kVersionPath, 64, text));
  EXPECT_EQ(text, "8.5.1");
  ASSERT_TRUE(Publish(std::string(63, '9')));  // "$" and 63 bytes fill the 64-byte buffer
  EXPECT_FALSE(FetchText(ServiceUrl() + kVersionPath, 64, text));
  EXPECT_EQ(text, "");
  ASSERT_TRUE(Publish(std::string(62, '9')));
  EXPECT_TRUE(FetchText(ServiceUrl() + kVersionPath, 64, text));
  EXPECT_EQ(text.size(), 62u);
  EXPECT_FALSE(FetchText(ServiceUrl() + L"/nothing.txt", 64, text)) << "a 404 page has no dollar";
  EXPECT_FALSE(FetchText(L"http://127.0.0.1:1/Ostrivex/version.txt", 64, text)) << "a closed port";
  EXPECT_EQ(text, "");
}

TEST_F(Online, AnEmptyOrMissingFileIsNotUploaded) {
  const std::wstring empty = temp_ + L"\\empty.log";
  ASSERT_TRUE(WriteFileBytes(empty, ""));
  const std::wstring url = ServiceUrl() + kUploadPath;
  EXPECT_FALSE(UploadFile(url, empty, L"someone@example.org"));
  EXPECT_FALSE(UploadFile(url, temp_ + L"\\missing.log", L"someone@example.org"));
  // Nothing reaches a closed port either; the runner checks that only the crash uploads arrived.
  const std::wstring file = temp_ + L"\\some.log";
  ASSERT_TRUE(WriteFileBytes(file, "x"));
  EXPECT_FALSE(UploadFile(L"http://127.0.0.1:1/Ostrivex/upload.php", file, L""));
  EXPECT_FALSE(PostForm(L"http://127.0.0.1:1/Ostrivex/AutoFeedback.php", "text=x"));
}

}  // namespace
