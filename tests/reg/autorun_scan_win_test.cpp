// The autorun scanner and the single-value checks against the prefix's registry, with the shipped
// database judging: what Scan records, what Delete removes or repairs, which files are queued.
#include <gtest/gtest.h>

#include <windows.h>
#include <userenv.h>
#include <shlwapi.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "reg/autorun_scan_win.h"
#include "reg/reg_key.h"
#include "reg/value_checks_win.h"
#include "report/registry_category.h"
#include "report/scan_objects.h"
#include "tests/support/app_driver_win.h"
#include "tests/support/scan_context_win.h"

namespace {

// Each test seeds values under a throwaway key, calls the scanner or a single-value check with the
// fixture's context, and compares the records, the queued files and the registry afterwards.
// RegistryScanners opens the database and clears the throwaway keys before and after each test,
// and AutorunScan adds a fixed set of Run values. A Delete is the same call with delete_mode set,
// so tests that go on from a Scan empty the record lists first. The helpers read and write raw
// bytes, because several cases depend on exact lengths and terminators rather than on the text
// alone.
const wchar_t* kTestRoot = L"Software\\OstrivexTests";
const wchar_t* kRunPath = L"Software\\OstrivexTests\\AutorunRun";
const wchar_t* kValuesPath = L"Software\\OstrivexTests\\Values";

using Bytes = std::vector<std::uint8_t>;

// Copies the UTF-16 storage as it lies in memory and adds the two zero bytes that end a REG_SZ.
// L"evil" gives 10 bytes, and an empty text gives {0, 0}, which differs from an empty Bytes.
Bytes Utf16(const std::wstring& text) {
  Bytes bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
              reinterpret_cast<const std::uint8_t*>(text.data() + text.size()));
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Creates the key when it is missing. The function returns void because a fatal gtest assertion
// needs that; a failed one leaves only this helper, and the calling test runs on.
void Write(HKEY root, const std::wstring& path, std::uint32_t view, const std::wstring& name, DWORD type,
           const Bytes& data) {
  HKEY key = nullptr;
  // The WOW64 view flag travels in the access mask. A view of 0 leaves the choice to the process's
  // own default.
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The data is stored exactly as given, with no terminator added, so a case can write a REG_SZ of
  // zero length or one with bytes behind its NUL.
  ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
  RegCloseKey(key);
}

void WriteText(HKEY root, const std::wstring& path, std::uint32_t view, const std::wstring& name,
               const std::wstring& text) {
  Write(root, path, view, name, REG_SZ, Utf16(text));
}

// The value's data, or none when it (or its key) is missing.
std::optional<Bytes> Read(HKEY root, const std::wstring& path, std::uint32_t view, const std::wstring& name) {
  // A missing value and an empty one stay apart: the first gives none, the second an empty vector.
  // The expectations about deleted and emptied values depend on that difference.
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD size = 0;
  // The first query passes no buffer. It tells whether the value exists and how many bytes it
  // needs.
  LONG result = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, &size);
  Bytes data(size, 0);
  // A zero-length value skips the second query and keeps the success of the first.
  if (result == ERROR_SUCCESS && size > 0) result = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, data.data(), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return std::nullopt;
  return data;
}

// Clears every place the tests write under the test root. Results are not checked, because on most
// calls some of these keys do not exist.
void DeleteTestKeys() {
  SHDeleteKeyW(HKEY_CURRENT_USER, kTestRoot);
  SHDeleteKeyW(HKEY_LOCAL_MACHINE, kTestRoot);
  SHDeleteKeyW(HKEY_USERS, (std::wstring(L".Default\\") + kTestRoot).c_str());
  HKEY wow = nullptr;
  // SHDeleteKeyW takes no view flag, so the 32-bit copy is reached by opening its parent in that
  // view and deleting the leaf below the handle.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &wow) == ERROR_SUCCESS) {
    SHDeleteKeyW(wow, L"OstrivexTests");
    RegCloseKey(wow);
  }
}

// CREATE_ALWAYS replaces a file left by an earlier run, and the text is written without its
// terminating NUL.
void CreateTextFile(const std::wstring& path, const char* text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
  CloseHandle(file);
}

