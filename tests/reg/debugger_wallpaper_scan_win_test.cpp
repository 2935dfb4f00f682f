// The debugger, wallpaper, missing open command and browser command checks against the prefix's
// registry, with the shipped database judging: what Scan records and what Delete changes.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "reg/debugger_wallpaper_scan_win.h"
#include "reg/reg_key.h"
#include "report/registry_category.h"
#include "report/scan_objects.h"
#include "tests/support/app_driver_win.h"
#include "tests/support/scan_context_win.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each test seeds real registry values, runs one check directly, then compares three things: the
// entries in objects_, the statuses the sink was given, and the values read back through Read. The
// checks run first with delete_mode off, where the seeded values must stay as they were, and then
// with it on, where flagged values must be removed or replaced. Keys and files live outside the
// process, so the fixtures clean the keys before and after a test, and MadePaths takes back files
// made in system folders. The helpers use the 64-bit registry view, matching the kView64 passed to
// the checks that take a view.
const wchar_t* const kIfeoPath = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
// Test subkeys must start with this prefix, because DeleteIfeoKeys finds what it may delete by it.
const wchar_t* const kIfeoPrefix = L"oxtest-";
const wchar_t* const kPlaceholder = L"Your Image File Name Here without a path";
const wchar_t* const kDesktopPath = L"Control Panel\\Desktop";
const wchar_t* const kTestRoot = L"Software\\OstrivexTests";
const wchar_t* const kCommandPath = L"Software\\OstrivexTests\\MissingCommand\\exefile\\shell\\open\\command";
const wchar_t* const kFirefoxOpen = L"Software\\OstrivexTests\\StartMenuInternet\\FIREFOX.EXE\\shell\\open\\command";
const wchar_t* const kFirefoxSafe =
    L"Software\\OstrivexTests\\StartMenuInternet\\FIREFOX.EXE\\shell\\safemode\\command";
const wchar_t* const kOpenCommand = L"\"%1\" %*";

// Gives the exact bytes WriteText stores: two per character plus a two-byte terminator. An empty
// text therefore becomes two zero bytes, not an empty vector, and that difference decides some of
// the comparisons below.
Bytes Utf16(const std::wstring& text) {
  Bytes bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
              reinterpret_cast<const std::uint8_t*>(text.data() + text.size()));
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Creates the key with its missing parents, or opens the one already there, so tests can seed a
// deep path in one call. An empty name writes the key's default value.
void WriteText(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  Bytes data = Utf16(text);
  ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ, data.data(), static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// The value's data, or none when it (or its key) is missing.
std::optional<Bytes> Read(HKEY root, const std::wstring& path, const std::wstring& name) {
  // Asks for the size first and fetches the data second. The raw bytes come back unchanged,
  // terminator included, so they can be compared directly with Utf16.
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD size = 0;
  LONG result = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, &size);
  Bytes data(size, 0);
  // A value that exists with no data skips the fetch and returns an empty vector. That is not the
  // same as none, which means the value or its key is missing.
  if (result == ERROR_SUCCESS && size > 0) result = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, data.data(), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return std::nullopt;
  return data;
}

bool KeyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A missing key or value is passed over silently, so cleanup can call this without knowing whether
// a test got as far as writing it.
void DeleteValue(HKEY root, const std::wstring& path, const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, name.c_str());
  RegCloseKey(key);
}

// The test's own IFEO subkeys (and the placeholder, which the prefix does not have).
void DeleteIfeoKeys() {
  HKEY ifeo = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kIfeoPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &ifeo) != ERROR_SUCCESS) return;
  // Names are collected first and deleted after the loop, because deleting a subkey during the
  // enumeration would shift the indexes and skip some.
  std::vector<std::wstring> ours;
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    // The call overwrites length with the length of the name it found, so the full buffer size has
    // to be set again on each pass.
    DWORD length = 256;
    if (RegEnumKeyExW(ifeo, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::wstring subkey = name;
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test. The placeholder lacks the prefix and has to be named separately.
    if (subkey.rfind(kIfeoPrefix, 0) == 0 || subkey == kPlaceholder) ours.push_back(subkey);
  }
  for (const std::wstring& subkey : ours) SHDeleteKeyW(ifeo, subkey.c_str());
  RegCloseKey(ifeo);
}

