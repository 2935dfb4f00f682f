// The logon-value, service, class-identifier and GUID-list scanners against the prefix's registry,
// with the shipped database judging: what Scan records, what Delete removes or repairs, what is
// queued for the quarantine. Each scanner reads test keys shaped like the real ones.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <shlwapi.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reg/reg_key.h"
#include "reg/shell_service_scan_win.h"
#include "report/registry_category.h"
#include "report/scan_objects.h"
#include "tests/support/app_driver_win.h"
#include "tests/support/scan_context_win.h"

namespace {

// The three paths below it and the Services path all lie under this root, so DeleteTestKeys can
// clear them by deleting one tree per hive and view. A new test path placed elsewhere needs its
// own clean-up, as the class identifiers under CLSID do.
const wchar_t* kTestRoot = L"Software\\OstrivexTests";
const wchar_t* kShellPath = L"Software\\OstrivexTests\\Winlogon";
const wchar_t* kServicesPath = L"Software\\OstrivexTests\\Services";
const wchar_t* kBhoPath = L"Software\\OstrivexTests\\Browser Helper Objects";
const wchar_t* kDelayLoadPath = L"Software\\OstrivexTests\\ShellServiceObjectDelayLoad";
// Class identifiers of the class-identifier list (a browser helper of an adware family) and one
// that no list names.
const wchar_t* kListedGuid = L"{00DBDAC8-4691-4797-8E6A-7C6AB89BC441}";
// The control class: keys and values with this identifier must survive each scan, which shows that
// the scanners judge the identifier and not merely the place where it stands.
const wchar_t* kOtherGuid = L"{5A0E1E55-0B5D-4C1A-9D2E-0123456789AB}";
// A listed class whose server names a system library: the library is never queued.
const wchar_t* kListedSystemGuid = L"{BEE686B9-4C84-4487-9D72-9F40F051E973}";
// The digest match depends on these exact bytes, so nothing may be added to the text, not even a
// line end or a terminating NUL.
const char* kEicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

// Creates missing parent keys too and opens a key that already exists. The result code is not
// looked at: a failed call leaves the handle null, which WriteText turns into a test failure. An
// open handle belongs to the caller.
HKEY CreateKey(HKEY root, const std::wstring& path, REGSAM view) {
  HKEY key = nullptr;
  RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
  return key;
}

// An empty name writes the key's default value. The function returns void because the ASSERT
// macros need that; a failure ends this function only, and the calling test runs on with the
// failure recorded. The byte size counts the terminating NUL, so "1" is stored as (1 + 1) * 2 = 4
// bytes and an empty text as 2.
void WriteText(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name, const std::wstring& text,
               DWORD type = REG_SZ) {
  HKEY key = CreateKey(root, path, view);
  ASSERT_NE(key, nullptr) << std::string(path.begin(), path.end());
  ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// A missing key and a missing value both give nullopt, so a test can tell a deleted value from one
// that is there but empty. A value too long for the buffer also fails the query and gives nullopt.
std::optional<std::wstring> ReadText(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return std::nullopt;
  wchar_t buffer[1024] = {};
  // One character of the zeroed buffer is held back: at most 2046 of the 2048 bytes are filled, so
  // the text ends in a NUL even when the stored data has none.
  DWORD size = sizeof(buffer) - sizeof(wchar_t);
  LONG result = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return std::nullopt;
  return std::wstring(buffer);
}

// Answers by opening the key for reading, so a key that exists but refuses KEY_READ counts as
// absent. Only the given view is asked.
bool KeyExists(HKEY root, const std::wstring& path, REGSAM view = KEY_WOW64_64KEY) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Runs before and after each test, so keys left by an interrupted run cannot add rows to the next
// one. Results are ignored because most keys do not exist in a given test.
void DeleteTestKeys() {
  SHDeleteKeyW(HKEY_CURRENT_USER, kTestRoot);
  SHDeleteKeyW(HKEY_LOCAL_MACHINE, kTestRoot);
  DeleteKeyInView(HKEY_LOCAL_MACHINE, kTestRoot, KEY_WOW64_64KEY);
  for (const wchar_t* guid : {kListedGuid, kOtherGuid, kListedSystemGuid}) {
    DeleteKeyInView(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + guid, KEY_WOW64_64KEY);
  }
  // SHDeleteKeyW takes no view flag. The 32-bit view is therefore reached through a handle to
  // Software opened in that view, with the test root named relative to it.
  HKEY wow = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &wow) == ERROR_SUCCESS) {
    SHDeleteKeyW(wow, L"OstrivexTests");
    RegCloseKey(wow);
  }
  SHDeleteKeyW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kListedGuid).c_str());
  SHDeleteKeyW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kOtherGuid).c_str());
  SHDeleteKeyW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kListedSystemGuid).c_str());
}

