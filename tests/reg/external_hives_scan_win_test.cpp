// The scan of another installation's hives, on a second installation that the test command puts
// on drive D: of the prefix (external_drive.sh): what Scan lists, what Delete changes inside the
// hive files, and the copies it keeps first; directly and through the real program.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "hive/hive_file.h"
#include "platform/text_file_win.h"
#include "reg/external_hives_scan_win.h"
#include "reg/hidden_keys_scan_win.h"
#include "report/registry_category.h"
#include "report/scan_objects.h"
#include "tests/support/app_driver_win.h"
#include "tests/support/app_session_win.h"
#include "tests/support/hive_values_win.h"
#include "tests/support/scan_context_win.h"

namespace {

// As the scan names them: an installation's system folder is "<drive>\windows\system32".
const std::wstring kSoftware = L"D:\\windows\\system32\\config\\SOFTWARE";
const std::wstring kSystem = L"D:\\windows\\system32\\config\\SYSTEM";
const std::wstring kJohn = L"D:\\Users\\John\\NTUSER.DAT";

// Pairs an untouched master with the working copy at the path the scan opens. The tests copy
// pristine over path before each run and never write to pristine, so the edits of one test can't
// reach the next.
struct HiveFile {
  std::wstring pristine;
  std::wstring path;
};
// The order matters: the test through the real program picks kHives[0], [1] and [2] to match each
// quarantine copy with its hive.
const HiveFile kHives[] = {
    {L"D:\\pristine\\SOFTWARE", kSoftware},
    {L"D:\\pristine\\SYSTEM", kSystem},
    {L"D:\\pristine\\NTUSER.DAT", kJohn},
};

// A failed read marks the test as failed but doesn't stop it; the caller goes on with whatever was
// read.
std::string Bytes(const std::wstring& path) {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
  return bytes;
}

// Builds string data as a hive stores it: UTF-16, low byte first, with a two-byte terminator.
// "Explorer.exe" has 12 characters and gives 24 + 2 = 26 bytes.
std::string Utf16z(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  // The count constructor is needed here, because appending the literal "\0\0" would stop at its
  // first null and add nothing.
  bytes += std::string(2, '\0');
  return bytes;
}

// root name, user label, key path, value name, view, category
using Row = std::tuple<std::wstring, std::wstring, std::wstring, std::wstring, std::uint32_t, std::uint32_t>;

// Each test starts from restored hive files, with their raw bytes and parsed values recorded
// before any scan. The tests then compare against these records to prove what changed and what did
// not.
class ExternalHives : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetDriveTypeW(L"D:\\"), static_cast<UINT>(DRIVE_FIXED))
        << "the test command gives the prefix a drive D: (external_drive.sh)";
    for (const HiveFile& hive : kHives) {
      // FALSE lets the copy overwrite the hive that an earlier test has edited or damaged.
      ASSERT_TRUE(CopyFileW(hive.pristine.c_str(), hive.path.c_str(), FALSE)) << hive.path;
      before_[hive.path] = Bytes(hive.path);
      values_before_[hive.path] = ReadHive(hive.path);
    }
    // The tests count the *.hiv files in this folder, so it has to start without any.
    test_.system.quarantine_folder = FreshFolder(L"external-quarantine");
    ASSERT_TRUE(OpenTestDatabase(test_));
  }

  // Reduces the entries to the fields that identify them. Being a set, it ignores the order of the
  // scan and merges equal rows; status and tag are left out, so tests check those separately.
  std::set<Row> Rows() const {
    std::set<Row> rows;
    for (const RegistryEntry& entry : objects_.registry_entries) {
      rows.insert({entry.root_name, entry.user_label, entry.key_path, entry.value_name, entry.view, entry.category});
    }
    return rows;
  }

  // A Scan, then the Delete of the rows it listed, each checked unless named in `unchecked`.
  void ScanThenDelete(const std::set<std::wstring>& unchecked) {
    // The first pass fills registry_entries, and the copy in selection_backup carries the user's
    // choice into the second pass. delete_mode stays true afterwards, so a further
    // ScanExternalHives call in the same test is a Delete as well.
    ScanExternalHives(scan_);
    objects_.selection_backup = objects_.registry_entries;
    // Rows are matched by value name alone: naming "Shell" would uncheck both the machine's row
    // and John's.
    for (RegistryEntry& entry : objects_.selection_backup) entry.selected = unchecked.count(entry.value_name) == 0;
    // Emptied after the backup is taken, so what a test reads later comes from the Delete pass
    // alone.
    objects_.registry_entries.clear();
    objects_.quarantine_files.clear();
    objects_.external_hives.clear();
    scan_.delete_mode = true;
    ScanExternalHives(scan_);
  }

  // Has to stay declared before scan_ and objects_, which are references bound to its members
  // during construction.
  TestScan test_;
  ScanContext& scan_ = test_.scan;
  ScanObjects& objects_ = test_.objects;
  std::map<std::wstring, std::string> before_;
  std::map<std::wstring, HiveValues> values_before_;
};