// The HKEY_USERS subkeys under which a test key holds a value: the current user is one of them.
std::vector<std::wstring> UsersHolding(const std::wstring& path, const std::wstring& name) {
  // The names come in the order in which HKEY_USERS enumerates them.
  // StringCheckUnderEveryUserGivesOneRecordPerUser compares records with this list position by
  // position.
  std::vector<std::wstring> users;
  wchar_t user[256];
  for (DWORD index = 0;; ++index) {
    // RegEnumKeyExW overwrites the length with that of the name it returned, so the full buffer
    // size has to be set again for each key.
    DWORD length = 256;
    if (RegEnumKeyExW(HKEY_USERS, index, user, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // The optional is tested, not its bytes, so a user whose value is empty counts as holding it.
    if (Read(HKEY_USERS, std::wstring(user) + L"\\" + path, KEY_WOW64_64KEY, name)) users.emplace_back(user);
  }
  return users;
}

std::size_t RegFilesIn(const std::wstring& folder) { return CountFiles(folder, L"*.reg"); }

// Shared ground for the scanner tests: a context with an open database, an empty quarantine folder
// and no test keys. The scan functions fill the context, and the tests read the outcome through
// objects_.
class RegistryScanners : public ::testing::Test {
 protected:
  // Keys are deleted here as well as in TearDown, because a run that was aborted never reached its
  // TearDown and its values would show up as extra records.
  void SetUp() override {
    test_.system.quarantine_folder = FreshFolder(L"autorun-quarantine");
    ASSERT_TRUE(OpenTestDatabase(test_));
    DeleteTestKeys();
    // A folder of the user's application data: a program started from there is suspicious.
    drop_folder_ = test_.system.folders[kFolderAppData] + L"\\OstrivexTestDrop";
    CreateDirectoryW(drop_folder_.c_str(), nullptr);
  }
  void TearDown() override { DeleteTestKeys(); }

  // The current user's key is scanned before HKEY_USERS, and the order matters in Delete: a value
  // removed through HKCU is already gone when the same key is reached under the user's SID. The
  // Delete test expects exactly that.
  void ScanEveryView(const std::wstring& path) {
    ScanRunKey(HKEY_CURRENT_USER, path, L"", kView64, L"RUN", 0, scan_);
    ScanRunKey(HKEY_LOCAL_MACHINE, path, L"", kView64, L"RUN", 0, scan_);
    ScanRunKeyAllUsers(path, scan_);
    ScanRunKey(HKEY_LOCAL_MACHINE, path, L"", kView32, L"RUN", 0, scan_);
  }

  // Returns the first record with this root, user and value name, or null. The view is not
  // compared, so a name present in both views would be ambiguous. The pointer is into the vector
  // and dies when records are added or cleared.
  const RegistryEntry* Find(const std::wstring& root_name, const std::wstring& label, const std::wstring& name) {
    for (const RegistryEntry& entry : objects_.registry_entries) {
      if (entry.root_name == root_name && entry.user_label == label && entry.value_name == name) return &entry;
    }
    return nullptr;
  }

  // Has to stay the first member, since the two references below bind to parts of it and members
  // are initialised in the order of declaration.
  TestScan test_;
  ScanContext& scan_ = test_.scan;
  ScanObjects& objects_ = test_.objects;
  std::wstring drop_folder_;
};

// A black-listed value name, a digit-named value, programs in a suspicious folder (one reached
// through HKEY_USERS\.Default), a black-listed name in the 32-bit view, and a program in Program
// Files that is left alone.
class AutorunScan : public RegistryScanners {
 protected:
  // The base goes first: it sets drop_folder_, which the paths below are built from, and deletes
  // the old test keys before new values are written.
  void SetUp() override {
    RegistryScanners::SetUp();
    one_ = drop_folder_ + L"\\one.exe";
    two_ = drop_folder_ + L"\\two.exe";
    CreateTextFile(one_, "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*");
    CreateTextFile(two_, "not a program");
    // The counterexample: a program in a vendor folder under Program Files, which must produce no
    // record.
    std::wstring legit_folder = test_.system.folders[kFolderProgramFiles] + L"\\OstrivexTestVendor";
    CreateDirectoryW(legit_folder.c_str(), nullptr);
    legit_ = legit_folder + L"\\tool.exe";
    CreateTextFile(legit_, "MZ");
    WriteText(HKEY_CURRENT_USER, kRunPath, 0, L"Security Tool", L"C:\\ox-tests\\sectool.exe");
    // Path in quotes with an argument behind it, so the scanner has to separate the program from
    // its command line before it can judge the folder.
    WriteText(HKEY_CURRENT_USER, kRunPath, 0, L"Vendor Tool", L"\"" + legit_ + L"\" /background");
    WriteText(HKEY_LOCAL_MACHINE, kRunPath, KEY_WOW64_64KEY, L"12345", L"C:\\ox-tests\\12345.exe");
    // The same kind of finding as Updater below, but with a bare path without quotes or arguments.
    WriteText(HKEY_LOCAL_MACHINE, kRunPath, KEY_WOW64_64KEY, L"Helper", two_);
    WriteText(HKEY_USERS, std::wstring(L".Default\\") + kRunPath, KEY_WOW64_64KEY, L"Updater",
              L"\"" + one_ + L"\" /silent");
    WriteText(HKEY_LOCAL_MACHINE, kRunPath, KEY_WOW64_32KEY, L"Privacy Protection", L"C:\\ox-tests\\pp.exe");
  }

  using Row = std::tuple<std::wstring, std::wstring, std::wstring, std::uint32_t>;  // root, user, value, view
  // Reduces the records to what identifies a value. As a set it ignores the order of the records
  // and would also merge duplicates.
  std::set<Row> Rows() const {
    std::set<Row> rows;
    for (const RegistryEntry& entry : objects_.registry_entries) {
      rows.insert({entry.root_name, entry.user_label, entry.value_name, entry.view});
    }
    return rows;
  }

  std::wstring one_, two_, legit_;
};

// Runs all scans in Scan mode and checks the exact set of records, their fields, the queued files
// and that registry and quarantine folder are untouched.
TEST_F(AutorunScan, ScanRecordsEveryFlaggedValueOfEveryViewAndChangesNothing) {
  ScanEveryView(kRunPath);

  std::set<Row> expected = {
      {L"HKCU", L"", L"Security Tool", kView64},
      {L"HKLM", L"", L"12345", kView64},
      {L"HKLM", L"", L"Helper", kView64},
      {L"HKUS", L".Default", L"Updater", kView64},
      {L"HKLM", L"", L"Privacy Protection", kView32},
  };
  // The current user's key is also one of HKEY_USERS: seen there once more, under its SID.
  for (const std::wstring& user : UsersHolding(kRunPath, L"Security Tool")) {
    // Rows found this way depend on the account that runs the test, so they are looked up in the
    // registry instead of being written into the table.
    expected.insert({L"HKUS", user, L"Security Tool", kView64});
  }
  // Five fixed rows plus at least one for the current user's SID make six. With fewer, the
  // HKEY_USERS pass would go untested without anyone noticing.
  EXPECT_GE(expected.size(), 6u) << "the current user is reachable through HKEY_USERS";
  EXPECT_EQ(Rows(), expected);

  for (const RegistryEntry& entry : objects_.registry_entries) {
    SCOPED_TRACE(entry.value_name);
    EXPECT_EQ(entry.status, L"FOUND");
    EXPECT_EQ(entry.tag, L"RUN");
    EXPECT_EQ(entry.category, 0u);
    EXPECT_FALSE(entry.reason_text.empty());
    // The signature drops the front of the path: Software\OstrivexTests\AutorunRun becomes
    // \AutorunRun, and a record of the 32-bit view gets Wow6432Node put in front.
    EXPECT_EQ(entry.key_signature, entry.view == kView32 ? L"\\Wow6432Node\\AutorunRun" : L"\\AutorunRun");
    if (entry.root_name == L"HKUS") {
      // Under HKEY_USERS the stored path includes the user's key, for example
      // .Default\Software\OstrivexTests\AutorunRun.
      EXPECT_EQ(entry.key_path, entry.user_label + L"\\" + kRunPath);
    } else {
      EXPECT_EQ(entry.key_path, kRunPath);
    }
  }
  const RegistryEntry* digits = Find(L"HKLM", L"", L"12345");
  ASSERT_NE(digits, nullptr);
  EXPECT_EQ(digits->reason_text, L"ROGUE ST");
  const RegistryEntry* helper = Find(L"HKLM", L"", L"Helper");
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->reason_text, L"SUSP PATH");
  const RegistryEntry* privacy = Find(L"HKLM", L"", L"Privacy Protection");
  ASSERT_NE(privacy, nullptr);
  // Only the path for display names Wow6432Node. The key_path checked above stays the plain one,
  // with the view kept in a field of its own.
  EXPECT_EQ(privacy->display_path, L"Software\\Wow6432Node\\OstrivexTests\\AutorunRun");

  // Only the files the classification marked are queued; the value names no file of its own.
  std::set<std::wstring> queued;
  // Security Tool, 12345 and Privacy Protection are flagged by their names, so their paths under
  // C:\ox-tests must not appear here.
  for (const FileRecord& file : objects_.quarantine_files) queued.insert(file.path);
  EXPECT_EQ(queued, (std::set<std::wstring>{one_, two_}));

  EXPECT_TRUE(Read(HKEY_CURRENT_USER, kRunPath, 0, L"Security Tool"));
  EXPECT_TRUE(Read(HKEY_LOCAL_MACHINE, kRunPath, KEY_WOW64_64KEY, L"12345"));
  EXPECT_TRUE(Read(HKEY_LOCAL_MACHINE, kRunPath, KEY_WOW64_32KEY, L"Privacy Protection"));
  EXPECT_TRUE(Read(HKEY_USERS, std::wstring(L".Default\\") + kRunPath, KEY_WOW64_64KEY, L"Updater"));
  EXPECT_EQ(RegFilesIn(test_.system.quarantine_folder), 0u) << "Scan writes no backup";
  EXPECT_EQ(test_.shown.registry_lists,
            std::vector<RegistryListChoice>(objects_.registry_entries.size(), RegistryListChoice::kRegistry))
      << "every record is shown once, in the registry list";
}

// Scans once to get the records, unchecks two of them, then repeats the scan in Delete mode. The
// second pass has to find the user's choice again in selection_backup.
TEST_F(AutorunScan, DeleteRemovesTheCheckedValuesKeepsTheUncheckedAndQueuesOnlyTheirFiles) {
  ScanEveryView(kRunPath);
  // The user unchecks two rows of the Scan: one naming a file, one in the 32-bit view.
  objects_.selection_backup = objects_.registry_entries;
  for (RegistryEntry& entry : objects_.selection_backup) {
    // Updater takes the file one.exe with it, so unchecking it also tests that the file is left
    // out of the quarantine queue.
    entry.selected = entry.value_name != L"Updater" && entry.value_name != L"Privacy Protection";
  }
  // Without this the records and files of the first Scan would mix with those of the Delete and
  // hide what the second pass adds.
  objects_.registry_entries.clear();
  objects_.quarantine_files.clear();
  scan_.delete_mode = true;
  ScanEveryView(kRunPath);

  std::set<Row> expected = {
      {L"HKCU", L"", L"Security Tool", kView64},
      {L"HKLM", L"", L"12345", kView64},
      {L"HKLM", L"", L"Helper", kView64},
      {L"HKUS", L".Default", L"Updater", kView64},
      {L"HKLM", L"", L"Privacy Protection", kView32},
  };
  // Five rows here against at least six in the Scan: the row under the SID is the one that
  // disappears.
  EXPECT_EQ(Rows(), expected) << "the value removed through HKCU is gone when its HKEY_USERS twin is read";
  for (const RegistryEntry& entry : objects_.registry_entries) {
    bool unchecked = entry.value_name == L"Updater" || entry.value_name == L"Privacy Protection";
    // An unchecked row is still recorded, only with another status, so the report shows that it
    // was found and left.
    EXPECT_EQ(entry.status, unchecked ? L"NOT SELECTED" : L"DELETED") << entry.value_name.c_str();
  }
  EXPECT_FALSE(Read(HKEY_CURRENT_USER, kRunPath, 0, L"Security Tool"));
  EXPECT_FALSE(Read(HKEY_LOCAL_MACHINE, kRunPath, KEY_WOW64_64KEY, L"12345"));
  EXPECT_FALSE(Read(HKEY_LOCAL_MACHINE, kRunPath, KEY_WOW64_64KEY, L"Helper"));
  EXPECT_TRUE(Read(HKEY_USERS, std::wstring(L".Default\\") + kRunPath, KEY_WOW64_64KEY, L"Updater"));
  EXPECT_TRUE(Read(HKEY_LOCAL_MACHINE, kRunPath, KEY_WOW64_32KEY, L"Privacy Protection"));
  EXPECT_TRUE(Read(HKEY_CURRENT_USER, kRunPath, 0, L"Vendor Tool")) << "never flagged, never touched";
  // Five records less the two unchecked ones leave three changes.
  EXPECT_EQ(RegFilesIn(test_.system.quarantine_folder), 3u) << "one backup per change";

  // The quarantine deletes what it copies: the file of an unchecked row must stay.
  ASSERT_EQ(objects_.quarantine_files.size(), 1u);
  EXPECT_EQ(objects_.quarantine_files[0].path, two_);
  EXPECT_TRUE(objects_.quarantine_files[0].flagged);
}

// A key that does not exist is an ordinary case for the scanner. It must give no record, but the
// failed open has to be traceable in the debug log.
TEST_F(RegistryScanners, AMissingRunKeyIsLoggedAndLeavesNoRecord) {
  // A fresh folder makes sure that a line from an earlier run cannot satisfy the search below.
  std::wstring log_folder = FreshFolder(L"autorun-log");
  test_.log.enabled = true;
  test_.log.path = log_folder + L"\\debug.log";
  ScanRunKey(HKEY_CURRENT_USER, L"Software\\OstrivexTests\\RunServiceOnce", L"", kView64, L"RUN", 0, scan_);
  EXPECT_TRUE(objects_.registry_entries.empty());
  bool logged = false;
  for (const std::wstring& line : ReadUtf8Lines(test_.log.path)) {
    // 0x2 is ERROR_FILE_NOT_FOUND from the open. The code after Query is left open, so only its
    // prefix is matched.
    if (line.find(L"[RUN] Open : 0x2 -- Query : 0x") != std::wstring::npos) logged = true;
  }
  EXPECT_TRUE(logged);
}

// A second logged-on user's Run values are judged with his own folders: his per-user music player,
// white-listed in the user's application data, is no finding; an unknown program of his in his
// application data is one, as it would be for the scanning user.
TEST_F(RegistryScanners, AnotherUsersRunValuesAreJudgedWithHisOwnFolders) {
  // A made-up SID with the shape of an ordinary account. Its key in HKEY_USERS stands for a second
  // user whose hive is loaded.
  const std::wstring sid = L"S-1-5-21-1111111111-2222222222-3333333333-1001";
  const std::wstring profile_list = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid;
  wchar_t profiles[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  ASSERT_TRUE(GetProfilesDirectoryW(profiles, &size));
  const std::wstring profile = std::wstring(profiles) + L"\\OxAlice";
  const std::wstring roaming =
      profile + test_.system.folders[kFolderAppData].substr(test_.system.folders[kFolderProfile].size());
  // Removes the two keys that DeleteTestKeys does not cover. Being a destructor, it also runs when
  // an ASSERT leaves the test early, and it is set up before the first write so that half-finished
  // seeding is removed too.
  struct Cleanup {
    std::wstring sid, profile_list;
    ~Cleanup() {
      DeleteKeyInView(HKEY_USERS, sid, KEY_WOW64_64KEY);
      DeleteKeyInView(HKEY_LOCAL_MACHINE, profile_list, KEY_WOW64_64KEY);
    }
  } cleanup{sid, profile_list};
  // Windows keeps the profile folder of each SID in this value; here it connects the made-up SID
  // with the OxAlice folder.
  Write(HKEY_LOCAL_MACHINE, profile_list, KEY_WOW64_64KEY, L"ProfileImagePath", REG_EXPAND_SZ, Utf16(profile));
  for (const wchar_t* folder : {L"\\Spotify", L"\\svcmon"}) MakeFolders(roaming + folder);
  ASSERT_TRUE(WriteFileBytes(roaming + L"\\Spotify\\Spotify.exe", "MZ music player"));
  ASSERT_TRUE(WriteFileBytes(roaming + L"\\svcmon\\svcmon.exe", "MZ unknown"));
  const std::wstring run = sid + L"\\" + kRunPath;
  WriteText(HKEY_USERS, run, KEY_WOW64_64KEY, L"Spotify", L"\"" + roaming + L"\\Spotify\\Spotify.exe\" /minimized");
  WriteText(HKEY_USERS, run, KEY_WOW64_64KEY, L"Service Monitor", roaming + L"\\svcmon\\svcmon.exe");

  ScanRunKeyAllUsers(kRunPath, scan_);
  // Both programs lie under the same application data folder, so the missing record for the player
  // comes from the white list and not from the place.
  EXPECT_EQ(Find(L"HKUS", sid, L"Spotify"), nullptr) << "another user's per-user install was flagged";
  const RegistryEntry* unknown = Find(L"HKUS", sid, L"Service Monitor");
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->reason_text, L"SUSP PATH");
  // The folder macros are swapped while another user's values are judged. Were they not put back,
  // the values scanned next would be measured against the wrong profile.
  EXPECT_EQ(test_.lists.macros[L"@@APPDATA@@"], test_.system.folders[kFolderAppData])
      << "the scanning user's folders are back after the other user's values";
}

// One single-value check: the value written before, the check, and what Scan and Delete make of it.
struct ValueCase {
  const char* what;
  const wchar_t* name;       // the value written
  DWORD type;
  Bytes data;
  std::uint32_t (*check)(const ValueRow& row, ScanContext& scan);  // looks for "Wanted"
  // Expected both as the return value of the check and as the number of records, in Scan and in
  // Delete alike.
  std::uint32_t flagged;
  std::optional<Bytes> after_delete;  // none: the value is gone
};

// These wrappers give checks with different parameters one signature for the table. Here 0 is the
// bad number and 2 the repair; another number such as 5 is left alone.
std::uint32_t DwordZeroToTwo(const ValueRow& row, ScanContext& scan) { return CheckDwordValue(row, 0, 2, scan); }
// With no bad text given, everything that differs from the good command is a finding.
std::uint32_t OpenCommand(const ValueRow& row, ScanContext& scan) {
  return CheckStringValue(row, std::nullopt, L"\"%1\" %*", scan);
}
// The repair writes an empty text, which is stored as the two bytes of its NUL and not as a value
// of length zero.
std::uint32_t EmptyText(const ValueRow& row, ScanContext& scan) {
  return CheckStringValue(row, std::nullopt, L"", scan);
}
// With a bad text given, only data that starts with its bytes is a finding. Other data is left
// alone even though it is not the good text either.
std::uint32_t BadPrefix(const ValueRow& row, ScanContext& scan) {
  return CheckStringValue(row, std::wstring(L"evil"), L"good", scan);
}
std::uint32_t Absent(const ValueRow& row, ScanContext& scan) { return CheckValueAbsent(row, scan); }

std::vector<ValueCase> ValueCases() {
  Bytes command = Utf16(L"\"%1\" %*");
  Bytes command_longer = command;
  // The good command takes 16 bytes with its NUL, and these four more make 20. A reader that stops
  // at the NUL sees the same text, so the case shows that the bytes are compared.
  command_longer.insert(command_longer.end(), {'x', 0, 0, 0});
  return {
      {"bad number, name in other letter case", L"WANTED", REG_DWORD, {0, 0, 0, 0}, DwordZeroToTwo, 1,
       Bytes{2, 0, 0, 0}},
      {"another number", L"Wanted", REG_DWORD, {5, 0, 0, 0}, DwordZeroToTwo, 0, Bytes{5, 0, 0, 0}},
      {"good text exactly", L"Wanted", REG_SZ, command, OpenCommand, 0, command},
      {"good text with trailing bytes", L"Wanted", REG_SZ, command_longer, OpenCommand, 1, command},
      {"another text", L"Wanted", REG_SZ, Utf16(L"C:\\x\\spawn.exe \"%1\""), OpenCommand, 1, command},
      {"empty good text", L"Wanted", REG_SZ, Utf16(L"evil.cmd"), EmptyText, 1, Bytes{0, 0}},
      {"data that starts with the bad text", L"Wanted", REG_SZ, Utf16(L"evil and more"), BadPrefix, 0,
       Utf16(L"evil and more")},  // the bad bytes include the NUL, so a longer text does not start with them
      {"data that is the bad text", L"Wanted", REG_SZ, Utf16(L"evil"), BadPrefix, 1, Utf16(L"good")},
      {"an empty value never matches bad data", L"Wanted", REG_SZ, {}, BadPrefix, 0, Bytes{}},
      {"absent: presence is the finding", L"wanted", REG_SZ, Utf16(L"anything"), Absent, 1, std::nullopt},
      {"another name is not looked at", L"Wanted2", REG_DWORD, {0, 0, 0, 0}, DwordZeroToTwo, 0, Bytes{0, 0, 0, 0}},
  };
}

// Takes each case through a Scan and then a Delete on the same value, checking the registry after
// both.
TEST_F(RegistryScanners, SingleValueChecksFindInScanAndRepairInDelete) {
  int index = 0;
  for (const ValueCase& c : ValueCases()) {
    SCOPED_TRACE(c.what);
    // Each case gets a numbered subkey of its own, so no value of one case can be seen by another.
    std::wstring path = std::wstring(kValuesPath) + L"\\" + std::to_wstring(++index);
    Write(HKEY_CURRENT_USER, path, 0, c.name, c.type, c.data);
    // The row always asks for "Wanted", while the case may have written WANTED or Wanted2. That is
    // how letter case and foreign names are tested.
    ValueRow row{L"HJ", 11, HKEY_CURRENT_USER, path, kView64, L"Wanted"};

    objects_.registry_entries.clear();
    scan_.delete_mode = false;
    EXPECT_EQ(c.check(row, scan_), c.flagged);
    // Fatal, because the lines below index the first record.
    ASSERT_EQ(objects_.registry_entries.size(), c.flagged);
    if (c.flagged != 0) {
      EXPECT_EQ(objects_.registry_entries[0].status, L"FOUND");
      EXPECT_EQ(objects_.registry_entries[0].tag, L"HJ");
      EXPECT_EQ(objects_.registry_entries[0].category, 11u);
    }
    EXPECT_EQ(Read(HKEY_CURRENT_USER, path, 0, c.name), c.data) << "Scan changes nothing";

    objects_.registry_entries.clear();
    scan_.delete_mode = true;
    EXPECT_EQ(c.check(row, scan_), c.flagged);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, path, 0, c.name), c.after_delete);
    if (c.flagged != 0) {
      ASSERT_EQ(objects_.registry_entries.size(), 1u);
      const std::wstring& status = objects_.registry_entries[0].status;
      // Only the first seven characters are compared: DELETED is complete, while REPLACE is the
      // beginning of a longer status.
      EXPECT_EQ(status.substr(0, 7), c.after_delete ? L"REPLACE" : L"DELETED") << status.c_str();
    }
  }
  EXPECT_EQ(CheckDwordValue({L"HJ", 11, HKEY_CURRENT_USER, L"Software\\OstrivexTests\\None", kView64, L"Wanted"}, 0,
                            2, scan_),
            0u)
      << "a missing key is skipped";
}