// CREATE_ALWAYS replaces a file left by an earlier test. The length comes from strlen, so the file
// holds the text without its terminating NUL.
void CreateTextFile(const std::wstring& path, const char* text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
  CloseHandle(file);
}

// The text of every .reg backup in a folder (UTF-16LE files).
std::wstring BackupTexts(const std::wstring& folder) {
  std::wstring texts;
  // FindFirstFileW already delivers the first match in this structure, hence the do-while loop
  // below: the body handles a match before FindNextFileW asks for another.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*.reg").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return texts;
  do {
    HANDLE file = CreateFileW((folder + L"\\" + found.cFileName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    // In a do-while loop, continue jumps to the condition, so a file that cannot be opened is
    // skipped and the search still moves on.
    if (file == INVALID_HANDLE_VALUE) continue;
    // The size is in bytes and the string counts two-byte characters: a 10-byte file gives 5
    // characters.
    std::wstring text(found.nFileSizeLow / sizeof(wchar_t), L'\0');
    DWORD read = 0;
    ReadFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &read, nullptr);
    CloseHandle(file);
    texts += text;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return texts;
}

// Shared course of the tests: write keys, run a scanner in Scan mode, check the rows and queued
// files in objects_, call PrepareDelete, run the same scanner again and read the registry back.
// Both runs share one context, and delete_mode alone decides which kind of run it is.
class ShellServiceScanners : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder starts empty, so the number of .reg files in it at the end of a test is the
    // number of backups that test caused.
    test_.system.quarantine_folder = FreshFolder(L"shell-service-quarantine");
    // A fatal failure here makes the framework skip the test body, so no scanner runs without its
    // database; TearDown still runs.
    ASSERT_TRUE(OpenTestDatabase(test_));
    DeleteTestKeys();
    // A program in the user's application data, carrying the test virus text: flagged by its digest
    // and by its folder.
    drop_folder_ = test_.system.folders[kFolderAppData] + L"\\OstrivexShellDrop";
    // The result is ignored because the folder may be left from an earlier test, which is fine.
    CreateDirectoryW(drop_folder_.c_str(), nullptr);
    bad_ = drop_folder_ + L"\\winlogon32.exe";
    CreateTextFile(bad_, kEicar);
    system_ = test_.system.folders[kFolderSystem];
  }
  void TearDown() override { DeleteTestKeys(); }

  // Root, view and name must match exactly and the first match wins; the key path is not compared.
  // The pointer leads into registry_entries and is void once that list is cleared or grows, so it
  // must not be kept across PrepareDelete or another scan.
  const RegistryEntry* Find(const std::wstring& root_name, std::uint32_t view, const std::wstring& name) const {
    for (const RegistryEntry& entry : objects_.registry_entries) {
      if (entry.root_name == root_name && entry.view == view && entry.value_name == name) return &entry;
    }
    return nullptr;
  }
  // A set, so a file queued by several rows appears once. The five logon rows that name the same
  // program give one element; how often a file was queued cannot be read from this.
  std::set<std::wstring> Queued() const {
    std::set<std::wstring> paths;
    for (const FileRecord& file : objects_.quarantine_files) paths.insert(file.name);
    return paths;
  }
  // Delete after a Scan whose rows the user left checked, except those named.
  void PrepareDelete(const std::set<std::wstring>& unchecked = {}) {
    // The copy must come before the clear below, because these rows are the user's choices that
    // the Delete run consults.
    objects_.selection_backup = objects_.registry_entries;
    // Rows are matched by value name alone: naming "Shell" would uncheck that row in each root and
    // view at once. With the default empty set, every row is checked.
    for (RegistryEntry& entry : objects_.selection_backup) entry.selected = unchecked.count(entry.value_name) == 0;
    // Both lists are emptied so that what they hold afterwards comes from the Delete run alone.
    objects_.registry_entries.clear();
    objects_.quarantine_files.clear();
    scan_.delete_mode = true;
  }

  TestScan test_;
  // These references bind to parts of test_, and members are initialised in the order of
  // declaration, so test_ has to stay above them.
  ScanContext& scan_ = test_.scan;
  ScanObjects& objects_ = test_.objects;
  std::wstring drop_folder_;
  std::wstring bad_;
  std::wstring system_;
};

