// The real program on a clean machine of its time: common programs installed per user and per
// machine as their installers lay them out (folders, file names, Run values in both registry views,
// services), several of them running. The pre-scan kills none of them and a Scan flags nothing. A
// per-user program that only its publisher's signature clears is flagged once that signature is
// gone.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cwchar>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/app_session_win.h"

extern const unsigned char kProcTestHelper[];
extern const unsigned kProcTestHelper_size;
extern const unsigned char kSignedProcTestHelper[];
extern const unsigned kSignedProcTestHelper_size;

namespace {

// Relative to whichever root is in use: HKCU or HKLM in Install, a user's key under HKEY_USERS in
// CurrentUserSid. The expected rows at the end of the test are built from it too.
const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Long enough for the pre-scan and a Scan: a stand-in that ends by itself would read as killed.
const wchar_t* kStandInLife = L"sleep 600000";

// Picks both the hive and the registry view in Install. kNone writes no Run value, so value_name
// may then be null.
enum class RunKey { kNone, kUser, kMachine64, kMachine32 };

// One installed program. Folder tokens: %LOCALAPPDATA%, %APPDATA%, %PF% (64-bit Program Files),
// %PF86%, %CPF86% (32-bit Common Files), %SYS32%, %SYSWOW64%. "{}" in a command is the file's path.
struct Program {
  // May start with one of the tokens; ExpandFolder swaps it for the real folder.
  const wchar_t* folder;
  const wchar_t* file;
  RunKey run;
  const wchar_t* value_name;
  // May be null only when the entry has neither a Run value nor a service, because CommandOf
  // builds a string straight from it.
  const wchar_t* command;
  const wchar_t* service;       // the service's name; its image path is `command`
  DWORD service_start;
  bool running;
  // Comes last with a default so that plain string entries can leave it out; SynTPEnh sets
  // REG_EXPAND_SZ because its command holds an environment variable.
  DWORD value_type = REG_SZ;
};

constexpr DWORD kAuto = SERVICE_AUTO_START;
constexpr DWORD kDemand = SERVICE_DEMAND_START;

// Two entries may share a file, as gupdate and gupdatem do: the second Install writes the same
// path again. That works because neither is marked running, since Windows refuses to write to an
// executable in use.
const Program kCorpus[] = {
    // Per user.
    {L"%LOCALAPPDATA%\\Google\\Chrome\\Application", L"chrome.exe", RunKey::kUser,
     L"GoogleChromeAutoLaunch_9921F2B8C8D3C6E4C6D37D9C8E6FEF5A", L"\"{}\" --no-startup-window", nullptr, 0, true},
    {L"%LOCALAPPDATA%\\Google\\Update", L"GoogleUpdate.exe", RunKey::kUser, L"Google Update", L"\"{}\" /c", nullptr, 0,
     true},
    {L"%APPDATA%\\Dropbox\\bin", L"Dropbox.exe", RunKey::kNone, nullptr, nullptr, nullptr, 0, true},
    {L"%APPDATA%\\Spotify", L"spotify.exe", RunKey::kUser, L"Spotify", L"\"{}\" /uri spotify:autostart", nullptr, 0,
     true},
    {L"%APPDATA%\\Spotify\\Data", L"SpotifyWebHelper.exe", RunKey::kUser, L"Spotify Web Helper", L"\"{}\"", nullptr, 0,
     true},
    {L"%LOCALAPPDATA%\\Microsoft\\SkyDrive", L"SkyDrive.exe", RunKey::kUser, L"SkyDrive", L"\"{}\" /background",
     nullptr, 0, true},
    {L"%APPDATA%\\uTorrent", L"uTorrent.exe", RunKey::kUser, L"uTorrent", L"\"{}\"  /MINIMIZED", nullptr, 0, false},
    {L"%APPDATA%\\Google\\Google Talk", L"googletalk.exe", RunKey::kUser, L"Google Talk", L"\"{}\" /startmenu",
     nullptr, 0, false},
    {L"%APPDATA%\\Mail.Ru\\Agent", L"magent.exe", RunKey::kUser, L"Mail.Ru Agent", L"\"{}\" -autorun", nullptr, 0,
     false},
    // Per user, run from the machine's folders.
    {L"%PF86%\\Skype\\Phone", L"Skype.exe", RunKey::kUser, L"Skype", L"\"{}\" /minimized /regrun", nullptr, 0, true},
    {L"%PF86%\\Steam", L"Steam.exe", RunKey::kUser, L"Steam", L"\"{}\" -silent", nullptr, 0, true},
    {L"%PF86%\\DAEMON Tools Lite", L"DTLite.exe", RunKey::kUser, L"DAEMON Tools Lite", L"\"{}\" -autorun", nullptr, 0,
     false},
    {L"%PF86%\\Windows Live\\Messenger", L"msnmsgr.exe", RunKey::kUser, L"msnmsgr", L"\"{}\" /background", nullptr, 0,
     false},
    // Per machine, 32-bit programs (their Run values land in the 32-bit view).
    {L"%PF86%\\iTunes", L"iTunesHelper.exe", RunKey::kMachine32, L"iTunesHelper", L"\"{}\"", nullptr, 0, true},
    {L"%CPF86%\\Apple\\Apple Application Support", L"APSDaemon.exe", RunKey::kMachine32, L"APSDaemon", L"\"{}\"",
     nullptr, 0, false},
    {L"%PF86%\\QuickTime\\QTSystem", L"QTTask.exe", RunKey::kMachine32, L"QuickTime Task", L"\"{}\" -atboottime",
     nullptr, 0, false},
    {L"%CPF86%\\Java\\Java Update", L"jusched.exe", RunKey::kMachine32, L"SunJavaUpdateSched", L"\"{}\"", nullptr, 0,
     true},
    {L"%CPF86%\\Adobe\\ARM\\1.0", L"AdobeARM.exe", RunKey::kMachine32, L"Adobe ARM", L"\"{}\"", nullptr, 0, false},
    {L"%PF86%\\Adobe\\Reader 9.0\\Reader", L"Reader_sl.exe", RunKey::kMachine32, L"Adobe Reader Speed Launcher",
     L"\"{}\"", nullptr, 0, false},
    {L"%PF86%\\Intel\\Intel(R) Rapid Storage Technology", L"IAStorIcon.exe", RunKey::kMachine32, L"IAStorIcon",
     L"\"{}\"", nullptr, 0, false},
    {L"%PF86%\\ATI Technologies\\ATI.ACE\\Core-Static", L"CLIStart.exe", RunKey::kMachine32, L"StartCCC",
     L"\"{}\" MSRun", nullptr, 0, false},
    {L"%PF86%\\Canon\\MyPrinter", L"BJMyPrt.exe", RunKey::kMachine32, L"CanonMyPrinter", L"{} /logon", nullptr, 0,
     false},
    {L"%PF86%\\HP\\HP Software Update", L"HPWuSchd2.exe", RunKey::kMachine32, L"HP Software Update", L"{}", nullptr, 0,
     false},
    {L"%PF86%\\Epson Software\\Event Manager", L"EEventManager.exe", RunKey::kMachine32, L"EEventManager", L"{}",
     nullptr, 0, false},
    // Per machine, 64-bit drivers' tray tools, several started through rundll32.
    {L"%SYS32%", L"NvCpl.dll", RunKey::kMachine64, L"NvCplDaemon", L"RUNDLL32.EXE {},NvStartup", nullptr, 0, false},
    {L"%SYS32%", L"NvMcTray.dll", RunKey::kMachine64, L"NvMediaCenter", L"RUNDLL32.EXE {},NvTaskbarInit", nullptr, 0,
     false},
    {L"%SYS32%", L"nwiz.exe", RunKey::kMachine64, L"nwiz", L"{} /installquiet", nullptr, 0, false},
    {L"%SYS32%", L"LogiLDA.dll", RunKey::kMachine64, L"Logitech Download Assistant",
     L"C:\\Windows\\system32\\rundll32.exe {},LogiFetch", nullptr, 0, false},
    {L"%PF%\\Realtek\\Audio\\HDA", L"RtHDVCpl.exe", RunKey::kMachine64, L"RtHDVCpl", L"{} -s", nullptr, 0, true},
    {L"%PF%\\Synaptics\\SynTP", L"SynTPEnh.exe", RunKey::kMachine64, L"SynTPEnh",
     L"%ProgramFiles%\\Synaptics\\SynTP\\SynTPEnh.exe", nullptr, 0, true, REG_EXPAND_SZ},
    {L"%SYS32%", L"igfxtray.exe", RunKey::kMachine64, L"IgfxTray", L"{}", nullptr, 0, false},
    {L"%SYS32%", L"hkcmd.exe", RunKey::kMachine64, L"HotKeysCmds", L"{}", nullptr, 0, false},
    {L"%SYS32%", L"igfxpers.exe", RunKey::kMachine64, L"Persistence", L"{}", nullptr, 0, false},
    {L"%PF%\\Microsoft Security Client", L"msseces.exe", RunKey::kMachine64, L"MSC", L"\"{}\" -hide -runkey", nullptr,
     0, true},
    {L"%PF%\\CCleaner", L"CCleaner64.exe", RunKey::kMachine64, L"CCleaner Monitoring", L"\"{}\" /MONITOR", nullptr, 0,
     false},
    // Services, and programs that run without a Run value.
    {L"%PF86%\\Google\\Update", L"GoogleUpdate.exe", RunKey::kNone, nullptr, L"\"{}\" /svc", L"gupdate", kAuto, false},
    {L"%PF86%\\Google\\Update", L"GoogleUpdate.exe", RunKey::kNone, nullptr, L"\"{}\" /medsvc", L"gupdatem", kDemand,
     false},
    {L"%PF86%\\Mozilla Maintenance Service", L"maintenanceservice.exe", RunKey::kNone, nullptr, L"\"{}\"",
     L"MozillaMaintenance", kDemand, false},
    {L"%PF86%\\Mozilla Firefox", L"firefox.exe", RunKey::kNone, nullptr, nullptr, nullptr, 0, true},
    {L"%CPF86%\\Apple\\Mobile Device Support", L"AppleMobileDeviceService.exe", RunKey::kNone, nullptr, L"\"{}\"",
     L"Apple Mobile Device", kAuto, false},
    {L"%PF%\\Bonjour", L"mDNSResponder.exe", RunKey::kNone, nullptr, L"\"{}\"", L"Bonjour Service", kAuto, false},
    {L"%SYSWOW64%\\Macromed\\Flash", L"FlashPlayerUpdateService.exe", RunKey::kNone, nullptr, L"{}",
     L"AdobeFlashPlayerUpdateSvc", kDemand, false},
    {L"%CPF86%\\Steam", L"SteamService.exe", RunKey::kNone, nullptr, L"\"{}\" /RunAsService", L"Steam Client Service",
     kDemand, false},
    {L"%PF86%\\TeamViewer\\Version8", L"TeamViewer_Service.exe", RunKey::kNone, nullptr, L"\"{}\"", L"TeamViewer8",
     kAuto, false},
};

// Google's per-user music uploader: its folder is one the path rules distrust, its file name is on
// no list, so only its publisher's signature clears it.
const Program kSignedPerUser = {L"%LOCALAPPDATA%\\Programs\\Google\\MusicManager", L"MusicManager.exe",
                                RunKey::kUser, L"Google Music Manager", L"\"{}\"", nullptr, 0, false};

std::wstring ExpandFolder(std::wstring folder) {
  const std::pair<const wchar_t*, int> kTokens[] = {
      {L"%LOCALAPPDATA%", CSIDL_LOCAL_APPDATA}, {L"%APPDATA%", CSIDL_APPDATA},
      {L"%PF86%", CSIDL_PROGRAM_FILESX86},      {L"%PF%", CSIDL_PROGRAM_FILES},
      {L"%CPF86%", CSIDL_PROGRAM_FILES_COMMONX86}, {L"%SYS32%", CSIDL_SYSTEM},
      {L"%SYSWOW64%", CSIDL_SYSTEMX86},
  };
  // The order of the tokens does not matter: with a percent sign at both ends, %PF% does not match
  // inside %PF86%, nor %APPDATA% inside %LOCALAPPDATA%.
  for (const auto& [token, csidl] : kTokens) {
    std::size_t at = folder.find(token);
    // Replaces the first occurrence only. For "%PF86%\Steam" the match is at 0 and six characters
    // are swapped for the folder, leaving "\Steam" behind it.
    if (at != std::wstring::npos) folder.replace(at, std::wcslen(token), ShellFolder(csidl));
  }
  return folder;
}

std::wstring PathOf(const Program& program) { return ExpandFolder(program.folder) + L"\\" + program.file; }

// Puts the file's path in place of the first "{}". Quotes come only from the template, so "{}
// /logon" gives a bare path even where the folder has spaces. A command without "{}" is returned
// as it stands, which keeps %ProgramFiles% unexpanded in the SynTPEnh value.
std::wstring CommandOf(const Program& program) {
  std::wstring command = program.command;
  std::size_t at = command.find(L"{}");
  if (at != std::wstring::npos) command.replace(at, 2, PathOf(program));
  return command;
}

// Holds raw handles without closing them itself: copies share the same handles, and TearDown
// closes them once through the copy in stand_ins_.
struct StandIn {
  std::wstring path;
  PROCESS_INFORMATION info = {};
};

// A zero wait only polls: a live process is not signalled, so the wait times out. The open handle
// keeps referring to this very process after it ends, so a reused process id cannot mislead the
// check.
bool Running(const StandIn& stand_in) { return WaitForSingleObject(stand_in.info.hProcess, 0) == WAIT_TIMEOUT; }

// Finds the user's key name under HKEY_USERS by looking for the one whose Run key holds
// `value_name`, so the value must be written first. Returns the first match, or an empty string if
// there is none.
std::wstring CurrentUserSid(const std::wstring& value_name) {
  wchar_t user[256];
  for (DWORD index = 0;; ++index) {
    // Reset on each pass, because the call overwrites it with the length of the name it returned,
    // and a short name would leave too little room for the next.
    DWORD length = 256;
    if (RegEnumKeyExW(HKEY_USERS, index, user, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (std::wstring(user) == L".Default") continue;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_USERS, (std::wstring(user) + L"\\" + kRun).c_str(), 0, KEY_QUERY_VALUE, &key) != 0) continue;
    // With no type, data or size asked for, this only tests that the value exists.
    bool has = RegQueryValueExW(key, value_name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (has) return user;
  }
  return L"";
}


class CleanMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = FreshFolder(L"clean-machine");
    std::wstring quarantine = DesktopFolder() + L"\\OX_Quarantine";
    // The result is ignored because the folder may already exist; if it could not be made,
    // creating the file below fails and the assertion reports it.
    CreateDirectoryW(quarantine.c_str(), nullptr);
    HANDLE eula = CreateFileW((quarantine + L"\\Eula.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(eula, INVALID_HANDLE_VALUE);
    CloseHandle(eula);
  }
  void TearDown() override {
    StopApp(app_);
    for (StandIn& stand_in : stand_ins_) {
      if (stand_in.info.hProcess == nullptr) continue;
      TerminateProcess(stand_in.info.hProcess, 0);
      // TerminateProcess returns before the process is gone, so this waits up to five seconds for
      // it to end before Undo runs.
      WaitForSingleObject(stand_in.info.hProcess, 5000);
      CloseHandle(stand_in.info.hProcess);
      CloseHandle(stand_in.info.hThread);
    }
    seeded_.Undo();
  }

  // A failed ASSERT here leaves only this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test as well.
  void Install(const Program& program, const unsigned char* bytes, unsigned size) {
    std::wstring path = PathOf(program);
    seeded_.CreateFolders(ExpandFolder(program.folder));
    ASSERT_TRUE(seeded_.WriteFile(path, bytes, size)) << to_utf8(path);
    if (program.run != RunKey::kNone) {
      HKEY root = program.run == RunKey::kUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
      // HKLM\Software has separate 32-bit and 64-bit views, so the flag decides which Run key
      // receives the value. The per-user Run key is shared by both views and needs no flag.
      REGSAM view = program.run == RunKey::kMachine64   ? KEY_WOW64_64KEY
                    : program.run == RunKey::kMachine32 ? KEY_WOW64_32KEY
                                                        : 0;
      ASSERT_TRUE(seeded_.SetValue(root, view, kRun, program.value_name, program.value_type, CommandOf(program)))
          << to_utf8(program.value_name);
    }
    if (program.service != nullptr) {
      ASSERT_TRUE(seeded_.InstallService(program.service, SERVICE_WIN32_OWN_PROCESS, program.service_start,
                                         CommandOf(program)))
          << to_utf8(program.service);
    }
    if (!program.running) return;
    StandIn stand_in;
    stand_in.path = path;
    // Gives for example "...\Steam.exe" sleep 600000, with the path quoted. It is a local string
    // because CreateProcessW may write into the command line buffer it is given.
    std::wstring command = L"\"" + path + L"\" " + kStandInLife;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    ASSERT_TRUE(CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &stand_in.info))
        << to_utf8(path);
    // Reached only when the process started, so the stored handles are real.
    stand_ins_.push_back(stand_in);
  }

  void ExpectStandInsRunning(const char* when) {
    for (const StandIn& stand_in : stand_ins_) EXPECT_TRUE(Running(stand_in)) << when << ": " << to_utf8(stand_in.path);
  }

  std::wstring temp_;
  RunningApp app_;
  SeededState seeded_;
  std::vector<StandIn> stand_ins_;
};

TEST_F(CleanMachine, NothingIsKilledOrFlaggedUntilASignatureIsGone) {
  for (const Program& program : kCorpus) {
    ASSERT_NO_FATAL_FAILURE(Install(program, kProcTestHelper, kProcTestHelper_size));
  }
  ASSERT_NO_FATAL_FAILURE(Install(kSignedPerUser, kSignedProcTestHelper, kSignedProcTestHelper_size));
  // Has to follow the Install of kSignedPerUser, whose Run value is what identifies the user's
  // key.
  std::wstring sid = CurrentUserSid(kSignedPerUser.value_name);
  ASSERT_FALSE(sid.empty()) << "the current user is one of HKEY_USERS";

  std::string why;
  HWND window = StartAfterPreScan(app_, L"-NODRIVER", temp_, why);
  ASSERT_NE(window, nullptr) << why;

  // The processes page lists what the pre-scan killed: nothing.
  HWND processes = VisibleList(window);
  ASSERT_NE(processes, nullptr);
  {
    RemoteList list(app_.process.hProcess, processes);
    ASSERT_TRUE(list.ok());
    auto rows = list.Cells(5);
    // On failure the rows themselves are printed, which shows what was killed.
    EXPECT_TRUE(rows.empty()) << DescribeRows(rows);
  }
  ExpectStandInsRunning("after the pre-scan");

  ASSERT_TRUE(RunMode(app_, window, kScanButtonId, why)) << why;
  HWND registry = RegistryList(window);
  ASSERT_NE(registry, nullptr) << "the Scan shows the registry page with check boxes";
  // Kept for the rest of the test: the second Scan's rows are read through this same object.
  RemoteList list(app_.process.hProcess, registry);
  ASSERT_TRUE(list.ok());
  auto rows = list.Cells(7);
  EXPECT_TRUE(rows.empty()) << DescribeRows(rows);
  ExpectStandInsRunning("after the Scan");

  // The same per-user program without its signature lies in a distrusted folder under a name no
  // list knows: its value is flagged, through HKCU and through the user's own HKEY_USERS key.
  ASSERT_TRUE(seeded_.WriteFile(PathOf(kSignedPerUser), kProcTestHelper, kProcTestHelper_size));
  // Only the file's bytes changed since the first Scan; the path and the Run value are the same,
  // so a new row can be put down to the lost signature.
  ASSERT_TRUE(RunMode(app_, window, kScanButtonId, why)) << why;
  std::set<std::vector<std::wstring>> found;
  // Columns 1 and 2 are left out of the comparison. The set also drops order and merges equal
  // rows, so a value listed twice would not be noticed.
  for (const auto& row : list.Cells(7)) found.insert({row[0], row[3], row[4], row[5], row[6]});
  const std::wstring name = kSignedPerUser.value_name;
  // One value is expected twice, since HKCU is a view of the user's key under HKEY_USERS: once
  // with an empty user column and the plain path, once with the SID in both. The comparison is for
  // equality, so a row for any kCorpus program would fail it too.
  std::set<std::vector<std::wstring>> expected = {
      {L"FOUND", L"HKCU", L"", kRun, name},
      {L"FOUND", L"HKUS", sid, sid + L"\\" + kRun, name},
  };
  EXPECT_EQ(found, expected) << DescribeRows(list.Cells(7));
}

}  // namespace