// Checks the same value twice with different categories. Scan mode leaves the value in place, so
// the second check finds it again, and the list it is shown in must follow the category alone.
TEST_F(RegistryScanners, AnIeProxyEntryIsShownInTheProxyList) {
  const std::wstring path = std::wstring(kValuesPath) + L"\\Proxy";
  WriteText(HKEY_CURRENT_USER, path, 0, L"ProxyServer", L"127.0.0.1:8080");
  EXPECT_EQ(CheckValueAbsent({L"PROXY IE", kCategoryProxyIe, HKEY_CURRENT_USER, path, kView64, L"ProxyServer"}, scan_),
            1u);
  EXPECT_EQ(CheckValueAbsent({L"HJ", kCategoryHijack, HKEY_CURRENT_USER, path, kView64, L"ProxyServer"}, scan_), 1u);
  EXPECT_EQ(test_.shown.registry_lists,
            (std::vector<RegistryListChoice>{RegistryListChoice::kProxy, RegistryListChoice::kRegistry}));
}

TEST_F(RegistryScanners, StringCheckUnderEveryUserGivesOneRecordPerUser) {
  const std::wstring path = std::wstring(kValuesPath) + L"\\Every";
  WriteText(HKEY_CURRENT_USER, path, 0, L"", L"C:\\x\\spawn.exe");
  WriteText(HKEY_USERS, L".Default\\" + path, KEY_WOW64_64KEY, L"", L"C:\\x\\spawn.exe");
  std::vector<std::wstring> users = UsersHolding(path, L"");
  // The current user's SID and .Default are the least that must be found; with one user the test
  // could not tell this check from one on a single key.
  ASSERT_GE(users.size(), 2u);
  // The root is null because the check goes through the keys of HKEY_USERS itself. The empty value
  // name means the default value of the key.
  EXPECT_EQ(CheckStringValueAllUsers({L"SHELLSPWN", 18, nullptr, path, kView64, L""}, std::nullopt, L"\"%1\" %*",
                                     scan_),
            users.size());
  ASSERT_EQ(objects_.registry_entries.size(), users.size());
  for (std::size_t i = 0; i < users.size(); ++i) {
    const RegistryEntry& entry = objects_.registry_entries[i];
    EXPECT_EQ(entry.root_name, L"HKUS");
    EXPECT_EQ(entry.user_label, users[i]);
    EXPECT_EQ(entry.key_path, users[i] + L"\\" + path);
    EXPECT_EQ(entry.value_text, L"C:\\x\\spawn.exe");
  }
}

