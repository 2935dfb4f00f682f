// Drives the real program through Scan and Delete in the Wine prefix: a Scan of the clean prefix
// flags nothing; Run values that name malware are found by a Scan without any change, and Delete
// removes the rows left checked, with one backup per change, and keeps the unchecked one; the file a
// removed value named has a scrambled copy that gives back its bytes, and both reports tell what was
// done. Closing after a Scan with findings asks first.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/undo_win.h"
#include "files/quarantine.h"
#include "platform/debug_log.h"
#include "tests/support/app_session_win.h"

namespace {

constexpr DWORD kWindowTimeout = 60000;
constexpr DWORD kModeTimeout = 180000;
constexpr DWORD kExitTimeout = 30000;
const wchar_t* kMainClass = L"OSTRIVEXV8";
constexpr int kScanButton = 151;
constexpr int kDeleteButton = 153;
constexpr int kAntiRootkitBox = 164;

const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring QuarantineFolder() { return DesktopFolder() + L"\\OX_Quarantine"; }

std::size_t RegFilesIn(const std::wstring& folder) { return CountFiles(folder, L"*.reg"); }

// A row as the registry page shows it: status, root, user, key path, value name.
using Row = std::tuple<std::wstring, std::wstring, std::wstring, std::wstring, std::wstring>;

std::set<Row> Rows(const RemoteList& list) {
  std::set<Row> rows;
  for (int i = 0; i < list.Rows(); ++i) rows.insert({list.Cell(i, 0), list.Cell(i, 3), list.Cell(i, 4), list.Cell(i, 5), list.Cell(i, 6)});
  return rows;
}

std::wstring Describe(const std::set<Row>& rows) {
  std::wstring text;
  for (const Row& row : rows) {
    text += std::get<0>(row) + L" | " + std::get<1>(row) + L" | " + std::get<2>(row) + L" | " + std::get<3>(row) +
            L" | " + std::get<4>(row) + L"\n";
  }
  return text;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The HKEY_USERS subkey of the prefix's user: the one whose Run key shows the value written
// through HKEY_CURRENT_USER.
std::wstring CurrentUserSid(const std::wstring& name) {
  wchar_t user[256];
  for (DWORD index = 0;; ++index) {
    DWORD length = 256;
    if (RegEnumKeyExW(HKEY_USERS, index, user, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (std::wstring(user) != L".Default" && RegistryValueExists(HKEY_USERS, std::wstring(user) + L"\\" + kRun, 0, name)) {
      return user;
    }
  }
  return L"";
}


// The report line that names a value, or empty.
std::wstring ReportLineOf(const std::vector<std::wstring>& lines, const std::wstring& value_name) {
  for (const std::wstring& line : lines) {
    if (line.find(L" : " + value_name + L" (") != std::wstring::npos) return line;
  }
  return L"";
}

std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScanAndDelete : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = FreshFolder(L"scan-delete");
    CreateDirectoryW(QuarantineFolder().c_str(), nullptr);
    HANDLE eula = CreateFileW((QuarantineFolder() + L"\\Eula.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(eula, INVALID_HANDLE_VALUE);
    CloseHandle(eula);
    wchar_t appdata[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appdata);
    drop_ = std::wstring(appdata) + L"\\OxE2eDrop";
    CreateDirectoryW(drop_.c_str(), nullptr);
    Unseed();
  }
  void TearDown() override {
    StopApp(app_);
    Unseed();
  }

  void Unseed() {
    DeleteRegistryValue(HKEY_CURRENT_USER, kRun, 0, L"Security Tool");
    DeleteRegistryValue(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_64KEY, L"12345");
    DeleteRegistryValue(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_64KEY, L"OxE2e Vendor");
    DeleteRegistryValue(HKEY_USERS, std::wstring(L".Default\\") + kRun, KEY_WOW64_64KEY, L"OxE2e Updater");
    DeleteRegistryValue(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_32KEY, L"Privacy Protection");
  }

  HWND Start(const std::wstring& arguments = L"") {
    // A run marker left behind turns the debug log on: a failing mode then says where it stopped.
    HANDLE marker = CreateFileW((temp_ + L"\\OX_Mtx").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    DeleteFileW((QuarantineFolder() + L"\\debug.log").c_str());
    app_ = StartApp({AppPath(kProgramFile), arguments, temp_, {}});
    EXPECT_TRUE(app_.started);
    HWND window = WaitForWindow(app_.process.dwProcessId, kMainClass, nullptr, kWindowTimeout);
    // The controls are on from the window's creation until the pre-scan turns them off: only its
    // last log line says that it is over and a mode may start.
    EXPECT_TRUE(WaitUntil(
        [&] {
          for (const std::wstring& line : ReadUtf8Lines(QuarantineFolder() + L"\\debug.log")) {
            if (line.find(L"***** PreScan OK *****") != std::wstring::npos) return true;
          }
          return false;
        },
        kWindowTimeout))
        << "the pre-scan ends";
    if (window != nullptr) {
      EXPECT_TRUE(WaitUntil([&] { return ButtonEnabled(window, kAntiRootkitBox); }, kWindowTimeout));
    }
    return window;
  }

  // Presses a mode button and waits for the mode to end: its buttons go off, then all come back.
  // A reboot question (a file whose removal waits for the reboot) is answered No.
  void RunMode(HWND window, int button) {
    Press(window, button);
    ASSERT_TRUE(WaitUntil([&] { return !ButtonEnabled(window, kScanButton); }, kWindowTimeout, 5))
        << "the mode starts";
    bool crashed = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
          crashed = WaitForWindow(app_.process.dwProcessId, L"child", L"Debug log sending", 0) != nullptr;
          HWND box = WaitForWindow(app_.process.dwProcessId, L"#32770", nullptr, 0);
          if (box != nullptr) PostMessageW(box, WM_COMMAND, IDNO, 0);
          return crashed || (ButtonEnabled(window, kScanButton) && ButtonEnabled(window, kDeleteButton));
        },
        kModeTimeout))
        << "the mode ends; the log ends with:\n" << LogTail();
    ASSERT_FALSE(crashed) << "the log ends with:\n" << LogTail();
  }

  static std::string LogTail() {
    std::vector<std::wstring> lines = ReadUtf8Lines(QuarantineFolder() + L"\\debug.log");
    std::string tail;
    for (std::size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) {
      tail += std::string(lines[i].begin(), lines[i].end()) + "\n";
    }
    return tail;
  }

  std::wstring temp_;
  std::wstring drop_;
  RunningApp app_;
};

TEST_F(ScanAndDelete, CleanPrefixFlagsNothingThenRunValuesAreFoundAndRemovedAsChecked) {
  // Switches in capitals are read and an unknown one is ignored: the reports name exactly the two.
  HWND window = Start(L"-NODRIVER -NoKill --what");
  ASSERT_NE(window, nullptr);

  // The prefix as it is: its own Run entries are no finding.
  std::size_t backups_before = RegFilesIn(QuarantineFolder());
  RunMode(window, kScanButton);
  HWND registry = RegistryList(window);
  ASSERT_NE(registry, nullptr) << "the Scan shows the registry page with check boxes";
  RemoteList list(app_.process.hProcess, registry);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list.Rows(), 0) << Narrow(Describe(Rows(list)));

  // A black-listed value name, a digit-named value, a program in the application data reached
  // through the default user, a black-listed name in the 32-bit view, and a vendor's program.
  std::wstring dropper = drop_ + L"\\updater.exe";
  HANDLE file = CreateFileW(dropper.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const char eicar[] = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
  DWORD written = 0;
  WriteFile(file, eicar, sizeof(eicar) - 1, &written, nullptr);
  CloseHandle(file);
  wchar_t program_files[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, program_files);
  std::wstring vendor_folder = std::wstring(program_files) + L"\\OxE2e Vendor";
  CreateDirectoryW(vendor_folder.c_str(), nullptr);
  std::wstring vendor = vendor_folder + L"\\vendor.exe";
  file = CreateFileW(vendor.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  WriteFile(file, "MZ", 2, &written, nullptr);
  CloseHandle(file);
  ASSERT_TRUE(WriteRegistryText(HKEY_CURRENT_USER, kRun, 0, L"Security Tool", L"C:\\ox-tests\\e2e\\sectool.exe /start"));
  ASSERT_TRUE(WriteRegistryText(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_64KEY, L"12345", L"C:\\ox-tests\\e2e\\12345.exe"));
  ASSERT_TRUE(WriteRegistryText(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_64KEY, L"OxE2e Vendor", L"\"" + vendor + L"\" -tray"));
  ASSERT_TRUE(WriteRegistryText(HKEY_USERS, std::wstring(L".Default\\") + kRun, KEY_WOW64_64KEY, L"OxE2e Updater",
                        L"\"" + dropper + L"\" /silent"));
  ASSERT_TRUE(WriteRegistryText(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_32KEY, L"Privacy Protection", L"C:\\ox-tests\\e2e\\pp.exe"));
  std::wstring sid = CurrentUserSid(L"Security Tool");
  ASSERT_FALSE(sid.empty()) << "the current user is one of HKEY_USERS";

  RunMode(window, kScanButton);
  std::set<Row> found = {
      {L"FOUND", L"HKCU", L"", kRun, L"Security Tool"},
      {L"FOUND", L"HKLM", L"", kRun, L"12345"},
      {L"FOUND", L"HKUS", L".Default", std::wstring(L".Default\\") + kRun, L"OxE2e Updater"},
      {L"FOUND", L"HKUS", sid, sid + L"\\" + kRun, L"Security Tool"},
      {L"FOUND", L"HKLM", L"", kRun, L"Privacy Protection"},
  };
  std::set<Row> rows = Rows(list);
  EXPECT_EQ(rows, found) << Narrow(Describe(rows));
  EXPECT_TRUE(RegistryValueExists(HKEY_CURRENT_USER, kRun, 0, L"Security Tool"));
  EXPECT_TRUE(RegistryValueExists(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_64KEY, L"12345"));
  EXPECT_TRUE(RegistryValueExists(HKEY_USERS, std::wstring(L".Default\\") + kRun, KEY_WOW64_64KEY, L"OxE2e Updater"));
  EXPECT_TRUE(RegistryValueExists(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_32KEY, L"Privacy Protection"));
  EXPECT_EQ(RegFilesIn(QuarantineFolder()), backups_before) << "a Scan writes no backup";
  EXPECT_TRUE(FileExists(dropper)) << "a Scan removes no file";

  // The Scan's report lists every finding as found.
  std::wstring scan_report = NewestReport(L"S");
  ASSERT_FALSE(scan_report.empty()) << "the Scan writes its report on the desktop";
  std::vector<std::wstring> scan_lines = ReadUtf8Lines(scan_report);
  for (const wchar_t* name : {L"Security Tool", L"12345", L"OxE2e Updater", L"Privacy Protection"}) {
    EXPECT_NE(ReportLineOf(scan_lines, name).find(L"-> FOUND"), std::wstring::npos) << Narrow(name);
  }
  EXPECT_TRUE(ReportLineOf(scan_lines, L"OxE2e Vendor").empty());
  EXPECT_NE(std::find(scan_lines.begin(), scan_lines.end(), L"Switches : -nodriver -nokill"), scan_lines.end())
      << "the switches given on the command line";
  std::cout << "----- " << Narrow(scan_report) << "\n";
  for (const std::wstring& line : scan_lines) std::cout << Narrow(line) << "\n";
  std::cout << "-----" << std::endl;

  // Closing with findings that were never deleted asks first; No keeps the program.
  CloseMainWindow(window);
  HWND question = WaitForWindow(app_.process.dwProcessId, L"#32770", nullptr, kWindowTimeout);
  ASSERT_NE(question, nullptr) << "closing after a Scan with findings asks";
  EXPECT_EQ(MessageBoxText(question), L"No items have been deleted.\nDo you really want to quit?");
  PostMessageW(question, WM_COMMAND, IDNO, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(question); }, kWindowTimeout));
  EXPECT_TRUE(IsWindow(window)) << "No keeps the window";
  EXPECT_EQ(WaitForExit(app_, 1000), static_cast<DWORD>(STILL_ACTIVE));

  // The user keeps the 32-bit entry.
  int kept = -1;
  for (int i = 0; i < list.Rows(); ++i) {
    EXPECT_TRUE(list.Checked(i)) << "found rows start checked";
    if (list.Cell(i, 6) == L"Privacy Protection") kept = i;
  }
  ASSERT_GE(kept, 0);
  list.Uncheck(kept);
  ASSERT_FALSE(list.Checked(kept));

  RunMode(window, kDeleteButton);
  std::set<Row> deleted = {
      {L"DELETED", L"HKCU", L"", kRun, L"Security Tool"},
      {L"DELETED", L"HKLM", L"", kRun, L"12345"},
      {L"DELETED", L"HKUS", L".Default", std::wstring(L".Default\\") + kRun, L"OxE2e Updater"},
      {L"NOT SELECTED", L"HKLM", L"", kRun, L"Privacy Protection"},
  };
  rows = Rows(list);
  EXPECT_EQ(rows, deleted) << "the value removed through HKCU is gone when its HKEY_USERS twin is read\n"
                           << Narrow(Describe(rows));
  EXPECT_FALSE(RegistryValueExists(HKEY_CURRENT_USER, kRun, 0, L"Security Tool"));
  EXPECT_FALSE(RegistryValueExists(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_64KEY, L"12345"));
  EXPECT_FALSE(RegistryValueExists(HKEY_USERS, std::wstring(L".Default\\") + kRun, KEY_WOW64_64KEY, L"OxE2e Updater"));
  EXPECT_TRUE(RegistryValueExists(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_32KEY, L"Privacy Protection"));
  EXPECT_TRUE(RegistryValueExists(HKEY_LOCAL_MACHINE, kRun, KEY_WOW64_64KEY, L"OxE2e Vendor"));
  EXPECT_EQ(RegFilesIn(QuarantineFolder()), backups_before + 3) << "one backup per change";
  bool quarantined = false;
  for (const std::wstring& line : ReadUtf8Lines(QuarantineFolder() + L"\\QuarantineReport.txt")) {
    quarantined = quarantined || line.find(L"-> " + dropper) != std::wstring::npos;
  }
  EXPECT_TRUE(quarantined) << "the file the value named was queued for the quarantine";
  EXPECT_TRUE(FileExists(vendor)) << "a program nobody flagged stays";

  // The quarantine holds a scrambled copy of the file the removed value named.
  std::string copy = ReadBytes(QuarantineFolder() + L"\\updater.exe.vir");
  ASSERT_EQ(copy.size(), sizeof(eicar) - 1) << "the copy has the file's length";
  ScrambleBytes(reinterpret_cast<std::uint8_t*>(copy.data()), copy.size(), 0);
  EXPECT_EQ(copy, std::string(eicar));

  // The Delete report tells what was removed and what was kept.
  std::wstring delete_report = NewestReport(L"D");
  ASSERT_FALSE(delete_report.empty()) << "the Delete writes its report on the desktop";
  std::vector<std::wstring> delete_lines = ReadUtf8Lines(delete_report);
  for (const wchar_t* name : {L"Security Tool", L"12345", L"OxE2e Updater"}) {
    EXPECT_NE(ReportLineOf(delete_lines, name).find(L"-> DELETED"), std::wstring::npos) << Narrow(name);
  }
  EXPECT_NE(ReportLineOf(delete_lines, L"Privacy Protection").find(L"-> NOT SELECTED"), std::wstring::npos);

  CloseMainWindow(window);
  EXPECT_EQ(WaitForExit(app_, kExitTimeout), 0u);

  // The Delete listed its three changes in a manifest of its own: undoing the newest run puts the
  // three values back as they were.
  DebugLog log;
  const UndoResult undone = UndoDeleteRun(QuarantineFolder(), L"", false, log);
  ASSERT_TRUE(undone.run_found);
  EXPECT_EQ(undone.items.size(), 3u);
  EXPECT_TRUE(EverythingRestored(undone));
  EXPECT_EQ(ReadValueAsText(HKEY_CURRENT_USER, kRun, L"Security Tool"), L"C:\\ox-tests\\e2e\\sectool.exe /start");
  EXPECT_EQ(ReadValueAsText(HKEY_LOCAL_MACHINE, kRun, L"12345"), L"C:\\ox-tests\\e2e\\12345.exe");
  EXPECT_EQ(ReadValueAsText(HKEY_USERS, std::wstring(L".Default\\") + kRun, L"OxE2e Updater"),
            L"\"" + dropper + L"\" /silent");
}


// The report line of a startup item: "<file> @<label> : <data> -> <status>", or empty.
std::wstring StartupReportLine(const std::vector<std::wstring>& lines, const std::wstring& file, const std::wstring& label) {
  for (const std::wstring& line : lines) {
    if (line.find(L"[STARTUP]") != std::wstring::npos && line.find(L" " + file + L" @" + label + L" : ") != std::wstring::npos) {
      return line;
    }
  }
  return L"";
}

// Startup items of the user's and the common folder: a digit-named program and a shortcut that runs
// a library in the common application data through rundll32 are listed by Scan and in its report,
// and Delete removes both files after their quarantine copies; the shortcut to a program in
// Program Files is no finding and stays.
TEST_F(ScanAndDelete, StartupItemsAreReportedAndRemovedByDelete) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring user_startup = ShellFolder(CSIDL_STARTUP);
  const std::wstring common_startup = ShellFolder(CSIDL_COMMON_STARTUP);
  const std::wstring profile = ShellFolder(CSIDL_PROFILE);
  const std::wstring user = profile.substr(profile.rfind(L'\\') + 1);
  ASSERT_FALSE(user_startup.empty());
  ASSERT_FALSE(common_startup.empty());
  MakeFolders(user_startup);
  MakeFolders(common_startup);
  const char eicar[] = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
  const auto write = [](const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary);
    out << bytes;
    return out.good();
  };
  const std::wstring program = user_startup + L"\\80451.exe";
  ASSERT_TRUE(write(program, std::string("MZ") + eicar));
  const std::wstring drop = ShellFolder(CSIDL_COMMON_APPDATA) + L"\\OxE2eStartup";
  MakeFolders(drop);
  const std::wstring dll = drop + L"\\svcmon.dll";
  ASSERT_TRUE(write(dll, std::string("MZ") + eicar));
  const std::wstring link = common_startup + L"\\Service Monitor.lnk";
  ASSERT_TRUE(WriteShortcut(link, ShellFolder(CSIDL_SYSTEM) + L"\\rundll32.exe", L"\"" + dll + L"\",Run"));
  const std::wstring vendor_folder = ShellFolder(CSIDL_PROGRAM_FILES) + L"\\Java\\jre6\\bin";
  MakeFolders(vendor_folder);
  ASSERT_TRUE(write(vendor_folder + L"\\jusched.exe", "MZ java update scheduler"));
  const std::wstring vendor_link = common_startup + L"\\Java Update Scheduler.lnk";
  ASSERT_TRUE(WriteShortcut(vendor_link, vendor_folder + L"\\jusched.exe", L""));
  struct Cleanup {
    std::vector<std::wstring> files;
    ~Cleanup() {
      for (const std::wstring& file : files) DeleteFileW(file.c_str());
      CoUninitialize();
    }
  } cleanup{{program, link, vendor_link}};

  HWND window = Start(L"-NODRIVER");
  ASSERT_NE(window, nullptr);
  RunMode(window, kScanButton);
  HWND registry = RegistryList(window);
  ASSERT_NE(registry, nullptr);
  RemoteList list(app_.process.hProcess, registry);
  ASSERT_TRUE(list.ok());
  std::set<Row> expected = {{L"FOUND", L"", user, user_startup, L"80451.exe"},
                            {L"FOUND", L"", L"Common", common_startup, L"Service Monitor.lnk"}};
  std::set<Row> rows = Rows(list);
  EXPECT_EQ(rows, expected) << Narrow(Describe(rows));
  EXPECT_TRUE(FileExists(program) && FileExists(link)) << "a Scan removes nothing";
  std::vector<std::wstring> scan_lines = ReadUtf8Lines(NewestReport(L"S"));
  EXPECT_NE(StartupReportLine(scan_lines, L"80451.exe", user).find(L" : " + program), std::wstring::npos);
  EXPECT_NE(StartupReportLine(scan_lines, L"Service Monitor.lnk", L"Common").find(L"-> FOUND"), std::wstring::npos);
  EXPECT_TRUE(StartupReportLine(scan_lines, L"Java Update Scheduler.lnk", L"Common").empty());

  RunMode(window, kDeleteButton);
  std::set<Row> deleted = {{L"DELETED", L"", user, user_startup, L"80451.exe"},
                           {L"DELETED", L"", L"Common", common_startup, L"Service Monitor.lnk"}};
  rows = Rows(list);
  EXPECT_EQ(rows, deleted) << Narrow(Describe(rows));
  EXPECT_FALSE(FileExists(program));
  EXPECT_FALSE(FileExists(link));
  EXPECT_TRUE(FileExists(vendor_link)) << "the everyday shortcut stays";
  std::string copy = ReadBytes(QuarantineFolder() + L"\\80451.exe.vir");
  ScrambleBytes(reinterpret_cast<std::uint8_t*>(copy.data()), copy.size(), 0);
  EXPECT_EQ(copy, std::string("MZ") + eicar) << "the program's copy gives back its bytes";
  EXPECT_TRUE(FileExists(QuarantineFolder() + L"\\Service Monitor.lnk.vir"));
  bool library_quarantined = false;
  for (const std::wstring& line : ReadUtf8Lines(QuarantineFolder() + L"\\QuarantineReport.txt")) {
    library_quarantined = library_quarantined || line.find(L"-> " + dll) != std::wstring::npos;
  }
  EXPECT_TRUE(library_quarantined) << "the library the shortcut ran was queued for the quarantine";
  std::vector<std::wstring> delete_lines = ReadUtf8Lines(NewestReport(L"D"));
  EXPECT_NE(StartupReportLine(delete_lines, L"80451.exe", user).find(L"-> DELETED"), std::wstring::npos);
  EXPECT_NE(StartupReportLine(delete_lines, L"Service Monitor.lnk", L"Common").find(L"-> DELETED"), std::wstring::npos);
  CloseMainWindow(window);
  EXPECT_EQ(WaitForExit(app_, kExitTimeout), 0u);
}