// Writes the bytes as they are and replaces any file already at the path. Zero bytes in the text
// are kept, which the bitmap in the wallpaper test needs.
void CreateFileWithText(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create the test file";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// Files and folders a test makes outside its own folders, removed again in reverse order; what
// existed before is never made or removed.
class MadePaths {
 public:
  // Reverse order takes files out before the folder that holds them, since RemoveDirectoryW
  // refuses a folder that is not empty. DeleteFileW fails on a folder, and the second call then
  // handles it.
  ~MadePaths() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      if (!DeleteFileW(it->c_str())) RemoveDirectoryW(it->c_str());
    }
  }
  // CreateDirectoryW fails when the folder already exists, so such a folder is not recorded and
  // the destructor leaves it alone. The parent must exist, because just one level is made.
  void Folder(const std::wstring& path) {
    if (CreateDirectoryW(path.c_str(), nullptr)) made_.push_back(path);
  }
  void File(const std::wstring& path, const std::string& text) {
    // CreateFileWithText would overwrite an existing file, so this test has to come first.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    CreateFileWithText(path, text);
    made_.push_back(path);
  }
  // Takes back one path before the object ends, and ignores a path it did not make. Erasing the
  // record lets the same path be made and recorded again later. Callers must remove a file before
  // its folder.
  void Remove(const std::wstring& path) {
    auto it = std::find(made_.begin(), made_.end(), path);
    if (it == made_.end()) return;
    if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
    made_.erase(it);
  }

 private:
  std::vector<std::wstring> made_;
};

// The UTF-16 text of a .reg backup, without its byte-order mark.
std::wstring ReadRegFile(const std::wstring& path) {
  // A file that cannot be opened gives an empty text, so the searches for expected content in it
  // fail.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::wstring text(GetFileSize(file, nullptr) / 2, L'\0');
  DWORD read = 0;
  ReadFile(file, text.data(), static_cast<DWORD>(text.size() * 2), &read, nullptr);
  CloseHandle(file);
  if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
  return text;
}

// The status put into a shown row, kept beside the status lines with a mark of its own.
void RecordLastRowStatus(void* target, SinkList list, const std::wstring& text) {
  // The sink calls this through a plain function pointer, so the rows arrive as an untyped target.
  // The four-character mark is what RowStatuses looks for and strips; statuses for other lists are
  // dropped.
  if (list == SinkList::kRegistry) static_cast<ShownRows*>(target)->statuses.push_back(L"row:" + text);
}

// Shared base for the checks: it owns the scan context, the results and the quarantine folder, and
// swaps in RecordLastRowStatus so tests can see what a shown row was told. CleanUp runs at both
// ends, so keys left by an aborted run do not reach the next test.
class DebuggerWallpaperChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    test_.system.quarantine_folder = FreshFolder(L"debugger-wallpaper-quarantine");
    ASSERT_TRUE(OpenTestDatabase(test_));
    scan_.sink.set_last_row_status = &RecordLastRowStatus;
    CleanUp();
  }
  void TearDown() override { CleanUp(); }
  void CleanUp() {
    DeleteIfeoKeys();
    // The test root is cleared in both hives because the missing command test writes under the
    // current user and the browser test under the local machine.
    SHDeleteKeyW(HKEY_CURRENT_USER, kTestRoot);
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, kTestRoot);
  }

  // The status texts the sink put into the last registry row.
  std::vector<std::wstring> RowStatuses() const {
    std::vector<std::wstring> rows;
    for (const std::wstring& text : test_.shown.statuses) {
      if (text.rfind(L"row:", 0) == 0) rows.push_back(text.substr(4));
    }
    return rows;
  }
  // Turns the fixture from a Scan pass to a Delete pass and drops the earlier results, so that
  // later counts belong to the new pass alone. It leaves selection_backup as it is, and the
  // wallpaper test depends on that to carry its checked and unchecked rows over.
  void StartDelete() {
    objects_.registry_entries.clear();
    objects_.quarantine_files.clear();
    test_.shown = ShownRows{};
    scan_.delete_mode = true;
  }
  std::size_t RegFiles() const { return CountFiles(test_.system.quarantine_folder, L"*.reg"); }

  // Members are initialised in the order they are declared, so test_ has to stay above the two
  // references into it.
  TestScan test_;
  ScanContext& scan_ = test_.scan;
  ScanObjects& objects_ = test_.objects;
};