// Key paths are relative to the root of their hive file. SOFTWARE is itself the Software key, so
// its paths start below that, while a user's NTUSER.DAT contains a Software key and needs it in
// the path.
const std::wstring kRun = L"\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kWowRun = L"\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kWinlogon = L"\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
const std::wstring kWindows = L"\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
// A hive file that isn't loaded as the running system has no CurrentControlSet, which Windows
// creates at boot, so the path names a numbered control set.
const std::wstring kWmi1 = L"\\ControlSet001\\Services\\winmgmt\\Parameters";
const std::wstring kUserRun = L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kUserWinlogon = L"\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

// Seven rows: four from SOFTWARE, one from SYSTEM and two from John's hive. Only the key below
// Wow6432Node has view 0x200. "Shell" appears twice, told apart by root name and label.
const std::set<Row> kExpectedRows = {
    {L"HKLM\\Software", L"D:", kRun, L"12345", 0x100, kCategoryExternalRun},
    {L"HKLM\\Software", L"D:", kWowRun, L"Privacy Protection", 0x200, kCategoryExternalRun},
    {L"HKLM\\Software", L"D:", kWinlogon, L"Shell", 0x100, kCategoryExternalShell},
    {L"HKLM\\Software", L"D:", kWindows, L"load", 0x100, kCategoryExternalShell},
    {L"HKLM\\System", L"D:", kWmi1, L"ServiceDll", 0x100, kCategoryExternalServiceDll},
    {L"HKCU", L"D:John", kUserRun, L"Security Tool", 0x100, kCategoryExternalRun},
    {L"HKCU", L"D:John", kUserWinlogon, L"Shell", 0x100, kCategoryExternalShell},
};

TEST_F(ExternalHives, ScanListsTheOtherInstallationsEntriesAndChangesNothing) {
  ScanExternalHives(scan_);

  EXPECT_EQ(Rows(), kExpectedRows);
  for (const RegistryEntry& entry : objects_.registry_entries) {
    SCOPED_TRACE(entry.key_path + L":" + entry.value_name);
    EXPECT_TRUE(entry.external);
    EXPECT_EQ(entry.status, L"FOUND");
    EXPECT_FALSE(entry.reason_text.empty());
    EXPECT_EQ(entry.tag, entry.category == kCategoryExternalRun     ? L"RUN"
                         : entry.category == kCategoryExternalShell ? L"SHELL"
                                                                    : L"HJ DLL");
  }
  // Each hive opened is listed once; the profile without a hive is not.
  EXPECT_EQ(std::set<std::wstring>(objects_.external_hives.begin(), objects_.external_hives.end()),
            (std::set<std::wstring>{kSoftware, kSystem, kJohn}));
  // The set above would hide a repeated path, so the size is checked too. SOFTWARE is opened once
  // for each view and must still be listed a single time.
  EXPECT_EQ(objects_.external_hives.size(), 3u);

  // The installation's C: is this drive: its files are queued where they are, on D:.
  std::set<std::wstring> queued;
  for (const FileRecord& file : objects_.quarantine_files) queued.insert(file.path);
  for (const std::wstring& path : queued) EXPECT_EQ(path.substr(0, 3), L"D:\\") << path;
  EXPECT_EQ(queued.count(L"D:\\ox-tests\\12345.exe"), 1u);

  EXPECT_EQ(std::count(test_.shown.statuses.begin(), test_.shown.statuses.end(), L"\n\tChecking hives -> D:"), 1)
      << "D: is the one drive examined";
  // ScanThenDelete runs the scan twice on one context, so a pass must not leave its external state
  // behind for the next.
  EXPECT_EQ(scan_.external_system, nullptr) << "the external mode is left";
  EXPECT_FALSE(test_.lists.external);

  // One list call is expected for each entry found, so nothing is recorded without being shown.
  EXPECT_EQ(test_.shown.registry_lists.size(), objects_.registry_entries.size());
  for (const HiveFile& hive : kHives) EXPECT_EQ(Bytes(hive.path), before_[hive.path]) << hive.path;
  EXPECT_EQ(CountFiles(test_.system.quarantine_folder, L"*.hiv"), 0u) << "Scan keeps no copy";
}