// The logon values: a user's flagged value is deleted, the machine's shell and userinit are set back
// to the system's own (without folder and comma in the 32-bit view), "load" is deleted anywhere,
// the system's own values and other values of the key are never touched.
TEST_F(ShellServiceScanners, LogonValuesAreDeletedOrSetBackToTheSystemsOwn) {
  // The quotes and the argument make the scanner find the program inside a command line; the
  // values below also hide it behind a genuine program, after a blank or a comma.
  const std::wstring bad_command = L"\"" + bad_ + L"\" /hide";
  WriteText(HKEY_CURRENT_USER, kShellPath, 0, L"Shell", bad_command);
  WriteText(HKEY_LOCAL_MACHINE, kShellPath, KEY_WOW64_64KEY, L"Shell", L"explorer.exe " + bad_);
  WriteText(HKEY_LOCAL_MACHINE, kShellPath, KEY_WOW64_64KEY, L"Userinit", system_ + L"\\userinit.exe," + bad_);
  WriteText(HKEY_LOCAL_MACHINE, kShellPath, KEY_WOW64_64KEY, L"load", bad_);
  WriteText(HKEY_LOCAL_MACHINE, kShellPath, KEY_WOW64_64KEY, L"Run", bad_);  // not a logon value
  WriteText(HKEY_LOCAL_MACHINE, kShellPath, KEY_WOW64_32KEY, L"Userinit", bad_command);
  WriteText(HKEY_LOCAL_MACHINE, kShellPath, KEY_WOW64_32KEY, L"Shell", L"explorer.exe");
  // The same three calls serve both runs, so the Delete run meets the keys the Scan run judged.
  // The user's key is scanned once, since HKCU\Software is not split into views.
  const auto scan_all = [&] {
    ScanShellKey(HKEY_CURRENT_USER, kShellPath, L"", kView64, scan_);
    ScanShellKey(HKEY_LOCAL_MACHINE, kShellPath, L"", kView64, scan_);
    ScanShellKey(HKEY_LOCAL_MACHINE, kShellPath, L"", kView32, scan_);
  };
  scan_all();

  struct Case {
    const wchar_t* root;
    std::uint32_t view;
    const wchar_t* name;
  };
  const Case flagged[] = {{L"HKCU", kView64, L"Shell"},
                          {L"HKLM", kView64, L"Shell"},
                          {L"HKLM", kView64, L"Userinit"},
                          {L"HKLM", kView64, L"load"},
                          {L"HKLM", kView32, L"Userinit"}};
  // Seven values were written and five are expected. The exact count together with the lookups
  // below proves that "Run" and the genuine 32-bit "Shell" gave no row.
  ASSERT_EQ(objects_.registry_entries.size(), std::size(flagged));
  for (const Case& c : flagged) {
    const RegistryEntry* entry = Find(c.root, c.view, c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(entry->status, L"FOUND");
    EXPECT_EQ(entry->tag, L"SHELL");
    EXPECT_EQ(entry->category, static_cast<std::uint32_t>(kCategoryShell));
  }
  EXPECT_EQ(Queued(), std::set<std::wstring>{L"winlogon32.exe"}) << "only the flagged file, never explorer or userinit";
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kShellPath, 0, L"Shell"), bad_command) << "Scan changes nothing";

  PrepareDelete();
  scan_all();
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, kShellPath, 0, L"Shell"), std::nullopt);
  // The capital E shows that the value was rewritten, as the text stored before began with a small
  // one. The 32-bit "Shell" checked below keeps its small letter, which shows it was left alone.
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kShellPath, KEY_WOW64_64KEY, L"Shell"), L"Explorer.exe");
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kShellPath, KEY_WOW64_64KEY, L"Userinit"), system_ + L"\\userinit.exe,");
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kShellPath, KEY_WOW64_64KEY, L"load"), std::nullopt);
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kShellPath, KEY_WOW64_64KEY, L"Run"), bad_);
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kShellPath, KEY_WOW64_32KEY, L"Userinit"), L"userinit.exe");
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kShellPath, KEY_WOW64_32KEY, L"Shell"), L"explorer.exe");
  // The count covers repairs as well as deletions: two values deleted and three set back make five
  // backups.
  EXPECT_EQ(CountFiles(test_.system.quarantine_folder, L"*.reg"), std::size(flagged)) << "one backup per change";
}