// One IFEO subkey and its debugger, and whether the scan flags it.
struct IfeoCase {
  const wchar_t* subkey;
  // Spelled as it is written to the registry. One case uses "DEBUGGER", which must still be
  // recognised and must be reported in that same spelling.
  const wchar_t* value_name;
  std::wstring command;
  bool flagged;
};

// Runs the same eight values through Scan and then Delete. A known program name is not enough:
// procexp.exe is kept in its own folder and flagged in another. An empty debugger is flagged too.
TEST_F(DebuggerWallpaperChecks, IfeoKeepsKnownDebuggersInTheirFoldersAndRemovesEveryOtherDebugger) {
  MadePaths made;
  // The white list names the folders literally; a 32-bit build's own Program Files folder is the
  // "(x86)" one, which the rows do not name.
  const std::wstring program_files = L"C:\\Program Files";
  const std::wstring system = test_.system.folders[kFolderSystem];
  // The folders have to exist before the files below can be created in them.
  for (const wchar_t* folder : {L"\\Sysinternals", L"\\Process Hacker 2", L"\\OstrivexTestVendor",
                                L"\\OstrivexTestElsewhere"}) {
    made.Folder(program_files + folder);
  }
  made.File(program_files + L"\\Sysinternals\\procexp.exe", "MZ");
  made.File(program_files + L"\\Process Hacker 2\\ProcessHacker.exe", "MZ");
  made.File(program_files + L"\\OstrivexTestVendor\\tool.exe", "MZ");
  made.File(program_files + L"\\OstrivexTestElsewhere\\procexp.exe", "MZ");
  made.File(system + L"\\vsjitdebugger.exe", "MZ");

  const std::vector<IfeoCase> cases = {
      {L"oxtest-procexp.exe", L"Debugger", L"\"" + program_files + L"\\Sysinternals\\procexp.exe\"", false},
      {L"oxtest-hacker.exe", L"Debugger", program_files + L"\\Process Hacker 2\\ProcessHacker.exe", false},
      {L"oxtest-vs.exe", L"Debugger", L"vsjitdebugger.exe", false},  // found in the system folder
      {L"oxtest-unknown.exe", L"DEBUGGER", L"\"" + program_files + L"\\OstrivexTestVendor\\tool.exe\" -x", true},
      {L"oxtest-misplaced.exe", L"Debugger", program_files + L"\\OstrivexTestElsewhere\\procexp.exe", true},
      {L"oxtest-empty.exe", L"Debugger", L"", true},
      {L"oxtest-flags.exe", L"GlobalFlag", L"0x02000000", false},  // no debugger at all
      {kPlaceholder, L"Debugger", L"", false},                       // never examined
  };
  for (const IfeoCase& c : cases) WriteText(HKEY_LOCAL_MACHINE, std::wstring(kIfeoPath) + L"\\" + c.subkey, c.value_name, c.command);

  // Maps each of the test's subkeys to its entry, leaving out entries for other subkeys. The key
  // is the part after the last backslash, so a path ending in "\oxtest-vs.exe" gives
  // "oxtest-vs.exe". The pointers lead into registry_entries and end when that vector is cleared,
  // which is why a new map is built after the second pass.
  auto ours = [&] {
    std::map<std::wstring, const RegistryEntry*> found;
    for (const RegistryEntry& entry : objects_.registry_entries) {
      std::wstring subkey = entry.key_path.substr(entry.key_path.rfind(L'\\') + 1);
      if (subkey.rfind(kIfeoPrefix, 0) == 0 || subkey == kPlaceholder) found[subkey] = &entry;
    }
    return found;
  };

  ScanIfeo(scan_);
  std::map<std::wstring, const RegistryEntry*> scanned = ours();
  for (const IfeoCase& c : cases) {
    SCOPED_TRACE(c.subkey);
    // This must be a fatal check: on a missing name, the lookup below would insert a null pointer
    // and then dereference it.
    ASSERT_EQ(scanned.count(c.subkey), c.flagged ? 1u : 0u);
    if (c.flagged) {
      const RegistryEntry& entry = *scanned[c.subkey];
      EXPECT_EQ(entry.status, L"FOUND");
      EXPECT_EQ(entry.tag, L"IFEO");
      EXPECT_EQ(entry.category, kCategoryIfeo);
      EXPECT_EQ(entry.root_name, L"HKLM");
      EXPECT_EQ(entry.value_name, c.value_name);
      EXPECT_EQ(entry.value_text, c.command);
    }
    // Checked for flagged and unflagged values alike, so the Delete pass is known to start from
    // the seeded data.
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, std::wstring(kIfeoPath) + L"\\" + c.subkey, c.value_name), Utf16(c.command))
        << "Scan changes nothing";
  }
  EXPECT_EQ(RegFiles(), 0u) << "Scan writes no backup";
  EXPECT_TRUE(objects_.quarantine_files.empty()) << "a debugger's file is never queued";

  StartDelete();
  ScanIfeo(scan_);
  std::map<std::wstring, const RegistryEntry*> deleted = ours();
  // Counts the flagged cases, here unknown, misplaced and empty. With no backup left by Scan,
  // three .reg files are expected at the end.
  std::size_t removed = 0;
  for (const IfeoCase& c : cases) {
    SCOPED_TRACE(c.subkey);
    ASSERT_EQ(deleted.count(c.subkey), c.flagged ? 1u : 0u);
    std::optional<Bytes> after = Read(HKEY_LOCAL_MACHINE, std::wstring(kIfeoPath) + L"\\" + c.subkey, c.value_name);
    if (c.flagged) {
      ++removed;
      EXPECT_EQ(deleted[c.subkey]->status, L"DELETED");
      EXPECT_FALSE(after) << "removed";
    } else {
      EXPECT_EQ(after, Utf16(c.command)) << "kept";
    }
  }
  EXPECT_EQ(RegFiles(), removed) << "one backup per removed debugger";
  // The expected file name joins the subkey, the value name in its registry spelling and a 0.
  std::wstring backup = ReadRegFile(test_.system.quarantine_folder + L"\\oxtest-unknown.exe_DEBUGGER0.reg");
  // The closing bracket is part of the search, so the backup's section must end at this subkey and
  // not at its parent.
  EXPECT_NE(backup.find(L"\\Image File Execution Options\\oxtest-unknown.exe]"), std::wstring::npos);
  EXPECT_NE(backup.find(L"\"DEBUGGER\"=\""), std::wstring::npos) << backup.c_str();
}