TEST_F(ExternalHives, TheLogNamesTheDrivesTheViewAndEveryProfileTried) {
  test_.log.enabled = true;
  test_.log.path = FreshFolder(L"external-log") + L"\\debug.log";
  ScanExternalHives(scan_);

  const std::vector<std::wstring> lines = ReadUtf8Lines(test_.log.path);
  // Looks for the text anywhere in a line, so whatever the log writes before or after it doesn't
  // matter.
  auto logged = [&lines](const std::wstring& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&text](const std::wstring& line) { return line.find(text) != std::wstring::npos; });
  };
  // The names are joined without a separator. C: is in this list although the scan goes on to
  // examine D: alone.
  EXPECT_TRUE(logged(L"[EXTHIVE] drives : C:D:"));
  EXPECT_TRUE(logged(L"[EXTHIVE] Drive : D: -> [3] "));
  EXPECT_TRUE(logged(L"[EXTHIVE] [x64 Yes] Open hive : " + kSoftware));
  EXPECT_TRUE(logged(L"[EXTHIVE] [x64 No] Open hive : " + kSoftware));
  EXPECT_TRUE(logged(L"[EXTHIVE] [x64 No] Open hive : " + kSystem));
  // A profile without a hive is tried, and yields nothing but its failed opens.
  EXPECT_TRUE(logged(L"[EXTHIVE] Hive D:\\Users\\Public\\NTUSER.DAT"));
  EXPECT_TRUE(logged(L"[EXTHIVE] Hive " + kJohn));
  for (const RegistryEntry& entry : objects_.registry_entries) EXPECT_NE(entry.user_label, L"D:Public");
}