// One seeded value of the logon, service, class-list, policy, security, shell-spawning, safe-mode,
// debugger and DLL-loading checks, what the Delete must leave in its place, and how to take it out.
struct SeededValue {
  HKEY root;
  const wchar_t* root_name;
  std::wstring key;
  std::wstring name;
  DWORD type;
  std::wstring bad;                   // text, or the number as text for REG_DWORD
  std::optional<std::wstring> fixed;  // after the Delete; none: the value is gone
  std::optional<std::wstring> prior;  // what the prefix had before the test; none: nothing
};

std::optional<std::wstring> ReadValueText(HKEY root, const std::wstring& path, const std::wstring& name) {
  return ReadValueAsText(root, path, name);
}

bool WriteValue(HKEY root, const std::wstring& path, const std::wstring& name, DWORD type, const std::wstring& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr) != 0) {
    return false;
  }
  LONG result;
  if (type == REG_DWORD) {
    DWORD number = static_cast<DWORD>(std::stoul(text));
    result = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
  } else {
    result = RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

void RemoveValue(HKEY root, const std::wstring& path, const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, name.c_str());
  RegCloseKey(key);
}


std::vector<std::wstring> RegFilesSince(const std::wstring& folder, const std::set<std::wstring>& before) {
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*.reg").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    if (before.count(found.cFileName) == 0) files.push_back(folder + L"\\" + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return files;
}