// Services: a program in a hiding place is removed with its key (backed up whole), a black-listed
// name is removed whatever its image — the shared service host it names is never queued, in any
// letter case —, a black-listed service without an image is removed with nothing queued, a
// system program's service is left alone, and an unchecked row keeps its key.
TEST_F(ShellServiceScanners, ServicesAreJudgedByNameAndImage) {
  const std::wstring services = kServicesPath;
  WriteText(HKEY_LOCAL_MACHINE, services + L"\\OxDropped", KEY_WOW64_64KEY, L"ImagePath", L"\"" + bad_ + L"\" -service",
            REG_EXPAND_SZ);
  // The type REG_EXPAND_SZ leaves %SystemRoot% in the stored text, so the scanner has to cope with
  // the variable as well as with the upper-case file name.
  WriteText(HKEY_LOCAL_MACHINE, services + L"\\syshost32", KEY_WOW64_64KEY, L"ImagePath",
            L"%SystemRoot%\\System32\\SVCHOST.EXE -k netsvcs", REG_EXPAND_SZ);
  // The subkey has two uses: the service key can only go if its subkeys go too, and its path is
  // what the last check looks for in the backup.
  WriteText(HKEY_LOCAL_MACHINE, services + L"\\syshost32\\Parameters", KEY_WOW64_64KEY, L"ServiceDll", bad_);
  // Writing some other value creates the key while leaving it without an ImagePath.
  WriteText(HKEY_LOCAL_MACHINE, services + L"\\TDSSserv.sys", KEY_WOW64_64KEY, L"Type", L"1");
  WriteText(HKEY_LOCAL_MACHINE, services + L"\\OxSpooler", KEY_WOW64_64KEY, L"ImagePath",
            L"%SystemRoot%\\System32\\spoolsv.exe", REG_EXPAND_SZ);
  // Flagged for the same program as OxDropped, so after the Delete run the unchecked row is the
  // reason this key remains.
  WriteText(HKEY_LOCAL_MACHINE, services + L"\\OxKept", KEY_WOW64_64KEY, L"ImagePath", bad_, REG_EXPAND_SZ);
  ScanServices(services, scan_);

  std::set<std::wstring> names;
  for (const RegistryEntry& entry : objects_.registry_entries) {
    names.insert(entry.value_name);
    EXPECT_EQ(entry.tag, L"Services");
    EXPECT_EQ(entry.category, static_cast<std::uint32_t>(kCategoryService));
    EXPECT_EQ(entry.key_path, services + L"\\" + entry.value_name);
    EXPECT_EQ(entry.status, L"FOUND");
  }
  // OxSpooler is the only service written above that is missing here.
  EXPECT_EQ(names, (std::set<std::wstring>{L"OxDropped", L"syshost32", L"TDSSserv.sys", L"OxKept"}));
  const RegistryEntry* blacklisted = Find(L"HKLM", kView64, L"syshost32");
  ASSERT_NE(blacklisted, nullptr);
  EXPECT_EQ(blacklisted->reason_text, L"BLSVC");
  for (const FileRecord& file : objects_.quarantine_files) {
    EXPECT_NE(file.name, L"SVCHOST.EXE") << "the shared service host was queued";
    EXPECT_NE(file.name, L"svchost.exe");
  }
  EXPECT_EQ(Queued(), std::set<std::wstring>{L"winlogon32.exe"});

  PrepareDelete({L"OxKept"});
  ScanServices(services, scan_);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, services + L"\\OxDropped"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, services + L"\\syshost32"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, services + L"\\TDSSserv.sys"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, services + L"\\OxSpooler"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, services + L"\\OxKept"));
  // Four services were flagged and OxKept was unchecked, which leaves three removals.
  EXPECT_EQ(CountFiles(test_.system.quarantine_folder, L"*.reg"), 3u) << "every removed key backed up first";
  // The backup of a removed service holds the whole key, its subkeys included.
  EXPECT_NE(BackupTexts(test_.system.quarantine_folder).find(L"syshost32\\Parameters]"), std::wstring::npos);
}

