// Removal with backups against the prefix's registry, and the backups imported back by the
// registry editor of the prefix.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include "platform/text_file_win.h"
#include "reg/flagged_entry_win.h"
#include "reg/reg_key.h"
#include "reg/reg_removal_win.h"
#include "tests/support/app_driver_win.h"
#include "tests/support/scan_context_win.h"

namespace {

// The tests keep their keys below this one, so that SetUp can clear what a run that broke off left
// behind.
const wchar_t* kBase = L"Software\\OstrivexTests\\Removal";

// One value to be written to the registry; the label goes into the trace of a failed check.
struct Sample {
  const char* what;
  std::wstring name;
  DWORD type;
  std::vector<std::uint8_t> data;
};

// The characters are copied as they lie in memory, which is UTF-16LE on Windows. The length comes
// from the string object, so NULs inside the text are copied too.
std::vector<std::uint8_t> Utf16(const std::wstring& text, bool terminated) {
  std::vector<std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                  reinterpret_cast<const std::uint8_t*>(text.data() + text.size()));
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Steps of 7 stay below 256 for the counts used here, so no two bytes are equal and a lost or
// swapped byte shows up.
std::vector<std::uint8_t> Counting(std::size_t count) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
  return bytes;
}

// Other tests pick rows by position: 0 is the plain string and 7 the binary value of 27 bytes. A
// new row belongs at the end. The multi string brings its own ending NULs, hence no terminator is
// added to it.
std::vector<Sample> Samples() {
  return {
      {"string", L"Updater", REG_SZ, Utf16(L"C:\\Users\\x\\AppData\\up.exe -run", true)},
      {"string without NUL", L"NoNul", REG_SZ, Utf16(L"abc", false)},
      // A quoted string would end at the NUL on import, and the rest of the value with it.
      {"string with an embedded NUL", L"InnerNul", REG_SZ, Utf16(std::wstring(L"ab\0cd", 5), true)},
      {"quotes and backslashes", L"Quoted", REG_SZ, Utf16(L"\"C:\\a b\\c.exe\" \\\\x", true)},
      {"expand string", L"Expand", REG_EXPAND_SZ, Utf16(L"%APPDATA%\\x.exe", true)},
      {"multi string", L"Multi", REG_MULTI_SZ, Utf16(std::wstring(L"one\0two\0\0", 9), false)},
      {"binary 26", L"Bin26", REG_BINARY, Counting(26)},
      {"binary 27", L"Bin27", REG_BINARY, Counting(27)},
      {"dword", L"Dword", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"dword of four different bytes", L"Order", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {"qword", L"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"none", L"None", REG_NONE, {9, 8}},
      {"name with quote and backslash", L"a\"b\\c", REG_SZ, Utf16(L"v", true)},
  };
}

// Asks for the size first and then for the data. A value with no data succeeds without the second
// call. False means that the key or the value could not be read, which the tests use as the sign
// that a value is gone.
bool ReadRaw(const std::wstring& path, const std::wstring& name, DWORD& type, std::vector<std::uint8_t>& data) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  LONG result = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
  data.assign(size, 0);
  if (result == ERROR_SUCCESS && size > 0) result = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

// Creates the key when it is not there and overwrites a value of the same name. The name is passed
// up to its first NUL. A failed ASSERT here leaves only this helper, not the test that called it.
void WriteRaw(const std::wstring& path, const Sample& sample) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, sample.name.c_str(), 0, sample.type, sample.data.data(),
                           static_cast<DWORD>(sample.data.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}


// Gives each test a quarantine folder, delete mode and an empty test key. RemoveValue and its
// relatives append their outcome to objects_.registry_entries, so the tests read the status from
// the last row.
class Removal : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t unique[64];
    // The process id and the tick count keep this run away from the backups of an earlier one,
    // which would occupy the counter 0 that the tests expect.
    swprintf(unique, 64, L"C:\\ox-removal-%lu-%lu", GetCurrentProcessId(), GetTickCount());
    test_.system.quarantine_folder = unique;
    scan_.delete_mode = true;  // Delete mode unless a test says otherwise
    CreateDirectoryW(unique, nullptr);
    SHDeleteKeyW(HKEY_CURRENT_USER, kBase);
  }
  void TearDown() override { SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\OstrivexTests"); }

  // Builds an entry the way the tests need it for a value under HKEY_CURRENT_USER. The signature
  // and the view must agree, since the backup name is built from the signature.
  RegistryEntry Entry(const std::wstring& path, const std::wstring& name, std::uint32_t category = 1) {
    RegistryEntry entry;
    entry.root = RootValue(HKEY_CURRENT_USER);
    entry.root_name = L"HKCU";
    entry.key_path = path;
    entry.key_signature = KeySignature(path, kView64);
    entry.view = kView64;
    entry.value_name = name;
    entry.category = category;
    return entry;
  }
  // Spells out the expected backup path without calling BackupFileName, so a change of the naming
  // rule is noticed. The value Updater under a key ending in Run gives Run_Updater0.reg.
  // Characters a file name cannot hold are not replaced here; the caller has to do that first.
  std::wstring Backup(const std::wstring& path, const std::wstring& name, std::uint32_t counter = 0) {
    return test_.system.quarantine_folder + L"\\" + KeySignature(path, kView64).substr(1) + L"_" +
           name.substr(0, 10) + std::to_wstring(counter) + L".reg";
  }

  TestScan test_;
  // Both references point into test_, which must stay declared before them.
  ScanContext& scan_ = test_.scan;
  ScanObjects& objects_ = test_.objects;
};

TEST_F(Removal, EveryValueTypeComesBackExactlyFromItsBackup) {
  for (const Sample& sample : Samples()) {
    // Names the sample in the message of a check that fails further down in this pass.
    SCOPED_TRACE(sample.what);
    const std::wstring path = std::wstring(kBase) + L"\\Types";
    WriteRaw(path, sample);
    RegistryEntry entry = Entry(path, sample.name);
    RemoveValue(entry, scan_);
    ASSERT_EQ(objects_.registry_entries.back().status, L"DELETED");
    DWORD type = 0;
    std::vector<std::uint8_t> data;
    ASSERT_FALSE(ReadRaw(path, sample.name, type, data)) << "the value is gone";

    std::wstring name = sample.name;
    // The backup name has hyphens in place of quotes and backslashes, so the name a"b\c is looked
    // for as a-b-c.
    for (wchar_t& c : name) {
      if (c == L'"' || c == L'\\') c = L'-';
    }
    std::wstring backup = Backup(path, name);
    ASSERT_NE(GetFileAttributesW(backup.c_str()), INVALID_FILE_ATTRIBUTES) << "one backup per change";
    // The editor imports the file into the key the value was just removed from, so what is read
    // next can only come from the backup.
    ASSERT_TRUE(ImportRegFile(backup));
    ASSERT_TRUE(ReadRaw(path, sample.name, type, data)) << "the backup brings the value back";
    EXPECT_EQ(type, sample.type);
    std::vector<std::uint8_t> expected = sample.data;
    // The backup says hex(1) with exactly these bytes; Wine's editor (not Windows') adds a
    // terminating NUL to a string it imports.
    if (sample.name == L"NoNul") expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(data, expected);
    DeleteFileW(backup.c_str());
  }
}

TEST_F(Removal, ScanModeAndUncheckedRowsChangeNothing) {
  const std::wstring path = std::wstring(kBase) + L"\\Run";
  Sample sample = Samples()[0];
  WriteRaw(path, sample);

  RegistryEntry scanned = Entry(path, sample.name);
  // Outside delete mode the entry is only recorded, and its status stays FOUND.
  scan_.delete_mode = false;
  RemoveValue(scanned, scan_);
  EXPECT_EQ(objects_.registry_entries.back().status, L"FOUND");

  RegistryEntry unchecked = Entry(path, sample.name);
  unchecked.selected = false;
  // The cleared box is set on the entry and on the copy in selection_backup, so both agree when
  // RemoveValue runs in delete mode.
  objects_.selection_backup.push_back(unchecked);
  scan_.delete_mode = true;
  RemoveValue(unchecked, scan_);
  EXPECT_EQ(objects_.registry_entries.back().status, L"NOT SELECTED");

  // A proxy entry (category 6) goes whatever its box said.
  RegistryEntry forced = Entry(path, sample.name, 6);
  forced.selected = false;
  objects_.selection_backup.push_back(forced);
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  // This has to come before the forced removal: the value still being there and the missing backup
  // show that the two calls above changed nothing.
  ASSERT_TRUE(ReadRaw(path, sample.name, type, data));
  EXPECT_EQ(GetFileAttributesW(Backup(path, sample.name).c_str()), INVALID_FILE_ATTRIBUTES)
      << "no backup before anything changes";
  RemoveValue(forced, scan_);
  EXPECT_EQ(objects_.registry_entries.back().status, L"DELETED");
  // Each of the three calls has added one row, including those that removed nothing.
  EXPECT_EQ(objects_.registry_entries.size(), 3u);
}

TEST_F(Removal, NoBackupNoChange) {
  const std::wstring path = std::wstring(kBase) + L"\\Run";
  Sample sample = Samples()[0];
  WriteRaw(path, sample);
  // This folder is never created, so the backup cannot be written and the removal must stop before
  // it touches the value.
  test_.system.quarantine_folder += L"\\missing";
  RegistryEntry entry = Entry(path, sample.name);
  RemoveValue(entry, scan_);
  // A search that may only match at position 0 is a test for the start of the text; the error
  // number after it is left open.
  EXPECT_EQ(objects_.registry_entries.back().status.rfind(L"ERROR [0x", 0), 0u);
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  EXPECT_TRUE(ReadRaw(path, sample.name, type, data)) << "the value stays when its backup failed";
}

TEST_F(Removal, BackupNamesAreNeverReused) {
  const std::wstring path = std::wstring(kBase) + L"\\Run";
  RegistryEntry entry = Entry(path, L"LongValueName12");
  // Occupies the counters 0 to 24. CREATE_NEW fails on a file that exists, so a repeated name
  // would end the test here.
  for (std::uint32_t counter = 0; counter < 25; ++counter) {
    HANDLE file = CreateFileW(Backup(path, L"LongValueName12", counter).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  std::wstring written;
  // The writer passes over the taken names and uses the first free one, 25, whose path it hands
  // back.
  EXPECT_EQ(WriteRegBackup(scan_, entry, L"[HKEY_CURRENT_USER\\x]\r\n\r\n", written), 0u);
  EXPECT_EQ(written, Backup(path, L"LongValueName12", 25));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(written, bytes));
  EXPECT_EQ(bytes, RegBackupBytes(L"[HKEY_CURRENT_USER\\x]\r\n\r\n")) << "the whole backup, read back";
  EXPECT_EQ(bytes.rfind("\xFF\xFE", 0), 0u);
  // Two names sharing their first ten characters share the counter sequence.
  RegistryEntry other = Entry(path, L"LongValueNameXY");
  // Both names begin with LongValueN, and 25 now belongs to the backup just written, so this one
  // gets 26.
  EXPECT_EQ(WriteRegBackup(scan_, other, L"", written), 0u);
  EXPECT_EQ(written, Backup(path, L"LongValueName12", 26));
}

// Only a name already in use may lead to the next counter. With a missing folder each further name
// would fail in the same way, so the first such error is returned.
TEST_F(Removal, ABackupNameStopsAtTheFirstErrorThatIsNotATakenName) {
  test_.system.quarantine_folder += L"\\missing";
  test_.log.enabled = true;
  // The suffix added above is eight characters long with its backslash; cutting it off puts the
  // log into the folder that exists.
  test_.log.path = test_.system.quarantine_folder.substr(0, test_.system.quarantine_folder.size() - 8) + L"\\log.txt";
  // Starts with some text, so that the check at the end proves the path is emptied on failure.
  std::wstring written = L"x";
  EXPECT_EQ(WriteRegBackup(scan_, Entry(std::wstring(kBase) + L"\\Run", L"x"), L"", written),
            static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(written, L"");
}

// Value names that a file name cannot hold, and names the registry editor cannot carry.
TEST_F(Removal, ValueNamesOfEveryKind) {
  // For a name the backup cannot carry, gone is false: the entry ends in an error and the value
  // has to stay, since nothing could bring it back.
  struct Case {
    const char* what;
    std::wstring name;
    const wchar_t* status;
    bool gone;
  };
  const Case cases[] = {
      {"colon", L"C:\\x", L"DELETED", true},
      {"control character", L"a\x01" L"b", L"DELETED", true},
      {"trailing dot and blank", L"name. ", L"DELETED", true},
      {"device name", L"CON", L"DELETED", true},
      {"line break", L"two\r\nlines", L"ERROR [0x7b]", false},
      {"NUL", std::wstring(L"Run\0x", 5), L"ERROR [0x7b]", false},
  };
  const std::wstring path = std::wstring(kBase) + L"\\Names";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sample sample{c.what, c.name, REG_SZ, Utf16(L"C:\\evil.exe", true)};
    if (c.name.find(L'\0') == std::wstring::npos) {
      WriteRaw(path, sample);
    } else {
      // Under its counted name: RegSetValueExW would cut it at the NUL.
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      using NtSetValueKeyFn = LONG(WINAPI*)(HANDLE, void*, ULONG, ULONG, PVOID, ULONG);
      // The native call takes the name with a length, so it can store a NUL inside it.
      auto set = reinterpret_cast<NtSetValueKeyFn>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetValueKey")));
      // The layout is that of UNICODE_STRING, whose lengths count bytes: the five characters of
      // this name make 10, with no ending NUL.
      struct {
        USHORT length;
        USHORT maximum;
        PWSTR buffer;
      } counted = {static_cast<USHORT>(c.name.size() * 2), static_cast<USHORT>(c.name.size() * 2),
                   const_cast<wchar_t*>(c.name.data())};
      // The native call returns a status of its own kind, in which 0 is success.
      ASSERT_EQ(set(key, &counted, 0, REG_SZ, sample.data.data(), static_cast<ULONG>(sample.data.size())), 0);
      RegCloseKey(key);
    }
    RegistryEntry entry = Entry(path, c.name);
    RemoveValue(entry, scan_);
    EXPECT_EQ(objects_.registry_entries.back().status, c.status);
    bool present = false;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    wchar_t name[256];
    // Lists the names instead of asking for one, because a query by name would stop at the NUL and
    // look for Run. The enumeration returns the length, so the comparison covers the whole name.
    for (DWORD index = 0;; ++index) {
      // Has to be set again on each pass: the call replaces the size of the buffer with the length
      // of the name found.
      DWORD length = 256;
      if (RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      present = present || std::wstring(name, length) == c.name;
    }
    RegCloseKey(key);
    EXPECT_EQ(present, !c.gone);
    if (c.gone) {
      // The backup is a file of its own that brings the value back.
      WIN32_FIND_DATAW found;
      // Each case changes the name in its own way, so the file is found by the part that comes
      // from the key.
      HANDLE find = FindFirstFileW((test_.system.quarantine_folder + L"\\Names_*.reg").c_str(), &found);
      ASSERT_NE(find, INVALID_HANDLE_VALUE);
      std::wstring backup = test_.system.quarantine_folder + L"\\" + found.cFileName;
      FindClose(find);
      ASSERT_TRUE(ImportRegFile(backup));
      DWORD type = 0;
      std::vector<std::uint8_t> data;
      EXPECT_TRUE(ReadRaw(path, c.name, type, data)) << "restored from " << backup.size();
      // Removed so that the pattern finds only the backup of the next case.
      DeleteFileW(backup.c_str());
    }
    // The next case starts without the values that this one restored or left in place.
    SHDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
  }
}

// The files an entry names go to the quarantine only with an entry that is gone.
TEST_F(Removal, FilesAreQueuedOnlyWhenTheEntryWasChanged) {
  struct Case {
    const char* what;
    bool delete_mode;
    bool backup_fails;
    bool queued;
  };
  const Case cases[] = {
      {"scan records them", false, false, true},
      {"removed", true, false, true},
      {"change failed", true, true, false},
  };
  const std::wstring path = std::wstring(kBase) + L"\\Run";
  // Kept aside because the loop changes the folder in the settings; each case then starts again
  // from the real one.
  const std::wstring folder = test_.system.quarantine_folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew in each pass, since the case that removes it leaves nothing for the next.
    WriteRaw(path, Samples()[0]);
    scan_.delete_mode = c.delete_mode;
    test_.system.quarantine_folder = c.backup_fails ? folder + L"\\missing" : folder;
    // Emptied so that the size below counts only the file of this case.
    objects_.quarantine_files.clear();
    FileRecord file;
    file.path = L"C:\\Users\\x\\AppData\\up.exe";
    file.flagged = true;
    RegistryEntry entry = Entry(path, Samples()[0].name);
    // The file is handed over along with the entry. It is queued when the entry is merely recorded
    // in a scan or really removed, but not when the backup fails, because the entry then still
    // stands and still names the file.
    RunFlaggedEntryFlow(entry, FlaggedAction::kRemove, {file}, scan_);
    EXPECT_EQ(objects_.quarantine_files.size(), c.queued ? 1u : 0u) << objects_.registry_entries.back().status;
  }
}

TEST_F(Removal, KeyTreesAndReplacements) {
  const std::wstring path = std::wstring(kBase) + L"\\Evil";
  WriteRaw(path, Samples()[0]);
  WriteRaw(path + L"\\Child", Samples()[7]);
  RegistryEntry key_entry = Entry(path, L"Evil");
  // This type marks an entry that means a key and not a value, the same number that
  // FillEntryFromKey sets for a subkey.
  key_entry.value_type = 0xFFFFFFFFu;
  RemoveKey(key_entry, scan_);
  EXPECT_EQ(objects_.registry_entries.back().status, L"DELETED");
  HKEY gone = nullptr;
  // The exact error matters: a key that is there but refuses access would fail to open as well.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  // The one file holds the key and its child, and importing it has to create both again.
  ASSERT_TRUE(ImportRegFile(Backup(path, L"Evil")));
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  EXPECT_TRUE(ReadRaw(path, Samples()[0].name, type, data));
  EXPECT_TRUE(ReadRaw(path + L"\\Child", Samples()[7].name, type, data)) << "the whole tree comes back";

  const std::wstring shell = std::wstring(kBase) + L"\\Winlogon";
  WriteRaw(shell, Sample{"shell", L"Shell", REG_SZ, Utf16(L"explorer.exe evil.exe", true)});
  RegistryEntry replace = Entry(shell, L"Shell");
  replace.value_type = REG_SZ;
  // These bytes are what ends up in the value, ending NUL included, while the status shows them as
  // text.
  replace.replacement = Utf16(L"explorer.exe", true);
  ReplaceValue(replace, scan_);
  EXPECT_EQ(objects_.registry_entries.back().status, L"REPLACED (explorer.exe)");
  ASSERT_TRUE(ReadRaw(shell, L"Shell", type, data));
  EXPECT_EQ(data, Utf16(L"explorer.exe", true));
  // The value exists at this point with the new data, so the import has to overwrite it and not
  // just add it.
  ASSERT_TRUE(ImportRegFile(Backup(shell, L"Shell")));
  ASSERT_TRUE(ReadRaw(shell, L"Shell", type, data));
  EXPECT_EQ(data, Utf16(L"explorer.exe evil.exe", true)) << "the backup holds the old data";
}

}  // namespace