std::set<std::wstring> RegFileNames(const std::wstring& folder) {
  std::set<std::wstring> names;
  for (const std::wstring& path : RegFilesSince(folder, {})) names.insert(path.substr(path.rfind(L'\\') + 1));
  return names;
}

// A dozen artefacts of the logon, service, class-list and built-in checks at once, in the prefix's
// real keys: the Scan lists each and changes nothing, the Delete repairs each as its check says,
// and every backup, imported again with the registry editor, gives back what was there.
TEST_F(ScanAndDelete, RegistryChecksFindRepairAndBackUpEachArtefact) {
  const std::wstring winlogon = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
  const std::wstring windows_key = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
  const std::wstring policies = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
  const std::wstring service = L"System\\ControlSet001\\Services\\OxE2eService";
  const std::wstring helper = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\"
                              L"{00DBDAC8-4691-4797-8E6A-7C6AB89BC441}";
  const std::wstring ifeo = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\"
                            L"oxe2etarget.exe";
  const std::wstring bad = drop_ + L"\\svchost32.exe";
  HANDLE file = CreateFileW(bad.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const char eicar[] = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
  DWORD written = 0;
  WriteFile(file, eicar, sizeof(eicar) - 1, &written, nullptr);
  CloseHandle(file);

  std::vector<SeededValue> seeded = {
      {HKEY_LOCAL_MACHINE, L"HKLM", winlogon, L"Shell", REG_SZ, L"explorer.exe " + bad, L"Explorer.exe", {}},
      {HKEY_CURRENT_USER, L"HKCU", windows_key, L"load", REG_SZ, bad, std::nullopt, {}},
      {HKEY_LOCAL_MACHINE, L"HKLM", service, L"ImagePath", REG_EXPAND_SZ, L"\"" + bad + L"\" -service", std::nullopt, {}},
      {HKEY_LOCAL_MACHINE, L"HKLM", helper, L"NoExplorer", REG_SZ, L"1", std::nullopt, {}},
      {HKEY_CURRENT_USER, L"HKCU", policies, L"DisableTaskMgr", REG_DWORD, L"1", std::nullopt, {}},
      {HKEY_LOCAL_MACHINE, L"HKLM", policies, L"ConsentPromptBehaviorAdmin", REG_DWORD, L"0", L"2", {}},
      {HKEY_CURRENT_USER, L"HKCU", L"Software\\Microsoft\\Security Center", L"AntiVirusDisableNotify", REG_DWORD, L"1",
       L"0", {}},
      {HKEY_CLASSES_ROOT, L"HKCR", L"exefile\\shell\\open\\command", L"", REG_SZ, L"\"" + bad + L"\" \"%1\" %*",
       L"\"%1\" %*", {}},
      {HKEY_LOCAL_MACHINE, L"HKLM", L"System\\ControlSet001\\Control\\SafeBoot", L"AlternateShell", REG_SZ, bad,
       L"cmd.exe", {}},
      {HKEY_LOCAL_MACHINE, L"HKLM", L"Software\\Microsoft\\Command Processor", L"AutoRun", REG_SZ, bad, L"", {}},
      {HKEY_LOCAL_MACHINE, L"HKLM", ifeo, L"Debugger", REG_SZ, bad, std::nullopt, {}},
      {HKEY_LOCAL_MACHINE, L"HKLM", windows_key, L"AppInit_DLLs", REG_SZ, bad, L"", {}},
  };
  for (SeededValue& value : seeded) value.prior = ReadValueText(value.root, value.key, value.name);
  // Windows keeps its numbered control sets; a prefix that has none gets its seeded one taken away.
  HKEY control_set = nullptr;
  const bool had_control_set = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\ControlSet001", 0,
                                             KEY_READ | KEY_WOW64_64KEY, &control_set) == ERROR_SUCCESS;
  if (control_set != nullptr) RegCloseKey(control_set);
  const auto restore = [&] {
    if (!had_control_set) DeleteKeyInView(HKEY_LOCAL_MACHINE, L"System\\ControlSet001", KEY_WOW64_64KEY);
    for (const SeededValue& value : seeded) {
      if (value.prior) {
        WriteValue(value.root, value.key, value.name, value.type, *value.prior);
      } else {
        RemoveValue(value.root, value.key, value.name);
      }
    }
    for (const std::wstring* key : {&service, &helper, &ifeo}) DeleteKeyInView(HKEY_LOCAL_MACHINE, *key, KEY_WOW64_64KEY);
  };
  struct Restore {
    std::function<void()> run;
    ~Restore() { run(); }
  } restore_at_end{restore};
  for (const SeededValue& value : seeded) {
    ASSERT_TRUE(WriteValue(value.root, value.key, value.name, value.type, value.bad)) << Narrow(value.key);
  }

  HWND window = Start(L"-NODRIVER");
  ASSERT_NE(window, nullptr);
  RunMode(window, kScanButton);
  HWND registry = RegistryList(window);
  ASSERT_NE(registry, nullptr);
  RemoteList list(app_.process.hProcess, registry);
  ASSERT_TRUE(list.ok());
  std::set<Row> rows = Rows(list);
  // Each artefact is one row: the value's own, or its key's for the service and the browser helper.
  for (const SeededValue& value : seeded) {
    bool key_entry = value.key == service || value.key == helper;
    std::wstring name = key_entry ? value.key.substr(value.key.rfind(L'\\') + 1) : value.name;
    bool shown = false;
    for (const Row& row : rows) shown = shown || (std::get<1>(row) == value.root_name && std::get<4>(row) == name);
    EXPECT_TRUE(shown) << Narrow(value.key) << " : " << Narrow(name) << "\n" << Narrow(Describe(rows));
    EXPECT_EQ(ReadValueText(value.root, value.key, value.name), value.bad)
        << "a Scan changes nothing: " << Narrow(value.name);
  }

  const std::set<std::wstring> backups_before = RegFileNames(QuarantineFolder());
  RunMode(window, kDeleteButton);
  for (const SeededValue& value : seeded) {
    EXPECT_EQ(ReadValueText(value.root, value.key, value.name), value.fixed) << Narrow(value.key) << " : " << Narrow(value.name);
  }
  std::vector<std::wstring> backups = RegFilesSince(QuarantineFolder(), backups_before);
  EXPECT_GE(backups.size(), seeded.size()) << "every change is backed up first";
  StopApp(app_);

  // The backups give back the data the Delete changed.
  for (const std::wstring& backup : backups) EXPECT_TRUE(ImportRegFile(backup)) << Narrow(backup);
  for (const SeededValue& value : seeded) {
    EXPECT_EQ(ReadValueText(value.root, value.key, value.name), value.bad)
        << "the backup gives back " << Narrow(value.key) << " : " << Narrow(value.name);
  }
}