TEST_F(ExternalHives, DeleteEditsTheHiveFilesInPlaceAfterKeepingTheirCopies) {
  ScanThenDelete({L"Privacy Protection"});

  // Delete reports the same seven rows as Scan, including the ones it has just removed and the one
  // left unselected.
  EXPECT_EQ(Rows(), kExpectedRows);
  // The label is part of the key because "Shell" exists for the machine and for John, with
  // different outcomes: the machine's value is replaced, the user's is deleted.
  std::map<std::pair<std::wstring, std::wstring>, std::wstring> statuses;
  for (const RegistryEntry& entry : objects_.registry_entries) statuses[{entry.user_label, entry.value_name}] = entry.status;
  const std::map<std::pair<std::wstring, std::wstring>, std::wstring> expected_statuses = {
      {{L"D:", L"12345"}, L"DELETED"},
      {{L"D:", L"Privacy Protection"}, L"NOT SELECTED"},
      {{L"D:", L"Shell"}, L"REPLACED (Explorer.exe)"},
      {{L"D:", L"load"}, L"DELETED"},
      {{L"D:", L"ServiceDll"}, L"REPLACED (%SystemRoot%\\system32\\wbem\\WMIsvc.dll)"},
      {{L"D:John", L"Security Tool"}, L"DELETED"},
      {{L"D:John", L"Shell"}, L"DELETED"},
  };
  EXPECT_EQ(statuses, expected_statuses);

  // Every change is in the file; nothing else in it changed.
  HiveValues software = values_before_[kSoftware];
  // The expected content is the recorded map with just the intended edits applied, under keys of
  // the form "<key path>:<value name>". Comparing whole maps makes any other change fail,
  // including the loss of the unselected "Privacy Protection".
  software.erase(kRun + L":12345");
  software.erase(kWindows + L":load");
  // Only the second half of the pair is replaced, so the first half must come through the edit
  // unchanged.
  software[kWinlogon + L":Shell"].second = Utf16z(L"Explorer.exe");
  EXPECT_EQ(ReadHive(kSoftware), software);
  HiveValues system = values_before_[kSystem];
  // The variable is expected in the file unexpanded, exactly as written here.
  system[kWmi1 + L":ServiceDll"].second = Utf16z(L"%SystemRoot%\\system32\\wbem\\WMIsvc.dll");
  EXPECT_EQ(ReadHive(kSystem), system);
  HiveValues john = values_before_[kJohn];
  john.erase(kUserRun + L":Security Tool");
  john.erase(kUserWinlogon + L":Shell");
  EXPECT_EQ(ReadHive(kJohn), john);

  // One copy of each edited file, as it was before the first edit.
  const std::wstring& folder = test_.system.quarantine_folder;
  // A copy is named after the full path of its hive, without the colon, with underscores for
  // backslashes and with .hiv added.
  const std::map<std::wstring, std::wstring> copies = {
      {folder + L"\\D_windows_system32_config_SOFTWARE.hiv", kSoftware},
      {folder + L"\\D_windows_system32_config_SYSTEM.hiv", kSystem},
      {folder + L"\\D_Users_John_NTUSER.DAT.hiv", kJohn},
  };
  EXPECT_EQ(CountFiles(folder, L"*.hiv"), copies.size());
  for (const auto& [copy, hive] : copies) {
    ASSERT_TRUE(FileExists(copy)) << copy;
    // SOFTWARE receives three edits, so equality with the recorded bytes shows that its copy was
    // taken before the first of them and not renewed between them.
    EXPECT_EQ(Bytes(copy), before_[hive]) << copy;
    // Shows that the hive really was edited; otherwise the comparison of the copy would prove
    // little.
    EXPECT_NE(Bytes(hive), before_[hive]) << hive;
  }

  // A second Delete of the same files finds nothing more and keeps the earlier copies as they are.
  objects_.registry_entries.clear();
  // delete_mode and selection_backup still stand from ScanThenDelete, which makes this a Delete
  // over hives already edited. A copy taken again now would hold edited bytes and fail the
  // comparison below.
  ScanExternalHives(scan_);
  for (const RegistryEntry& entry : objects_.registry_entries) {
    EXPECT_EQ(entry.value_name, L"Privacy Protection") << "only the unchecked row is left";
  }
  EXPECT_EQ(CountFiles(folder, L"*.hiv"), copies.size());
  for (const auto& [copy, hive] : copies) EXPECT_EQ(Bytes(copy), before_[hive]) << copy;
}

TEST_F(ExternalHives, WithoutAPlaceForTheCopyNothingIsEdited) {
  // Names a subfolder that the test doesn't create, so no copy can be stored. The copy is a
  // precondition of every edit: each selected entry must end in an error and each hive must keep
  // its bytes.
  const std::wstring missing = test_.system.quarantine_folder + L"\\missing";
  test_.system.quarantine_folder = missing;
  ScanThenDelete({});

  EXPECT_EQ(Rows(), kExpectedRows);
  for (const RegistryEntry& entry : objects_.registry_entries) {
    // rfind with position 0 is a starts-with test; the error code after the prefix is left open.
    EXPECT_EQ(entry.status.rfind(L"ERROR [0x", 0), 0u) << entry.value_name << " " << entry.status;
    EXPECT_NE(entry.removal_result, 0u);
  }
  EXPECT_TRUE(objects_.quarantine_files.empty()) << "files of an entry that stays are not taken";
  for (const HiveFile& hive : kHives) EXPECT_EQ(Bytes(hive.path), before_[hive.path]) << hive.path;
}