// The wallpaper values before a check, and what Scan reports.
struct WallpaperCase {
  const char* what;
  std::wstring wallpaper;
  // None means WallpaperOld does not exist; an empty string means it exists and holds just a
  // terminator. Neither is a finding.
  std::optional<std::wstring> old;
  bool flagged;
};

// These tests change the current user's own desktop setting, which CleanUp does not cover. The
// original wallpaper bytes are therefore saved before a case is seeded and put back in TearDown.
class WallpaperCheck : public DebuggerWallpaperChecks {
 protected:
  void SetUp() override {
    DebuggerWallpaperChecks::SetUp();
    original_ = Read(HKEY_CURRENT_USER, kDesktopPath, L"Wallpaper");
    had_old_ = Read(HKEY_CURRENT_USER, kDesktopPath, L"WallpaperOld").has_value();
    // The tests need to start without this value, because TearDown deletes WallpaperOld and does
    // not restore an earlier one.
    ASSERT_FALSE(had_old_) << "the prefix names no previous wallpaper";
  }
  void TearDown() override {
    DeleteValue(HKEY_CURRENT_USER, kDesktopPath, L"WallpaperOld");
    // The desktop itself shows the prefix's own wallpaper again, not only its registry value.
    std::wstring text;
    if (original_ && original_->size() >= 2) {
      text.assign(reinterpret_cast<const wchar_t*>(original_->data()), original_->size() / 2);
      // Cuts the text at its first zero, since the stored bytes normally include a terminator. For
      // "a.bmp", 12 bytes give 6 characters, and 5 remain.
      text.resize(wcslen(text.c_str()));
    }
    SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, text.data(), SPIF_UPDATEINIFILE);
    // The saved bytes are written after the system call because that call updates the Wallpaper
    // value itself. If there was no value at the start, the one it may have left is deleted
    // instead.
    if (original_) {
      HKEY key = nullptr;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, kDesktopPath, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegSetValueExW(key, L"Wallpaper", 0, REG_SZ, original_->data(), static_cast<DWORD>(original_->size()));
        RegCloseKey(key);
      }
    } else {
      DeleteValue(HKEY_CURRENT_USER, kDesktopPath, L"Wallpaper");
    }
    DebuggerWallpaperChecks::TearDown();
  }
  // Sets both values for a case. WallpaperOld is deleted when the case has none, or the one from
  // the case before would still be there.
  void Seed(const WallpaperCase& c) {
    WriteText(HKEY_CURRENT_USER, kDesktopPath, L"Wallpaper", c.wallpaper);
    if (c.old) WriteText(HKEY_CURRENT_USER, kDesktopPath, L"WallpaperOld", *c.old);
    else DeleteValue(HKEY_CURRENT_USER, kDesktopPath, L"WallpaperOld");
  }

  std::optional<Bytes> original_;
  bool had_old_ = false;
};

