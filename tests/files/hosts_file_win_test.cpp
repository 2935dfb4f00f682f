// The HOSTS check and reset on the prefix's real HOSTS file and Tcpip "DataBasePath" value: what the
// tab shows, how a value naming another folder is reported in each mode and set back by the HOSTS
// reset, and what the reset writes, keeps and saves first. Both are restored after every case.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/hosts_file_win.h"
#include "platform/string_ids.h"
#include "platform/text.h"
#include "reg/hosts_path_repair_win.h"
#include "report/registry_category.h"
#include "report/scan_objects.h"
#include "tests/support/app_driver_win.h"
#include "tests/support/scan_context_win.h"

namespace {

// The value's registry type and bytes exactly as stored, so that TearDown can put back what was
// there, an unexpanded REG_EXPAND_SZ included, and a case can plant data that is no string at all.
// ReadRawValue and WriteRawValue pass it in an optional, where empty stands for a value that is
// not there.
struct RawValue {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
};

std::optional<RawValue> ReadRawValue() {
  HKEY key = nullptr;
  // KEY_WOW64_64KEY asks for the 64-bit view here and in WriteRawValue, so both work on the same
  // key whatever the bitness of the test process.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTcpipParametersKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != 0) {
    return std::nullopt;
  }
  RawValue value;
  DWORD size = 0;
  // The first query has no buffer and yields only the type and the size. The second fetches the
  // bytes, and the resize after it keeps just what that call returned. Failure of either query
  // gives nullopt, not only a missing value.
  LONG result = RegQueryValueExW(key, kHostsPathValue, nullptr, &value.type, nullptr, &size);
  if (result == ERROR_SUCCESS) {
    value.data.resize(size);
    result = RegQueryValueExW(key, kHostsPathValue, nullptr, &value.type, value.data.data(), &size);
    value.data.resize(size);
  }
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return std::nullopt;
  return value;
}

bool WriteRawValue(const std::optional<RawValue>& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTcpipParametersKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // An empty optional deletes the value. That is how a test makes it missing.
  LONG result = value ? RegSetValueExW(key, kHostsPathValue, 0, value->type, value->data.data(),
                                       static_cast<DWORD>(value->data.size()))
                      : RegDeleteValueW(key, kHostsPathValue);
  RegCloseKey(key);
  // Deleting a value that is already gone counts as success, since the wanted state is reached.
  return result == ERROR_SUCCESS || (!value && result == ERROR_FILE_NOT_FOUND);
}

// Builds string data the way the registry stores it, with the ending zero counted: "ab" becomes 3
// wide characters, 6 bytes. c_str() guarantees that the zero can be read behind the text.
RawValue TextValue(const std::wstring& text, DWORD type = REG_SZ) {
  const auto* first = reinterpret_cast<const std::uint8_t*>(text.c_str());
  return {type, std::vector<std::uint8_t>(first, first + (text.size() + 1) * sizeof(wchar_t))};
}

// The value's text up to its zero.
std::wstring ValueText() {
  std::optional<RawValue> value = ReadRawValue();
  if (!value) return L"<missing>";
  // The type is neither checked nor are variables expanded, so this is the stored text. Without a
  // zero in the data find gives npos and the whole text is returned.
  std::wstring text(reinterpret_cast<const wchar_t*>(value->data.data()), value->data.size() / sizeof(wchar_t));
  return text.substr(0, text.find(L'\0'));
}

// Nullopt means the file could not be opened, while an empty string is a file without content;
// SetUp and TearDown depend on the difference. All three sharing flags are given so that other
// open handles hinder the read as little as possible.
std::optional<std::string> ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
  CloseHandle(file);
  return bytes;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  // CREATE_ALWAYS is refused on a hidden or read-only file, and the tests leave HOSTS in such
  // states, so the attributes are cleared first. A caller that wants attributes has to set them
  // after this call.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // For empty content creating the file is enough, as CREATE_ALWAYS has already cut it to zero
  // length.
  bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                              written == bytes.size());
  // CloseHandle stands first so that the handle is closed even when the write failed.
  return CloseHandle(file) && ok;
}