// A service key nobody may read (and whose ownership cannot be taken here) is reported as locked.
TEST_F(ShellServiceScanners, AServiceKeyThatCannotBeReadIsReportedLocked) {
  const std::wstring services = kServicesPath;
  const std::wstring locked = services + L"\\OxLocked";
  WriteText(HKEY_LOCAL_MACHINE, locked, KEY_WOW64_64KEY, L"ImagePath", L"C:\\locked.sys");
  HKEY key = nullptr;
  // WRITE_DAC is enough to replace the access list, and the handle is opened while the key still
  // grants it.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, locked.c_str(), 0, WRITE_DAC | KEY_WOW64_64KEY, &key), ERROR_SUCCESS);
  EXPLICIT_ACCESSW deny = {};
  BuildExplicitAccessWithNameW(&deny, const_cast<LPWSTR>(L"EVERYONE"), KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_READ,
                               DENY_ACCESS, NO_INHERITANCE);
  PACL acl = nullptr;
  // No earlier list is passed in, so the new one holds the deny entry alone and grants nothing to
  // anyone. The key's owner can still change the list, which the clean-up at the end relies on.
  ASSERT_EQ(SetEntriesInAclW(1, &deny, nullptr, &acl), ERROR_SUCCESS);
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  // The descriptor only points to the list, so the list may be freed only after RegSetKeySecurity
  // has applied it.
  SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
  ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor), ERROR_SUCCESS);
  RegCloseKey(key);
  LocalFree(acl);
  // Tries the refusal before testing the report of it: where the key still opens for reading, the
  // scanner would have nothing locked to find, and the test is skipped instead of failing.
  HKEY probe = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, locked.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &probe) == ERROR_SUCCESS) {
    RegCloseKey(probe);
    GTEST_SKIP() << "this Wine does not refuse the key";
  }
  scan_.owner = nullptr;  // no ownership fall-back: the key stays closed
  ScanServices(services, scan_);
  const RegistryEntry* entry = Find(L"HKLM", kView64, L"OxLocked");
  ASSERT_NE(entry, nullptr) << "a locked service key was not reported";
  EXPECT_EQ(entry->reason_text, L"LOCK");
  EXPECT_EQ(entry->status, L"FOUND");
  // Open it again for the clean-up.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, locked.c_str(), 0, WRITE_DAC | KEY_WOW64_64KEY, &key), ERROR_SUCCESS);
  SECURITY_DESCRIPTOR open_descriptor;
  InitializeSecurityDescriptor(&open_descriptor, SECURITY_DESCRIPTOR_REVISION);
  // A present but null list grants full access to everyone, unlike an empty list, which grants
  // none. With it DeleteTestKeys can remove the key again.
  SetSecurityDescriptorDacl(&open_descriptor, TRUE, nullptr, FALSE);
  RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &open_descriptor);
  RegCloseKey(key);
}