TEST_F(ExternalHives, ADamagedHiveIsSkippedAndTheOthersAreScanned) {
  // The SOFTWARE file loses its signature: it is no hive any more.
  std::string damaged = before_[kSoftware];
  // Four bytes replace four, so the size and everything after the signature stay as they were.
  damaged.replace(0, 4, "xxxx");
  // CREATE_ALWAYS empties the file, so the whole content is written back. The handle allows no
  // sharing and must be closed before the scan opens the hive.
  HANDLE file = CreateFileW(kSoftware.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, damaged.data(), static_cast<DWORD>(damaged.size()), &written, nullptr);
  CloseHandle(file);

  ScanThenDelete({});

  std::set<Row> expected;
  for (const Row& row : kExpectedRows) {
    // Drops the four rows of the damaged file and leaves three: the SYSTEM row and John's two.
    if (std::get<0>(row) != L"HKLM\\Software") expected.insert(row);
  }
  EXPECT_EQ(Rows(), expected);
  EXPECT_EQ(std::set<std::wstring>(objects_.external_hives.begin(), objects_.external_hives.end()),
            (std::set<std::wstring>{kSystem, kJohn}));
  EXPECT_EQ(Bytes(kSoftware), damaged) << "a file that is no hive is never written";
}

}  // namespace

namespace {

// Cuts each character to one byte, which is enough for ASCII text. It is used for failure
// messages, never for a comparison.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The lines of a report that show another installation's entries.
std::vector<std::wstring> ExternalLines(const std::wstring& report) {
  std::vector<std::wstring> lines;
  for (const std::wstring& line : ReadUtf8Lines(report)) {
    // The bracket is left open in the search text so that both "[ON_D:]" and "[ON_D:John]" match.
    if (line.find(L"[ON_D:") != std::wstring::npos) lines.push_back(line);
  }
  return lines;
}

// True if one single line contains all the parts, in any order. Searching for each part separately
// could pair the name on one line with the status of another.
bool HasLine(const std::vector<std::wstring>& lines, std::initializer_list<std::wstring> parts) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& line) {
    return std::all_of(parts.begin(), parts.end(),
                       [&](const std::wstring& part) { return line.find(part) != std::wstring::npos; });
  });
}

std::string Describe(const std::vector<std::wstring>& lines) {
  std::string text;
  for (const std::wstring& line : lines) text += Narrow(line) + "\n";
  return text;
}