std::string ActiveLines(int first, int count) {
  std::string text;
  for (int n = first; n < first + count; ++n) {
    text += "10.1.0." + std::to_string(n) + " site" + std::to_string(n) + ".example\r\n";
  }
  return text;
}

// The same lines as the tab's text gives them, wide and ended by LF alone. The format has to stay
// in step with ActiveLines, as the tests compare one with the other.
std::wstring ShownLines(int first, int count) {
  std::wstring text;
  for (int n = first; n < first + count; ++n) {
    text += L"10.1.0." + std::to_wstring(n) + L" site" + std::to_wstring(n) + L".example\n";
  }
  return text;
}

std::string Narrow(const std::wstring& text) { return to_utf8(text); }

// Each test works on the machine's real HOSTS file and registry value, so everything it may change
// is saved in SetUp before the first write and put back in TearDown. Backups go to a quarantine
// folder inside a work folder of the test's own.
class Hosts : public ::testing::Test {
 protected:
  void SetUp() override {
    expected_folder_ = test_.system.folders[kFolderSystem] + L"\\drivers\\etc";
    hosts_ = expected_folder_ + L"\\hosts";
    saved_hosts_ = ReadBytes(hosts_);
    saved_attributes_ = GetFileAttributesW(hosts_.c_str());
    saved_value_ = ReadRawValue();
    // A failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(saved_value_.has_value()) << "the prefix names its HOSTS folder";
    work_ = FreshFolder(L"hosts");
    test_.system.quarantine_folder = work_ + L"\\OX_Quarantine";
    ASSERT_TRUE(CreateDirectoryW(test_.system.quarantine_folder.c_str(), nullptr));
    // Every test starts with the value naming the expected folder, so a wrong value is always one
    // the test wrote itself.
    ASSERT_TRUE(WriteRawValue(TextValue(expected_folder_)));
  }