// A finding needs a previous wallpaper that is not empty and differs from the current one by more
// than letter case.
TEST_F(WallpaperCheck, OnlyAPreviousWallpaperOtherThanTheCurrentOneIsAFinding) {
  const std::wstring fake = L"C:\\ox-tests\\alert.bmp";
  const std::vector<WallpaperCase> cases = {
      {"no previous wallpaper", fake, std::nullopt, false},
      {"an empty previous wallpaper", fake, L"", false},
      {"the same picture in other letter case", L"C:\\Pictures\\Own.bmp", L"c:\\pictures\\OWN.BMP", false},
      {"another picture", fake, L"C:\\Pictures\\Own.bmp", true},
  };
  for (const WallpaperCase& c : cases) {
    SCOPED_TRACE(c.what);
    Seed(c);
    // Without this the entries of earlier cases could add up and spoil the count below.
    objects_.registry_entries.clear();
    CheckWallpaper(scan_);
    ASSERT_EQ(objects_.registry_entries.size(), c.flagged ? 1u : 0u);
    if (c.flagged) {
      const RegistryEntry& entry = objects_.registry_entries[0];
      EXPECT_EQ(entry.status, L"FOUND");
      EXPECT_EQ(entry.tag, L"WALLP");
      EXPECT_EQ(entry.category, kCategoryWallpaper);
      EXPECT_EQ(entry.value_name, L"Wallpaper");
      // The entry reports the current picture, not the previous one that Delete would restore.
      EXPECT_EQ(entry.value_text, c.wallpaper);
    }
    EXPECT_EQ(Read(HKEY_CURRENT_USER, kDesktopPath, L"Wallpaper"), Utf16(c.wallpaper)) << "Scan changes nothing";
  }
  EXPECT_EQ(RegFiles(), 0u);
}