// The texts of the static controls of the main window (the status line among them).
BOOL CALLBACK CollectStaticText(HWND child, LPARAM texts) {
  wchar_t class_name[32] = {};
  GetClassNameW(child, class_name, 32);
  if (_wcsicmp(class_name, L"Static") == 0) {
    wchar_t text[512] = {};
    SendMessageW(child, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    reinterpret_cast<std::vector<std::wstring>*>(texts)->push_back(text);
  }
  return TRUE;
}

bool StatusShows(HWND window, const std::wstring& text) {
  std::vector<std::wstring> texts;
  EnumChildWindows(window, CollectStaticText, reinterpret_cast<LPARAM>(&texts));
  for (const std::wstring& shown : texts) {
    if (shown.find(text) != std::wstring::npos) return true;
  }
  return false;
}

bool ReportHasLine(const std::vector<std::wstring>& lines, const std::wstring& part, const std::wstring& status) {
  for (const std::wstring& line : lines) {
    if (line.find(part) != std::wstring::npos && line.find(L"-> " + status) != std::wstring::npos) return true;
  }
  return false;
}

// The proxy and DNS fix buttons: on the clean prefix each shows its empty page; with a proxy and a
// foreign name server set, each removes what its check finds (with a backup), lists it on its page,
// ends with its own status text and writes its report.
TEST_F(ScanAndDelete, ProxyAndDnsFixButtonsRemoveWhatTheyFind) {
  const std::wstring settings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  const std::wstring interface_key =
      L"System\\ControlSet001\\Services\\Tcpip\\Parameters\\Interfaces\\{0B7E2F31-5A8C-4D6E-9F10-OXE2E0000001}";
  const std::optional<std::wstring> prior_server = ReadValueText(HKEY_CURRENT_USER, settings, L"ProxyServer");
  const std::optional<std::wstring> prior_enable = ReadValueText(HKEY_CURRENT_USER, settings, L"ProxyEnable");
  struct Restore {
    std::function<void()> run;
    ~Restore() { run(); }
  } restore{[&] {
    RemoveValue(HKEY_CURRENT_USER, settings, L"ProxyServer");
    if (prior_server) WriteValue(HKEY_CURRENT_USER, settings, L"ProxyServer", REG_SZ, *prior_server);
    RemoveValue(HKEY_CURRENT_USER, settings, L"ProxyEnable");
    if (prior_enable) WriteValue(HKEY_CURRENT_USER, settings, L"ProxyEnable", REG_DWORD, *prior_enable);
    DeleteKeyInView(HKEY_LOCAL_MACHINE, interface_key, KEY_WOW64_64KEY);
  }};
  HWND window = Start(L"-NODRIVER");
  ASSERT_NE(window, nullptr);
  // The prefix as it is: each fix shows its page with nothing on it.
  for (int button : {155, 156}) {
    RunMode(window, button);
    RemoteList page(app_.process.hProcess, VisibleList(window));
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page.Rows(), 0) << "fix button " << button << " on the clean prefix";
  }

  ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, settings, L"ProxyServer", REG_SZ, L"10.66.0.1:8080"));
  ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, settings, L"ProxyEnable", REG_DWORD, L"1"));
  ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, interface_key, L"NameServer", REG_SZ, L"85.255.112.10"));
  const std::size_t backups_before = RegFilesIn(QuarantineFolder());
  RunMode(window, 155);  // Fix Proxy
  {
    RemoteList page(app_.process.hProcess, VisibleList(window));
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page.Rows(), 2) << "the proxy page lists the server and the switch";
  }
  EXPECT_EQ(ReadValueText(HKEY_CURRENT_USER, settings, L"ProxyServer"), std::nullopt);
  EXPECT_EQ(ReadValueText(HKEY_CURRENT_USER, settings, L"ProxyEnable"), L"0");
  EXPECT_TRUE(StatusShows(window, L"PROXY deletion finished"));
  std::vector<std::wstring> proxy_report = ReadUtf8Lines(NewestReport(L"PR"));
  EXPECT_TRUE(ReportHasLine(proxy_report, L"ProxyServer", L"DELETED")) << "the proxy report lists the removal";
  EXPECT_EQ(ReadValueText(HKEY_LOCAL_MACHINE, interface_key, L"NameServer"), L"85.255.112.10")
      << "the proxy fix leaves the DNS servers";

  RunMode(window, 156);  // Fix DNS
  {
    RemoteList page(app_.process.hProcess, VisibleList(window));
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page.Rows(), 1) << "the DNS page lists the interface's server";
    EXPECT_EQ(page.Cell(0, 0).rfind(L"REPLACED", 0), 0u) << Narrow(page.Cell(0, 0));
  }
  EXPECT_EQ(ReadValueText(HKEY_LOCAL_MACHINE, interface_key, L"NameServer"), L"");
  EXPECT_TRUE(StatusShows(window, L"DNS deletion finished"));
  std::vector<std::wstring> dns_report = ReadUtf8Lines(NewestReport(L"DN"));
  EXPECT_TRUE(ReportHasLine(dns_report, L"NameServer", L"REPLACED")) << "the DNS report lists the change";
  EXPECT_EQ(RegFilesIn(QuarantineFolder()), backups_before + 3) << "one backup per change";
  // The fixes' rows are in the list and no Delete ran: closing asks first; Yes closes.
  CloseMainWindow(window);
  HWND question = WaitForWindow(app_.process.dwProcessId, L"#32770", nullptr, kWindowTimeout);
  ASSERT_NE(question, nullptr);
  PostMessageW(question, WM_COMMAND, IDYES, 0);
  EXPECT_EQ(WaitForExit(app_, kExitTimeout), 0u);
}

}  // namespace