  void TearDown() override {
    if (saved_hosts_) {
      // Content goes first and attributes second, because WriteBytes resets the attributes and a
      // read-only file could not be written.
      EXPECT_TRUE(WriteBytes(hosts_, *saved_hosts_));
      if (saved_attributes_ != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(hosts_.c_str(), saved_attributes_);
    } else {
      // There was no file before the test, so one it left is deleted. DeleteFileW refuses a
      // read-only file, hence the attribute change.
      SetFileAttributesW(hosts_.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(hosts_.c_str());
    }
    EXPECT_TRUE(WriteRawValue(saved_value_));
  }

  void SetMode(std::uint32_t mode) {
    test_.scan.mode = mode;
    // Every mode but 1, the plain scan, counts as a deleting one, kModeHostsFix included.
    test_.scan.delete_mode = mode != 1;
  }

  // CheckHosts with the registry side, as the scan sequence and the HOSTS reset run them.
  HostsCheck Check() {
    HostsCheck check = CheckHosts(test_.scan);
    RecordHostsDatabasePath(check, test_.scan);
    return check;
  }

  std::size_t FilesIn(const std::wstring& pattern) { return CountFiles(test_.system.quarantine_folder, pattern.c_str()); }

  TestScan test_;
  std::wstring expected_folder_;
  std::wstring hosts_;
  std::optional<std::string> saved_hosts_;
  // The invalid value means that no attributes could be read, and TearDown then sets none.
  DWORD saved_attributes_ = INVALID_FILE_ATTRIBUTES;
  std::optional<RawValue> saved_value_;
  std::wstring work_;
};

TEST_F(Hosts, TheTabShowsTheFirstTwentyActiveLines) {
  struct Case {
    const char* name;
    std::string file;
    std::wstring shown;
  };
  const std::vector<Case> cases = {
      {"25 active lines between comments", "# Copyright\r\n#\r\n" + ActiveLines(1, 5) + "\r\n# x\r\n" + ActiveLines(6, 20),
       ShownLines(1, 20) + L"[...]\n"},
      {"20 active lines, nothing cut", ActiveLines(1, 20) + "# end", ShownLines(1, 20)},
      {"only comments and blank lines", "# a\r\n\r\n   \r\n#127.0.0.1 x\r\n", L""},
  };
  SetMode(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytes(hosts_, c.file));
    HostsCheck check = Check();
    EXPECT_FALSE(check.path_corrupted) << Narrow(check.registry_folder);
    EXPECT_EQ(HostsFileText(test_.scan), c.shown);
    EXPECT_TRUE(equal_ignoring_case(test_.objects.hosts_path, hosts_)) << Narrow(test_.objects.hosts_path);
    EXPECT_TRUE(test_.objects.registry_entries.empty());
    EXPECT_EQ(ReadBytes(hosts_), c.file) << "the check changes nothing";
  }
}

TEST_F(Hosts, TheFolderTheValueNamesIsRightInEveryFormWindowsWrites) {
  // The system folder's own drive and Windows folder, as the prefix's value would give them.
  const std::wstring windows = test_.system.folders[kFolderWindows];
  struct Case {
    const char* name;
    RawValue value;
    bool corrupted;
  };
  // Letter case, a trailing backslash and an unexpanded %SystemRoot% do not make the value wrong.
  // The SysWOW64 path does, although a 32-bit process may be led there when it names System32, and
  // so do empty text and data of another type.
  const std::vector<Case> cases = {
      {"plain path", TextValue(expected_folder_), false},
      {"other letter case", TextValue(to_lower(expected_folder_)), false},
      {"trailing backslash", TextValue(expected_folder_ + L"\\"), false},
      {"Windows' own expandable form", TextValue(L"%SystemRoot%\\System32\\drivers\\etc", REG_EXPAND_SZ), false},
      {"another folder", TextValue(work_), true},
      {"the 32-bit look-alike", TextValue(windows + L"\\SysWOW64\\drivers\\etc"), true},
      {"empty", TextValue(L""), true},
      {"not a string", RawValue{REG_DWORD, {1, 0, 0, 0}}, true},
  };
  SetMode(1);
  ASSERT_TRUE(WriteBytes(hosts_, "127.0.0.1 localhost\r\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteRawValue(c.value));
    // Entries pile up from one check to the next, so the list is emptied to count those of this
    // case alone.
    test_.objects.registry_entries.clear();
    HostsCheck check = Check();
    EXPECT_EQ(check.path_corrupted, c.corrupted) << Narrow(check.registry_folder);
    EXPECT_EQ(test_.objects.registry_entries.size(), c.corrupted ? 1u : 0u);
  }
  // Writing nullopt deletes the value.
  ASSERT_TRUE(WriteRawValue(std::nullopt));
  EXPECT_TRUE(Check().path_corrupted) << "a missing value reads as empty";

  // A .reg backup cannot hold a value that is not there, and no change is made without one: the
  // HOSTS reset says so and leaves the value missing.
  SetMode(kModeHostsFix);
  test_.objects.registry_entries.clear();
  EXPECT_TRUE(Check().path_corrupted);
  ASSERT_EQ(test_.objects.registry_entries.size(), 1u);
  // 0x2 is ERROR_FILE_NOT_FOUND, the system's code for a value that does not exist.
  EXPECT_EQ(test_.objects.registry_entries[0].status, L"ERROR [0x2]");
  EXPECT_EQ(ValueText(), L"<missing>");
}

TEST_F(Hosts, AValueNamingAnotherFolderIsReportedAndOnlyTheHostsResetSetsItBack) {
  // The folder malware would name, with its own HOSTS file: that is the file Windows reads, so
  // that is the file the tab shows.
  const std::wstring elsewhere = work_ + L"\\etc";
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  ASSERT_TRUE(WriteBytes(elsewhere + L"\\hosts", "# theirs\r\n6.6.6.6 bank.example\r\n"));
  ASSERT_TRUE(WriteBytes(hosts_, "127.0.0.1 localhost\r\n"));
  struct Case {
    const char* name;
    std::uint32_t mode;
    std::wstring status;  // its beginning
    bool repaired;
  };
  const std::vector<Case> cases = {
      {"Scan", 1, L"FOUND", false},
      {"Delete", 2, L"NOT REMOVED, USE HOSTSFIX", false},
      {"HOSTS reset", kModeHostsFix, L"REPLACED (", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, because the HOSTS reset case sets it right.
    ASSERT_TRUE(WriteRawValue(TextValue(elsewhere)));
    SetMode(c.mode);
    test_.objects.registry_entries.clear();
    test_.shown.registry_lists.clear();
    // The quarantine folder is not emptied between cases, so backups are compared with the count
    // before the check.
    const std::size_t backups_before = FilesIn(L"*.reg");

    HostsCheck check = Check();
    EXPECT_TRUE(check.path_corrupted);
    // The comment "# theirs" is not shown; only the active line is.
    EXPECT_EQ(HostsFileText(test_.scan), L"6.6.6.6 bank.example\n");
    EXPECT_TRUE(equal_ignoring_case(test_.objects.hosts_path, elsewhere + L"\\hosts"))
        << Narrow(test_.objects.hosts_path);

    ASSERT_EQ(test_.objects.registry_entries.size(), 1u);
    const RegistryEntry& entry = test_.objects.registry_entries[0];
    EXPECT_EQ(entry.tag, L"HOSTS");
    EXPECT_EQ(entry.root_name, L"HKLM");
    EXPECT_EQ(entry.key_path, kTcpipParametersKey);
    EXPECT_EQ(entry.value_name, L"DataBasePath");
    EXPECT_EQ(entry.value_text, elsewhere);
    EXPECT_EQ(entry.category, static_cast<std::uint32_t>(kCategoryHostsPath));
    // rfind with position 0 tests for a beginning: it gives 0 on a match and npos otherwise. What
    // follows "REPLACED (" is left open.
    EXPECT_EQ(entry.status.rfind(c.status, 0), 0u) << Narrow(entry.status);
    EXPECT_EQ(test_.shown.registry_lists, std::vector<RegistryListChoice>{RegistryListChoice::kRegistry});
    if (c.repaired) {
      EXPECT_TRUE(equal_ignoring_case(ValueText(), expected_folder_)) << Narrow(ValueText());
      EXPECT_EQ(FilesIn(L"*.reg"), backups_before + 1) << "the change is backed up first";
      // Runs after Check has set the value right. The shown path, which named the other folder's
      // file until now, must then change to the expected one.
      EXPECT_EQ(ResetHostsFile(test_.scan), L"127.0.0.1\tlocalhost");
      EXPECT_TRUE(equal_ignoring_case(test_.objects.hosts_path, hosts_)) << "the reset names the file it wrote";
      EXPECT_EQ(ReadBytes(elsewhere + L"\\hosts"), std::string("# theirs\r\n6.6.6.6 bank.example\r\n"))
          << "the file the wrong value named is left alone";
      EXPECT_FALSE(Check().path_corrupted) << "the next check finds the value right";
    } else {
      // Without a repair the entry still carries the data that would set the value right. It is
      // compared with its ending zero, which needs wstring(1, L'\0') because a literal L"\0" would
      // append nothing.
      const std::wstring expected_data(reinterpret_cast<const wchar_t*>(entry.replacement.data()),
                                       entry.replacement.size() / sizeof(wchar_t));
      EXPECT_EQ(expected_data, expected_folder_ + std::wstring(1, L'\0')) << "the replacement ends with its zero";
      EXPECT_EQ(ValueText(), elsewhere) << "only the HOSTS reset changes the value";
      EXPECT_EQ(FilesIn(L"*.reg"), backups_before);
    }
  }

  // A named folder without a HOSTS file: the expected file is read instead and becomes the path.
  ASSERT_TRUE(WriteRawValue(TextValue(work_ + L"\\empty")));
  SetMode(1);
  ASSERT_TRUE(WriteBytes(hosts_, "1.2.3.4 ours.example\r\n"));
  EXPECT_TRUE(Check().path_corrupted);
  EXPECT_EQ(HostsFileText(test_.scan), L"1.2.3.4 ours.example\n");
  EXPECT_TRUE(equal_ignoring_case(test_.objects.hosts_path, hosts_)) << Narrow(test_.objects.hosts_path);
}

TEST_F(Hosts, ResetKeepsTheCommentsAndSavesEachFormerFileFirst) {
  // The lone byte E9 is not valid UTF-8, so it survives only if comments are kept as bytes and not
  // converted. Comments stand before, after and indented below the active lines to show that place
  // and indentation do not matter.
  const std::string original = "# Copyright (c) caf\xE9\r\n#\r\n" + ActiveLines(1, 25) + "# keep me\r\n\r\n  # indented\r\n";
  ASSERT_TRUE(WriteBytes(hosts_, original));
  // Counted before the reset, so that a temporary file left beside HOSTS would show as one more.
  const std::size_t files_before = CountFiles(expected_folder_, L"*");
  // The reset has to get past both attributes, and the file it writes carries neither.
  SetFileAttributesW(hosts_.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  SetMode(kModeHostsFix);
  CheckHosts(test_.scan);

  EXPECT_EQ(ResetHostsFile(test_.scan), L"127.0.0.1\tlocalhost");
  // All 25 active lines and the blank line are gone, the four comments stay in order, and the
  // default line comes last without a line ending. A second reset drops that line as active and
  // adds it again, so the result is the same bytes.
  const std::string reset = "# Copyright (c) caf\xE9\r\n#\r\n# keep me\r\n  # indented\r\n127.0.0.1\tlocalhost";
  EXPECT_EQ(ReadBytes(hosts_), reset);
  const std::wstring first_backup = test_.system.quarantine_folder + L"\\hosts_backup.txt";
  EXPECT_EQ(test_.objects.hosts_backup_path, first_backup);
  EXPECT_EQ(ReadBytes(first_backup), original) << "the former file, byte for byte";
  EXPECT_EQ(GetFileAttributesW(hosts_.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
  EXPECT_EQ(CountFiles(expected_folder_, L"*"), files_before) << "no temporary file is left";

  // A second reset saves the reset file under the next name and leaves the first copy alone.
  EXPECT_EQ(ResetHostsFile(test_.scan), L"127.0.0.1\tlocalhost");
  EXPECT_EQ(ReadBytes(hosts_), reset) << "comments survive any number of resets";
  EXPECT_EQ(test_.objects.hosts_backup_path, test_.system.quarantine_folder + L"\\hosts_backup(1).txt");
  EXPECT_EQ(ReadBytes(test_.objects.hosts_backup_path), reset);
  EXPECT_EQ(ReadBytes(first_backup), original);

  // A 32-bit process sees SysWOW64 where it names system32: the reset still writes the file of
  // the system folder and leaves a HOSTS file of the 32-bit one alone.
  const std::wstring x86 = test_.system.folders[kFolderSystemX86];
  // Skipped where there is no separate 32-bit system folder.
  if (!x86.empty() && !equal_ignoring_case(x86, test_.system.folders[kFolderSystem])) {
    const std::wstring x86_etc = x86 + L"\\drivers\\etc";
    // Each flag is true only if this test made the folder, so the cleanup below removes no folder
    // that was there before.
    const bool made_drivers = CreateDirectoryW((x86 + L"\\drivers").c_str(), nullptr) != FALSE;
    const bool made_etc = CreateDirectoryW(x86_etc.c_str(), nullptr) != FALSE;
    const std::optional<std::string> x86_prior = ReadBytes(x86_etc + L"\\hosts");
    ASSERT_TRUE(WriteBytes(x86_etc + L"\\hosts", "# x86\r\n1.1.1.1 x86.example\r\n"));
    // The active lines are put back so that the reset has something to remove; otherwise the file
    // would equal the expected text beforehand.
    ASSERT_TRUE(WriteBytes(hosts_, original));
    EXPECT_EQ(ResetHostsFile(test_.scan), L"127.0.0.1\tlocalhost");
    EXPECT_EQ(ReadBytes(hosts_), reset);
    EXPECT_EQ(ReadBytes(x86_etc + L"\\hosts"), std::string("# x86\r\n1.1.1.1 x86.example\r\n"));
    if (x86_prior) {
      WriteBytes(x86_etc + L"\\hosts", *x86_prior);
    } else {
      DeleteFileW((x86_etc + L"\\hosts").c_str());
    }
    if (made_etc) RemoveDirectoryW(x86_etc.c_str());
    if (made_drivers) RemoveDirectoryW((x86 + L"\\drivers").c_str());
  }

  // No file at all: nothing to save, the default line is written.
  ASSERT_TRUE(DeleteFileW(hosts_.c_str()));
  EXPECT_EQ(ResetHostsFile(test_.scan), L"127.0.0.1\tlocalhost");
  EXPECT_EQ(ReadBytes(hosts_), std::string("127.0.0.1\tlocalhost"));
  // The path of an earlier backup must not linger when this reset saved nothing.
  EXPECT_EQ(test_.objects.hosts_backup_path, L"");
  // The first two resets left hosts_backup.txt and hosts_backup(1).txt. The 32-bit part adds a
  // third when it runs, hence at least 2.
  EXPECT_GE(FilesIn(L"hosts_backup*"), 2u);
}

TEST_F(Hosts, NoResetWithoutACopyOrWhenTheFileCannotBeReplaced) {
  const std::string original = "# mine\r\n6.6.6.6 bank.example\r\n";
  const std::wstring plain_file = work_ + L"\\not-a-folder";
  ASSERT_TRUE(WriteBytes(plain_file, "x"));
  SetMode(kModeHostsFix);
  // Three places where no copy can be saved: a folder that does not exist, a file in place of a
  // folder, and no path at all. Without a copy the reset must return empty text and leave HOSTS
  // untouched.
  for (const std::wstring& quarantine : {work_ + L"\\missing", plain_file, std::wstring()}) {
    SCOPED_TRACE(Narrow(quarantine));
    ASSERT_TRUE(WriteBytes(hosts_, original));
    // Set again in each round, since WriteBytes has just cleared it.
    ASSERT_TRUE(SetFileAttributesW(hosts_.c_str(), FILE_ATTRIBUTE_READONLY));
    test_.system.quarantine_folder = quarantine;
    EXPECT_EQ(ResetHostsFile(test_.scan), L"");
    EXPECT_EQ(ReadBytes(hosts_), original) << "the file is kept as it was";
    EXPECT_NE(GetFileAttributesW(hosts_.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "its attributes too";
    EXPECT_EQ(test_.objects.hosts_backup_path, L"");
  }

  // Held open without delete sharing: the replace fails and the file stays whole.
  test_.system.quarantine_folder = work_ + L"\\OX_Quarantine";
  ASSERT_TRUE(WriteBytes(hosts_, original));
  const std::size_t files_before = CountFiles(expected_folder_, L"*");
  // Read and write sharing still let the reset read the file for its copy; only the missing
  // FILE_SHARE_DELETE stands in the way of replacing it.
  HANDLE held = CreateFileW(hosts_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ResetHostsFile(test_.scan), L"");
  CloseHandle(held);
  EXPECT_EQ(ReadBytes(hosts_), original);
  EXPECT_EQ(CountFiles(expected_folder_, L"*"), files_before) << "the temporary file is removed";
  EXPECT_EQ(ReadBytes(test_.objects.hosts_backup_path), original) << "the copy made before the failure stays";
}

// A run that does not know the system folder (a context built without it) neither judges the value
// nor writes anything: the expected folder would be a fragment of a path.
TEST_F(Hosts, NothingIsJudgedOrWrittenWithoutTheSystemFolder) {
  const std::string original = "# mine\r\n6.6.6.6 bank.example\r\n";
  ASSERT_TRUE(WriteBytes(hosts_, original));
  // Cleared only after SetUp has built expected_folder_ and hosts_, so the checks below and
  // TearDown still have the real paths.
  test_.system.folders[kFolderSystem].clear();
  SetMode(kModeHostsFix);
  HostsCheck check = Check();
  // False here means that the value was not judged, not that it was found right.
  EXPECT_FALSE(check.path_corrupted);
  EXPECT_TRUE(test_.objects.registry_entries.empty());
  EXPECT_EQ(ResetHostsFile(test_.scan), L"");
  EXPECT_EQ(ReadBytes(hosts_), original);
  std::optional<RawValue> value = ReadRawValue();
  ASSERT_TRUE(value.has_value());
  // SetUp wrote exactly these bytes, so any write to the data in between would show.
  EXPECT_EQ(value->data, TextValue(expected_folder_).data) << "the value is left as it was";
}

}  // namespace