// One Scan finds the row, then two Delete passes run on it, first unchecked and then checked. The
// unchecked pass must leave the value in place and write no backup, so the second pass starts from
// the same registry state.
TEST_F(WallpaperCheck, DeleteLeavesAnUncheckedRowAndBacksUpBeforeRestoringACheckedOne) {
  std::wstring folder = FreshFolder(L"wallpaper-pictures");
  std::wstring own = folder + L"\\own.bmp";
  // A 1x1 24-bit bitmap, so that the system can load the picture it is asked to show.
  const unsigned char bitmap[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                  1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0,
                                  0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
  // The length is passed explicitly because the bitmap holds zero bytes; built from the pointer
  // alone, the string would stop after three characters.
  CreateFileWithText(own, std::string(reinterpret_cast<const char*>(bitmap), sizeof bitmap));
  const std::wstring fake = L"C:\\ox-tests\\alert.bmp";
  Seed({"", fake, own, true});

  CheckWallpaper(scan_);
  ASSERT_EQ(objects_.registry_entries.size(), 1u);
  // The copied rows stand for the user's choices. The Delete pass looks here to learn whether a
  // finding it makes again is selected.
  objects_.selection_backup = objects_.registry_entries;
  objects_.selection_backup[0].selected = false;
  StartDelete();
  CheckWallpaper(scan_);
  ASSERT_EQ(objects_.registry_entries.size(), 1u);
  EXPECT_EQ(objects_.registry_entries[0].status, L"NOT SELECTED");
  EXPECT_EQ(Read(HKEY_CURRENT_USER, kDesktopPath, L"Wallpaper"), Utf16(fake)) << "an unchecked row is kept";
  EXPECT_EQ(RegFiles(), 0u);

  // The same stored row is now checked. StartDelete clears the entries but not this list, so no
  // new Scan is needed.
  objects_.selection_backup[0].selected = true;
  StartDelete();
  CheckWallpaper(scan_);
  ASSERT_EQ(objects_.registry_entries.size(), 1u);
  const RegistryEntry& entry = objects_.registry_entries[0];
  std::wstring backup = ReadRegFile(test_.system.quarantine_folder + L"\\Desktop_Wallpaper0.reg");
  EXPECT_EQ(backup.rfind(L"Windows Registry Editor Version 5.00\r\n", 0), 0u);
  EXPECT_NE(backup.find(L"[HKEY_CURRENT_USER\\Control Panel\\Desktop]"), std::wstring::npos);
  // A .reg file doubles each backslash inside a quoted value, and the C++ literal doubles them
  // once more, hence four for one in the path.
  EXPECT_NE(backup.find(L"\"Wallpaper\"=\"C:\\\\ox-tests\\\\alert.bmp\""), std::wstring::npos) << backup.c_str();
  // The value that supplies the replacement has to be in the same backup as the value it replaces.
  EXPECT_NE(backup.find(L"\"WallpaperOld\"=\""), std::wstring::npos) << backup.c_str();
  std::optional<Bytes> now = Read(HKEY_CURRENT_USER, kDesktopPath, L"Wallpaper");
  // Whether the system accepts the picture is its own affair; the status must say what happened.
  if (entry.status == L"ERROR") {
    // When the change is refused, the old value must still be there; an error status with a
    // changed wallpaper would fail.
    EXPECT_EQ(now, Utf16(fake));
  } else {
    EXPECT_EQ(entry.status, L"REPLACED (" + own + L")");
    ASSERT_TRUE(now);
    std::wstring shown(reinterpret_cast<const wchar_t*>(now->data()), now->size() / 2);
    shown.resize(wcslen(shown.c_str()));
    // The stored path is checked only for no longer being the alert picture, not for being equal
    // to own.
    EXPECT_NE(shown, fake) << "the alert picture is no longer the wallpaper";
  }
}

// The open command before the check, and what Scan and Delete make of it.
struct MissingCase {
  const char* what;
  bool key_exists;
  // None leaves the default value unwritten, while an empty string writes one that exists. Only
  // the first counts as missing.
  std::optional<std::wstring> value;
  const wchar_t* tag;  // null: not a finding
};

// Scan is not purely passive here: it creates the missing key but writes no value into it. Delete
// writes the open command as well. An existing default value, even an empty one, is left alone in
// both modes.
TEST_F(DebuggerWallpaperChecks, AMissingOpenCommandIsCreatedAndReportedInScanAndWrittenInDelete) {
  const std::vector<MissingCase> cases = {
      {"missing key", false, std::nullopt, L"MISSKEY"},
      {"missing value", true, std::nullopt, L"MISSVAL"},
      {"other data is not this check's concern", true, std::wstring(L"C:\\x\\spawn.exe \"%1\""), nullptr},
      {"an empty value exists", true, std::wstring(), nullptr},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool delete_mode : {false, true}) {
      SCOPED_TRACE(delete_mode ? "Delete" : "Scan");
      // Each mode starts from nothing. Without this, the key that Scan creates would turn the
      // "missing key" case into "missing value" by the time Delete runs.
      SHDeleteKeyW(HKEY_CURRENT_USER, kTestRoot);
      // Writing an unrelated value creates the key while its default value stays missing.
      if (c.key_exists) WriteText(HKEY_CURRENT_USER, kCommandPath, L"Other", L"x");
      if (c.value) WriteText(HKEY_CURRENT_USER, kCommandPath, L"", *c.value);
      objects_.registry_entries.clear();
      test_.shown = ShownRows{};
      scan_.delete_mode = delete_mode;

      CheckMissingValue(HKEY_CURRENT_USER, kCommandPath, kView64, L"", kOpenCommand, scan_);

      EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kCommandPath)) << "the key is there afterwards, in Scan too";
      std::optional<Bytes> after = Read(HKEY_CURRENT_USER, kCommandPath, L"");
      if (c.tag == nullptr) {
        EXPECT_TRUE(objects_.registry_entries.empty());
        EXPECT_EQ(after, Utf16(*c.value));
        continue;
      }
      ASSERT_EQ(objects_.registry_entries.size(), 1u);
      const RegistryEntry& entry = objects_.registry_entries[0];
      EXPECT_EQ(entry.tag, c.tag);
      EXPECT_EQ(entry.root_name, L"HKCU");
      EXPECT_EQ(entry.key_path, kCommandPath);
      // The category follows the state before the check, since the key exists afterwards in either
      // case.
      EXPECT_EQ(entry.category, c.key_exists ? kCategoryMissingValue : kCategoryMissingKey);
      EXPECT_EQ(entry.value_type, static_cast<std::uint32_t>(REG_SZ));
      // Exactly one row is shown, in the plain registry list.
      EXPECT_EQ(test_.shown.registry_lists, std::vector<RegistryListChoice>{RegistryListChoice::kRegistry});
      if (delete_mode) {
        EXPECT_EQ(entry.status, std::wstring(L"REPLACED (") + kOpenCommand + L")");
        EXPECT_EQ(after, Utf16(kOpenCommand));
      } else {
        EXPECT_EQ(entry.status, L"MISSING");
        EXPECT_EQ(RowStatuses(), std::vector<std::wstring>{L"MISSING"}) << "the shown row reads MISSING too";
        EXPECT_FALSE(after) << "Scan writes no value";
      }
    }
  }
}