// Through the real program: its Scan lists the second installation's entries with their labels,
// its Delete edits the files in place after keeping their copies. The edited files are left in
// D:\after, where the test command has Debian's hivex tools confirm each change and that nothing
// else changed (external_drive.sh).
TEST(ExternalHivesThroughTheProgram, ScanListsAndDeleteEditsTheOtherInstallation) {
  ASSERT_EQ(GetDriveTypeW(L"D:\\"), static_cast<UINT>(DRIVE_FIXED));
  // This test doesn't use the fixture, so it restores the hives itself.
  for (const HiveFile& hive : kHives) ASSERT_TRUE(CopyFileW(hive.pristine.c_str(), hive.path.c_str(), FALSE));
  const std::wstring quarantine = ShellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\OX_Quarantine";
  // The licence was accepted before: no first-start dialog.
  MakeFolders(quarantine);
  ASSERT_TRUE(WriteFileBytes(quarantine + L"\\Eula.txt", ""));
  RunningApp app;
  // A failed ASSERT returns from the test at once; this destructor still stops the program then.
  // It is declared after app, so it runs while app still exists.
  struct Stop {
    RunningApp& app;
    ~Stop() { StopApp(app); }
  } stop{app};
  std::string why;
  HWND window = StartAfterPreScan(app, L"-NODRIVER", FreshFolder(L"external-e2e"), why);
  ASSERT_NE(window, nullptr) << why;

  ASSERT_TRUE(RunMode(app, window, kScanButtonId, why)) << why;
  const std::vector<std::wstring> scanned = ExternalLines(NewestReport(L"S"));
  // Five lines for the machine's hives and two for John's, the same seven entries as
  // kExpectedRows.
  EXPECT_EQ(scanned.size(), 7u) << Describe(scanned);
  // The " : " before and the " (" after bound each name, so "Shell" can't match a longer value
  // name.
  for (const auto& [label, name] : std::vector<std::pair<std::wstring, std::wstring>>{
           {L"[ON_D:]", L" : 12345 ("}, {L"[ON_D:]", L" : Privacy Protection ("}, {L"[ON_D:]", L" : Shell ("},
           {L"[ON_D:]", L" : load ("}, {L"[ON_D:]", L" : ServiceDll ("}, {L"[ON_D:John]", L" : Security Tool ("},
           {L"[ON_D:John]", L" : Shell ("}}) {
    EXPECT_TRUE(HasLine(scanned, {label, name, L"-> FOUND"})) << Narrow(label + name) << "\n" << Describe(scanned);
  }
  for (const HiveFile& hive : kHives) {
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole binary hives.
    EXPECT_TRUE(ReadFileBytes(hive.path) == ReadFileBytes(hive.pristine)) << "a Scan changes nothing";
  }

  // Runs in the same process right after the Scan, without the test changing any selection in
  // between.
  ASSERT_TRUE(RunMode(app, window, kDeleteButtonId, why)) << why;
  const std::vector<std::wstring> deleted = ExternalLines(NewestReport(L"D"));
  EXPECT_TRUE(HasLine(deleted, {L"[ON_D:]", L" : 12345 (", L"-> DELETED"})) << Describe(deleted);
  EXPECT_TRUE(HasLine(deleted, {L"[ON_D:]", L" : Shell (", L"-> REPLACED (Explorer.exe)"})) << Describe(deleted);
  EXPECT_TRUE(HasLine(deleted, {L"[ON_D:John]", L" : Security Tool (", L"-> DELETED"})) << Describe(deleted);
  CloseMainWindow(window);
  WaitForExit(app, 30000);

  // Each edited file's copy in the quarantine folder is the file as it was.
  for (const auto& [copy, hive] : std::vector<std::pair<std::wstring, HiveFile>>{
           {L"D_windows_system32_config_SOFTWARE.hiv", kHives[0]},
           {L"D_windows_system32_config_SYSTEM.hiv", kHives[1]},
           {L"D_Users_John_NTUSER.DAT.hiv", kHives[2]}}) {
    const std::string kept = ReadFileBytes(quarantine + L"\\" + copy);
    // Without this check, two failed reads that both gave empty content would compare as equal.
    EXPECT_FALSE(kept.empty()) << Narrow(copy);
    EXPECT_TRUE(kept == ReadFileBytes(hive.pristine)) << Narrow(copy);
    // This folder is on the desktop and outlives the test. An existing copy is kept by a later
    // Delete, so a leftover could stand in for the one the next run should make.
    DeleteFileW((quarantine + L"\\" + copy).c_str());
  }
  // The result is ignored because the folder may already exist; if it can't be created, the copies
  // below fail and report it.
  CreateDirectoryW(L"D:\\after", nullptr);
  for (const HiveFile& hive : kHives) {
    // Keeps the part after the last backslash, "NTUSER.DAT" for John's hive. The three names
    // differ, so no copy overwrites another.
    const std::wstring name = hive.path.substr(hive.path.rfind(L'\\') + 1);
    EXPECT_TRUE(CopyFileW(hive.path.c_str(), (L"D:\\after\\" + name).c_str(), FALSE)) << Narrow(name);
  }
}

}  // namespace