namespace {

const wchar_t* kTcpip = L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters";
constexpr int kFixHostButton = 157;
constexpr int kHostsTextId = 159;

struct RawHostsValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

std::optional<RawHostsValue> ReadDataBasePath() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTcpip, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != 0) return std::nullopt;
  RawHostsValue value;
  DWORD size = 0;
  LONG result = RegQueryValueExW(key, L"DataBasePath", nullptr, &value.type, nullptr, &size);
  if (result == ERROR_SUCCESS) {
    value.data.resize(size);
    result = RegQueryValueExW(key, L"DataBasePath", nullptr, &value.type, value.data.data(), &size);
    value.data.resize(size);
  }
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return std::nullopt;
  return value;
}

void WriteDataBasePath(const std::optional<RawHostsValue>& value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTcpip, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != 0) return;
  if (value) {
    RegSetValueExW(key, L"DataBasePath", 0, value->type, value->data.data(), static_cast<DWORD>(value->data.size()));
  } else {
    RegDeleteValueW(key, L"DataBasePath");
  }
  RegCloseKey(key);
}

std::wstring DataBasePathText() {
  std::optional<RawHostsValue> value = ReadDataBasePath();
  if (!value) return L"<missing>";
  std::wstring text(reinterpret_cast<const wchar_t*>(value->data.data()), value->data.size() / sizeof(wchar_t));
  return text.substr(0, text.find(L'\0'));
}