// GUID lists: a listed class identifier as a subkey name, as a value's data and as a value's name is
// removed (key or value), anything else stays; the class-identifier scan records the listed class
// and queues its server, and deletes nothing.
TEST_F(ShellServiceScanners, ListedClassIdentifiersAreFoundInEveryForm) {
  CreateKey(HKEY_LOCAL_MACHINE, std::wstring(kBhoPath) + L"\\" + kListedGuid, KEY_WOW64_64KEY);
  CreateKey(HKEY_LOCAL_MACHINE, std::wstring(kBhoPath) + L"\\" + kOtherGuid, KEY_WOW64_64KEY);
  WriteText(HKEY_LOCAL_MACHINE, kDelayLoadPath, KEY_WOW64_64KEY, L"Helper", kListedGuid);
  WriteText(HKEY_LOCAL_MACHINE, kDelayLoadPath, KEY_WOW64_64KEY, L"Other", kOtherGuid);
  // Here the identifier is the value's name and the data is empty, so only a look at names can
  // find it.
  WriteText(HKEY_LOCAL_MACHINE, kDelayLoadPath, KEY_WOW64_64KEY, kListedGuid, L"");
  WriteText(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kListedGuid + L"\\InProcServer32", KEY_WOW64_64KEY, L"",
            bad_);
  // Shares its server with the listed system class below, so only the identifier separates the
  // two: this one must not be found.
  WriteText(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kOtherGuid + L"\\InProcServer32", KEY_WOW64_64KEY, L"",
            system_ + L"\\shell32.dll");
  WriteText(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kListedSystemGuid + L"\\InProcServer32", KEY_WOW64_64KEY, L"",
            system_ + L"\\shell32.dll");

  // The order of the calls matters: the checks below address the rows by index, the helper key
  // first, then the two values.
  const auto scan_lists = [&] {
    ScanGuidList(HKEY_LOCAL_MACHINE, kBhoPath, L"GUIDDATA", kCategoryGuidSubkeyList, 2, scan_);
    ScanGuidList(HKEY_LOCAL_MACHINE, kDelayLoadPath, L"GUIDDATA", kCategoryGuidValueList, 1, scan_);
    ScanGuidList(HKEY_LOCAL_MACHINE, kDelayLoadPath, L"GUIDDATA", kCategoryGuidValueList, 0, scan_);
  };
  scan_lists();
  ASSERT_EQ(objects_.registry_entries.size(), 3u);
  // A reference into the list, valid only until PrepareDelete clears it.
  const RegistryEntry& helper_key = objects_.registry_entries[0];
  EXPECT_EQ(helper_key.value_name, kListedGuid);
  EXPECT_EQ(helper_key.key_path, std::wstring(kBhoPath) + L"\\" + kListedGuid);
  EXPECT_EQ(helper_key.category, static_cast<std::uint32_t>(kCategoryGuidSubkeyList));
  EXPECT_EQ(objects_.registry_entries[1].value_name, L"Helper");
  EXPECT_EQ(objects_.registry_entries[2].value_name, kListedGuid);
  for (const RegistryEntry& entry : objects_.registry_entries) {
    EXPECT_EQ(entry.tag, L"GUIDDATA");
    EXPECT_NE(entry.reason_text.find(L"Vundo"), std::wstring::npos) << "the family of the listed class";
  }

  ScanClsid(scan_);
  std::set<std::wstring> found;
  for (const FoundGuid& guid : objects_.found_guids) found.insert(guid.guid);
  // The listed class with a system library is recorded like the other one; the next check shows
  // that its library was nevertheless kept out of the queue.
  EXPECT_EQ(found, (std::set<std::wstring>{kListedGuid, kListedSystemGuid}));
  EXPECT_EQ(Queued(), std::set<std::wstring>{L"winlogon32.exe"});
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kListedGuid)) << "the class scan deletes nothing";

  PrepareDelete();
  // Only the list scanners run again, so what is removed below is their work and not that of the
  // class scan.
  scan_lists();
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::wstring(kBhoPath) + L"\\" + kListedGuid));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, std::wstring(kBhoPath) + L"\\" + kOtherGuid));
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kDelayLoadPath, KEY_WOW64_64KEY, L"Helper"), std::nullopt);
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kDelayLoadPath, KEY_WOW64_64KEY, kListedGuid), std::nullopt);
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kDelayLoadPath, KEY_WOW64_64KEY, L"Other"), kOtherGuid);
}

}  // namespace