// Takes one key through a sequence of states, each relying on what the previous step left in the
// value and in delete_mode.
TEST_F(RegistryScanners, PathAndAcceptedTextChecks) {
  const std::wstring path = std::wstring(kValuesPath) + L"\\Paths";
  const std::wstring expected = test_.system.folders[kFolderSystem] + L"\\logon.scr";
  std::wstring saver = drop_folder_ + L"\\saver.scr";
  CreateTextFile(saver, "not a screen saver");
  ValueRow row{L"SCREENSV", 15, HKEY_CURRENT_USER, path, kView64, L"SCRNSAVE.EXE"};

  WriteText(HKEY_CURRENT_USER, path, 0, L"SCRNSAVE.EXE", test_.system.folders[kFolderSystem] + L"\\LOGON.SCR");
  CheckPathValue(row, expected, scan_);
  EXPECT_TRUE(objects_.registry_entries.empty()) << "the expected path in other letter case is sound";

  WriteText(HKEY_CURRENT_USER, path, 0, L"SCRNSAVE.EXE", saver);
  CheckPathValue(row, expected, scan_);
  ASSERT_EQ(objects_.registry_entries.size(), 1u);
  EXPECT_EQ(objects_.registry_entries[0].status, L"FOUND");
  EXPECT_EQ(objects_.registry_entries[0].reason_text, L"SUSP PATH");
  ASSERT_EQ(objects_.quarantine_files.size(), 1u);
  EXPECT_EQ(objects_.quarantine_files[0].path, saver);
  // Stays set to the end of the test, so the later checks would really change the registry if they
  // flagged a sound value.
  scan_.delete_mode = true;
  objects_.registry_entries.clear();
  CheckPathValue(row, expected, scan_);
  EXPECT_EQ(Read(HKEY_CURRENT_USER, path, 0, L"SCRNSAVE.EXE"), Utf16(expected));

  ValueRow missing{L"SCREENSV", 15, HKEY_CURRENT_USER, path, kView64, L"NoSuchValue"};
  objects_.registry_entries.clear();
  CheckPathValue(missing, expected, scan_);
  CheckAcceptedValue(missing, {L"a"}, L"b", scan_);
  EXPECT_TRUE(objects_.registry_entries.empty()) << "a missing value is sound";

  ValueRow wbem{L"HJWBEM", 23, HKEY_CURRENT_USER, path, kView64, L""};
  const std::vector<std::wstring> accepted = {L"C:\\windows\\system32\\wbem\\wbemcore.dll",
                                              L"%systemroot%\\system32\\wbem\\wbemcore.dll"};
  WriteText(HKEY_CURRENT_USER, path, 0, L"", L"%SystemRoot%\\System32\\wbem\\WBEMCORE.dll");
  // Running in Delete mode, this must leave the accepted text as written, since the comparison
  // ignores letter case.
  CheckAcceptedValue(wbem, accepted, L"%system%\\wbem\\wbemcore.dll", scan_);
  EXPECT_TRUE(objects_.registry_entries.empty()) << "an accepted text in other letter case";
  WriteText(HKEY_CURRENT_USER, path, 0, L"", L"C:\\evil\\wbemcore.dll");
  CheckAcceptedValue(wbem, accepted, L"%system%\\wbem\\wbemcore.dll", scan_);
  ASSERT_EQ(objects_.registry_entries.size(), 1u);
  EXPECT_EQ(objects_.registry_entries[0].tag, L"HJWBEM");
  // The good text is written as given, with %system% unexpanded.
  EXPECT_EQ(Read(HKEY_CURRENT_USER, path, 0, L""), Utf16(L"%system%\\wbem\\wbemcore.dll"));
}

}  // namespace