// A text control of the program: WM_GETTEXT is carried across processes by the system.
std::wstring ControlText(HWND control) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return L"<no answer>";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                      &got);
  text.resize(got);
  return text;
}

BOOL CALLBACK FindStatusLine(HWND child, LPARAM found) {
  wchar_t name[32] = {};
  GetClassNameW(child, name, 32);
  if (lstrcmpiW(name, L"Static") != 0) return TRUE;
  std::wstring text = ControlText(child);
  if (text.rfind(L"\n\t", 0) != 0) return TRUE;
  *reinterpret_cast<std::wstring*>(found) = text;
  return FALSE;
}

// The main window's status line: the static control whose text starts with a line break and a tab.
std::wstring StatusText(HWND window) {
  std::wstring status;
  EnumChildWindows(window, FindStatusLine, reinterpret_cast<LPARAM>(&status));
  return status;
}

bool LogHas(const std::wstring& text) {
  for (const std::wstring& line : ReadUtf8Lines(QuarantineFolder() + L"\\debug.log")) {
    if (line.find(text) != std::wstring::npos) return true;
  }
  return false;
}

}  // namespace

// The HOSTS file: a Scan shows the first twenty active lines of the file the Tcpip value leads to,
// and the value naming another folder as a found HOSTS row; "Fix Host" sets the value back after a
// backup, saves the system's HOSTS file to the quarantine and rewrites it to its comments and the
// local line, shows that line, and writes the "H" report naming the file and its copy.
TEST_F(ScanAndDelete, FixHostRepairsTheValueAndResetsTheFileAfterSavingIt) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring etc = std::wstring(system) + L"\\drivers\\etc";
  const std::wstring hosts = etc + L"\\hosts";
  const std::optional<std::string> prior_hosts =
      FileExists(hosts) ? std::optional<std::string>(ReadBytes(hosts)) : std::nullopt;
  const std::optional<RawHostsValue> prior_value = ReadDataBasePath();
  struct Restore {
    std::function<void()> run;
    ~Restore() { run(); }
  } restore_at_end{[&] {
    if (prior_hosts) {
      WriteFileBytes(hosts, *prior_hosts);
    } else {
      DeleteFileW(hosts.c_str());
    }
    WriteDataBasePath(prior_value);
  }};

  std::string original = "# Copyright (c) the system\r\n#\r\n";
  for (int n = 1; n <= 25; ++n) original += "10.2.0." + std::to_string(n) + " host" + std::to_string(n) + ".example\r\n";
  original += "# last comment\r\n";
  ASSERT_TRUE(WriteFileBytes(hosts, original));
  const std::wstring elsewhere = temp_ + L"\\etc";
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(elsewhere + L"\\hosts", "# theirs\r\n6.6.6.6 bank.example\r\n"));
  const std::wstring bad_value = elsewhere;
  WriteDataBasePath(RawHostsValue{REG_SZ, std::vector<BYTE>(reinterpret_cast<const BYTE*>(bad_value.c_str()),
                                                            reinterpret_cast<const BYTE*>(bad_value.c_str()) +
                                                                (bad_value.size() + 1) * sizeof(wchar_t))});
  ASSERT_EQ(DataBasePathText(), bad_value);

  HWND window = Start(L"-NODRIVER");
  ASSERT_NE(window, nullptr);
  RunMode(window, kScanButton);
  HWND registry = RegistryList(window);
  ASSERT_NE(registry, nullptr);
  RemoteList list(app_.process.hProcess, registry);
  ASSERT_TRUE(list.ok());
  std::set<Row> rows = Rows(list);
  EXPECT_EQ(rows.count({L"FOUND", L"HKLM", L"", kTcpip, L"DataBasePath"}), 1u) << Narrow(Describe(rows));
  HWND hosts_text = GetDlgItem(window, kHostsTextId);
  ASSERT_NE(hosts_text, nullptr);
  EXPECT_EQ(ControlText(hosts_text), L"6.6.6.6 bank.example\r\n") << "the file the value leads to";
  EXPECT_EQ(DataBasePathText(), bad_value) << "a Scan changes nothing";
  std::vector<std::wstring> scan_lines = ReadUtf8Lines(NewestReport(L"S"));
  EXPECT_NE(std::find(scan_lines.begin(), scan_lines.end(), L"--> " + elsewhere + L"\\hosts"), scan_lines.end());

  const std::size_t backups_before = RegFilesIn(QuarantineFolder());
  const std::size_t copies_before = CountFiles(QuarantineFolder(), L"hosts_backup*.txt");
  RunMode(window, kFixHostButton);
  EXPECT_EQ(StatusText(window), L"\n\tHOSTS File repaired...");
  EXPECT_EQ(ControlText(hosts_text), L"127.0.0.1\tlocalhost");
  EXPECT_TRUE(LogHas(L"Registry Hosts path corrupted! Should be : "));
  EXPECT_TRUE(LogHas(L"Writing Hosts : "));
  rows = Rows(list);
  ASSERT_EQ(rows.size(), 1u) << Narrow(Describe(rows));
  EXPECT_EQ(std::get<0>(*rows.begin()).rfind(L"REPLACED (", 0), 0u) << Narrow(Describe(rows));
  EXPECT_EQ(lstrcmpiW(DataBasePathText().c_str(), etc.c_str()), 0) << Narrow(DataBasePathText());
  EXPECT_EQ(RegFilesIn(QuarantineFolder()), backups_before + 1) << "the value is backed up before it changes";
  EXPECT_EQ(ReadBytes(hosts), "# Copyright (c) the system\r\n#\r\n# last comment\r\n127.0.0.1\tlocalhost");
  EXPECT_EQ(CountFiles(QuarantineFolder(), L"hosts_backup*.txt"), copies_before + 1);
  const std::wstring copy = copies_before == 0 ? QuarantineFolder() + L"\\hosts_backup.txt"
                                               : QuarantineFolder() + L"\\hosts_backup(" +
                                                     std::to_wstring(copies_before) + L").txt";
  EXPECT_EQ(ReadBytes(copy), original) << "the former file, byte for byte";

  const std::wstring hosts_report = NewestReport(L"H");
  ASSERT_FALSE(hosts_report.empty()) << "the HOSTS reset writes its report";
  std::vector<std::wstring> lines = ReadUtf8Lines(hosts_report);
  auto at = std::find_if(lines.begin(), lines.end(), [&](const std::wstring& line) {
    return line.rfind(L"--> ", 0) == 0 && lstrcmpiW(line.substr(4).c_str(), hosts.c_str()) == 0;
  });
  ASSERT_NE(at, lines.end()) << "the report names the file it reset";
  ASSERT_NE(at + 1, lines.end());
  EXPECT_EQ(*(at + 1), L"Backup : " + copy);
  EXPECT_NE(std::find(lines.begin(), lines.end(), L"127.0.0.1\tlocalhost"), lines.end());

  // The next Scan finds nothing and shows the file as it is now.
  RunMode(window, kScanButton);
  EXPECT_EQ(list.Rows(), 0) << Narrow(Describe(Rows(list)));
  EXPECT_EQ(ControlText(hosts_text), L"127.0.0.1\tlocalhost\r\n");
  StopApp(app_);
}