// A browser's start-menu command, whether its program is installed where the check looks, and the
// outcome: no finding, the rebuilt command, or an empty command with "FOLDER NOT FOUND".
struct BrowserCase {
  const char* what;
  const wchar_t* key_path;
  std::wstring command;
  // Controls whether the test puts firefox.exe into the Program Files folder before the case runs.
  bool installed;
  bool flagged;
  // Read only when flagged is true, so none in the case that is not flagged says nothing about a
  // folder.
  std::optional<std::wstring> rebuilt;  // none: the folder is not found
};

// The rebuilt command is the quoted path of the installed program, with " -safe-mode" kept for the
// safe-mode key. A command is also replaced when its program exists but lies in the application
// data folder, and that program is queued for quarantine.
TEST_F(DebuggerWallpaperChecks, ABrokenBrowserCommandIsRebuiltFromTheInstalledProgram) {
  MadePaths made;
  const std::wstring program_files = test_.system.folders[kFolderProgramFiles];
  const std::wstring install = program_files + L"\\Mozilla Firefox";
  const std::wstring firefox = install + L"\\firefox.exe";
  // With an existing install, MadePaths would neither create nor remove it, and the "no install"
  // case could not be set up.
  ASSERT_EQ(GetFileAttributesW(install.c_str()), INVALID_FILE_ATTRIBUTES) << "the prefix has no Firefox of its own";
  const std::wstring install_x86 = test_.system.folders[kFolderProgramFilesX86] + L"\\Mozilla Firefox";
  ASSERT_EQ(GetFileAttributesW(install_x86.c_str()), INVALID_FILE_ATTRIBUTES) << "nor a 32-bit one";
  std::wstring drop = test_.system.folders[kFolderAppData] + L"\\OstrivexTestDrop";
  made.Folder(drop);
  made.File(drop + L"\\firefox.exe", "MZ");
  const std::wstring quoted = L"\"" + firefox + L"\"";
  // Names a folder the test does not create, so the command points at a program that is not there.
  const std::wstring broken = L"\"" + program_files + L"\\Old Firefox\\firefox.exe\"";

  const std::vector<BrowserCase> cases = {
      {"broken safe-mode command, no install", kFirefoxSafe, broken + L" -safe-mode", false, true, std::nullopt},
      {"the installed program itself", kFirefoxOpen, quoted, true, false, std::nullopt},
      {"broken safe-mode command", kFirefoxSafe, broken + L" -safe-mode", true, true, quoted + L" -safe-mode"},
      {"broken open command", kFirefoxOpen, broken, true, true, quoted},
      {"empty open command", kFirefoxOpen, L"", true, true, quoted},
      {"a program in the user's application data", kFirefoxOpen, L"\"" + drop + L"\\firefox.exe\"", true, true,
       quoted},
  };
  for (const BrowserCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Both branches can be repeated from case to case: making a path that exists and removing one
    // that was not made do nothing. The file goes before its folder, which must be empty to be
    // removed.
    if (c.installed) {
      made.Folder(install);
      made.File(firefox, "MZ");
    } else {
      made.Remove(firefox);
      made.Remove(install);
    }
    for (bool delete_mode : {false, true}) {
      SCOPED_TRACE(delete_mode ? "Delete" : "Scan");
      // Delete rewrites the command, so each mode has to start again from the seeded one.
      SHDeleteKeyW(HKEY_LOCAL_MACHINE, kTestRoot);
      WriteText(HKEY_LOCAL_MACHINE, c.key_path, L"", c.command);
      objects_.registry_entries.clear();
      objects_.quarantine_files.clear();
      test_.shown = ShownRows{};
      scan_.delete_mode = delete_mode;

      CheckBrowserCommand(HKEY_LOCAL_MACHINE, c.key_path, kView64, L"firefox.exe", L"firefox", scan_);

      std::optional<Bytes> after = Read(HKEY_LOCAL_MACHINE, c.key_path, L"");
      if (!c.flagged) {
        EXPECT_TRUE(objects_.registry_entries.empty());
        EXPECT_EQ(after, Utf16(c.command));
        continue;
      }
      ASSERT_EQ(objects_.registry_entries.size(), 1u);
      const RegistryEntry& entry = objects_.registry_entries[0];
      EXPECT_EQ(entry.tag, L"FILEASSO");
      EXPECT_EQ(entry.category, kCategoryFileAssociation);
      EXPECT_EQ(entry.value_text, c.command);
      if (!c.rebuilt) {
        EXPECT_EQ(entry.status, L"FOLDER NOT FOUND");
        EXPECT_EQ(RowStatuses(), std::vector<std::wstring>{L"FOLDER NOT FOUND"});
        // The emptied value has no bytes at all, not even a terminator, so it is compared with an
        // empty vector and not with Utf16 of an empty text. Scan reports the same status but keeps
        // the command.
        EXPECT_EQ(after, delete_mode ? std::optional<Bytes>(Bytes{}) : Utf16(c.command))
            << "Delete empties a command it cannot rebuild";
      } else if (delete_mode) {
        EXPECT_EQ(entry.status, L"REPLACED (" + *c.rebuilt + L")");
        EXPECT_EQ(after, Utf16(*c.rebuilt));
      } else {
        EXPECT_EQ(entry.status, L"FOUND");
        EXPECT_EQ(after, Utf16(c.command));
      }
      // The queue is checked in both modes, so the program in the drop folder must already be
      // queued by Scan. Broken commands that name other paths must not queue it.
      bool queued = std::any_of(objects_.quarantine_files.begin(), objects_.quarantine_files.end(),
                                [&](const FileRecord& file) { return file.path == drop + L"\\firefox.exe"; });
      EXPECT_EQ(queued, c.command.find(drop) != std::wstring::npos) << "only the flagged program is queued";
    }
  }
}

}  // namespace
