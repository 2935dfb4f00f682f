// The built-in check table against the prefix's registry: for a sample of rows of every routine and
// group, bad data is recorded by a Scan with the row's tag and category and left alone, repaired
// by a Delete after a .reg backup, and good data records nothing. Every value the table can reach
// is saved first and put back afterwards, so the prefix stays as clean as it was.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/text.h"
#include "reg/builtin_checks.h"
#include "reg/builtin_checks_win.h"
#include "report/scan_objects.h"
#include "tests/support/app_driver_win.h"
#include "tests/support/scan_context_win.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each case writes bad data to a real registry value, runs the check group in Scan, then in
// Delete, then once more on sound data, and compares records, value and backups. Since these are
// the system's own keys, the fixture saves the values in a RegistrySnapshot before the first write
// and restores them after each case and in TearDown. RowCases holds the seeds and expectations,
// and RunGroup empties the lists so that each pass is judged by its own records.
constexpr std::uint32_t k64 = KEY_WOW64_64KEY;
constexpr std::uint32_t k32 = KEY_WOW64_32KEY;

// Puts the lowest byte first, as REG_DWORD is stored: 0x3FFFFFF becomes FF FF FF 03.
Bytes Dword(std::uint32_t number) {
  return {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
          static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
}

// Writes each character low byte first and ends with a two-byte NUL, so an empty text gives {0,
// 0}. The AppInit_DLLs case relies on this being different from Bytes{}, the value of zero length.
Bytes Utf16(const std::wstring& text) {
  Bytes bytes;
  for (wchar_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// The type is kept with the bytes because Restore has to write a REG_EXPAND_SZ back as one, not as
// plain text.
struct StoredValue {
  DWORD type = REG_NONE;
  Bytes data;
};

// Gives none when the key or the value is missing, and a StoredValue with empty data when the
// value exists with zero length.
std::optional<StoredValue> Read(HKEY root, const std::wstring& path, std::uint32_t view, const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return std::nullopt;
  StoredValue value;
  DWORD size = 0;
  // Asks for type and size only. An empty value is finished after this call, with its type already
  // known.
  LONG result = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size);
  value.data.resize(size);
  if (result == ERROR_SUCCESS && size > 0) {
    result = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.data.data(), &size);
  }
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return std::nullopt;
  return value;
}

// Drops the type, so the tests compare the bytes alone.
std::optional<Bytes> ReadData(HKEY root, const std::wstring& path, std::uint32_t view, const std::wstring& name) {
  std::optional<StoredValue> value = Read(root, path, view, name);
  if (!value) return std::nullopt;
  return value->data;
}

// Creates missing keys on the way, which is why Save has to note beforehand where the existing
// path ends. The result is returned so that a test can assert on it while Restore goes on to the
// next value.
bool Write(HKEY root, const std::wstring& path, std::uint32_t view, const std::wstring& name, DWORD type,
           const Bytes& data) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  LONG result = RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

// A missing key or value is accepted silently; the wanted state is reached already.
void DeleteValue(HKEY root, const std::wstring& path, std::uint32_t view, const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE | view, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, name.c_str());
  RegCloseKey(key);
}

// Any failure to open counts as missing, not only a key that does not exist.
bool KeyExists(HKEY root, const std::wstring& path, std::uint32_t view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Lists the loaded user keys at the moment of the call, .Default and the SIDs among them.
std::vector<std::wstring> UserKeys() {
  std::vector<std::wstring> users;
  wchar_t user[256];
  for (DWORD index = 0;; ++index) {
    // Reset on each round, since the call replaces it with the length of the returned name.
    DWORD length = 256;
    if (RegEnumKeyExW(HKEY_USERS, index, user, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    users.emplace_back(user);
  }
  return users;
}

// One value a check may change, what it held, and the first key of its path that did not exist
// (made by a seed, so removed again).
struct SavedValue {
  HKEY root;
  std::uint32_t view;
  std::wstring path;
  std::wstring name;
  // None means that the value did not exist, and Restore then deletes it instead of writing it.
  std::optional<StoredValue> before;
  // Empty when the whole path existed.
  std::wstring first_missing_key;
};

// Remembers the state of registry values before the tests touch them. Save must run before the
// first write to a value; Restore may run any number of times, since it does not use up what was
// saved.
class RegistrySnapshot {
 public:
  // Stores a value once, under its root, view, path and name. The test cases repeat many values of
  // the table, so duplicates are usual.
  void Save(HKEY root, std::uint32_t view, const std::wstring& path, const std::wstring& name) {
    for (const SavedValue& saved : saved_) {
      // Registry names ignore letter case, so SOFTWARE and Software in two rows must count as the
      // same path.
      if (saved.root == root && saved.view == view && equal_ignoring_case(saved.path, path) &&
          equal_ignoring_case(saved.name, name)) {
        // The first saved state wins. Saving again after a write would take the seeded data for
        // the original.
        return;
      }
    }
    SavedValue saved{root, view, path, name, Read(root, path, view, name), std::wstring()};
    // Tests the path from its front: for A\B\C it tries A, then A\B, then A\B\C. When no further
    // backslash is found, substr takes the whole path and the loop ends after that round.
    for (std::size_t at = 0; at != std::wstring::npos;) {
      at = path.find(L'\\', at + 1);
      std::wstring prefix = path.substr(0, at);
      if (!KeyExists(root, prefix, view)) {
        // The outermost missing key is enough, since deleting it removes everything created below
        // it.
        saved.first_missing_key = prefix;
        break;
      }
    }
    saved_.push_back(saved);
  }

  // Every value the table's value rows name, under every user for the rows that visit them all.
  void SaveTable() {
    for (const BuiltinRow& row : BuiltinCheckRows()) {
      switch (row.routine) {
        case BuiltinRoutine::kValueAbsent:
        case BuiltinRoutine::kDwordValue:
        case BuiltinRoutine::kStringValue:
        case BuiltinRoutine::kPathValue:
        case BuiltinRoutine::kAcceptedValue:
          Save(RootOf(row.root), row.view, row.key_path, row.value_name);
          break;
        case BuiltinRoutine::kStringValueAllUsers:
          // One row stands for a value under each loaded user, so each of them is saved separately
          // with the user's key in front.
          for (const std::wstring& user : UserKeys()) Save(HKEY_USERS, row.view, user + L"\\" + row.key_path, row.value_name);
          break;
        // The remaining routines are not saved here. A test that seeds a value of such a row has
        // to save it itself.
        default:
          break;
      }
    }
  }

  // Puts back the values first and removes created keys afterwards. It is called after each case
  // and again in TearDown, so it must also work when there is nothing left to undo.
  void Restore() const {
    // Goes backwards, so where two entries reach the same stored value through different roots,
    // the one saved first is written last.
    for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved) {
      if (saved->before) {
        // May recreate a key that a check removed, because Write creates the path.
        Write(saved->root, saved->path, saved->view, saved->name, saved->before->type, saved->before->data);
      } else {
        DeleteValue(saved->root, saved->path, saved->view, saved->name);
      }
    }
    // Several values can name the same missing key. The later attempts find it gone already, and
    // their results are ignored.
    for (const SavedValue& saved : saved_) {
      if (saved.first_missing_key.empty()) continue;
      std::size_t cut = saved.first_missing_key.rfind(L'\\');
      // Splits the key into parent and leaf: SOFTWARE\X\Y gives SOFTWARE\X and Y. Without a
      // backslash the parent is the empty path, which opens the root itself.
      std::wstring parent_path = cut == std::wstring::npos ? L"" : saved.first_missing_key.substr(0, cut);
      std::wstring leaf = cut == std::wstring::npos ? saved.first_missing_key : saved.first_missing_key.substr(cut + 1);
      HKEY parent = nullptr;
      // The parent is opened in the saved view because SHDeleteKeyW has no parameter for it and
      // would otherwise work in the default one.
      if (RegOpenKeyExW(saved.root, parent_path.c_str(), 0, KEY_ALL_ACCESS | saved.view, &parent) != ERROR_SUCCESS) {
        continue;
      }
      SHDeleteKeyW(parent, leaf.c_str());
      RegCloseKey(parent);
    }
  }

  // Translates the table's own root names, which are free of Windows types, into the registry
  // handles.
  static HKEY RootOf(BuiltinRoot root) {
    switch (root) {
      case BuiltinRoot::kCurrentUser: return HKEY_CURRENT_USER;
      case BuiltinRoot::kLocalMachine: return HKEY_LOCAL_MACHINE;
      case BuiltinRoot::kClassesRoot: return HKEY_CLASSES_ROOT;
      case BuiltinRoot::kUsers: return HKEY_USERS;
    }
    return HKEY_LOCAL_MACHINE;
  }

 private:
  std::vector<SavedValue> saved_;
};

// Texts that name files: "@SYS" stands for the system folder, "@DROP" for a folder of the user's
// application data, where a dropped library is suspicious.
struct RowCase {
  const char* what;
  // Runs a whole group and not a single row, so the recorded list of a case must name each row of
  // the group that can see the seeded value.
  void (*group)(ScanContext& scan);
  HKEY root;
  std::uint32_t view;
  std::wstring key;
  const wchar_t* value;
  DWORD type;
  // Must be data that the check flags, for the Delete pass requires at least one record.
  Bytes bad;
  std::optional<Bytes> after_delete;  // none: the value is gone
  std::optional<Bytes> good;          // none: the value's absence is what is sound
  const wchar_t* tag;
  std::uint32_t category;
  // The rows a Scan records: root name, key path (under HKUS: after the user's key), view.
  std::vector<std::tuple<const wchar_t*, std::wstring, std::uint32_t>> recorded;
};

const wchar_t* kPolicySystem = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
const wchar_t* kSecurityCenter = L"SOFTWARE\\Microsoft\\Security Center";
const wchar_t* kAdvanced = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
// Ends in a backslash because RowCases appends the name of the panel.
const wchar_t* kHiddenIcons = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\HideDesktopIcons\\";
const wchar_t* kExeOpen = L"exefile\\shell\\open\\command";
// The same stored key as kExeOpen, reached through the machine's classes. A bad command written
// through HKEY_CLASSES_ROOT is therefore expected in two records.
const wchar_t* kMachineExeOpen = L"Software\\Classes\\exefile\\shell\\open\\command";
const wchar_t* kPezOpen = L"Software\\Classes\\pezfile\\shell\\open\\command";
const wchar_t* kInproc = L"CLSID\\{42aedc87-2188-41fd-b9a3-0c966feabec1}\\InprocServer32";
// Pairs with kInproc in the same way: one seeded server, seen through both roots.
const wchar_t* kMachineInproc = L"SOFTWARE\\Classes\\CLSID\\{42aedc87-2188-41fd-b9a3-0c966feabec1}\\InprocServer32";
const wchar_t* kWbem = L"CLSID\\{4FA18276-912A-11D1-AD9B-00C04FD8FDFF}\\InprocServer32";
const wchar_t* kWmiService = L"SYSTEM\\ControlSet003\\Services\\winmgmt\\Parameters";
const wchar_t* kSafeBoot = L"SYSTEM\\ControlSet002\\Control\\SafeBoot";
const wchar_t* kCommandProcessor = L"SOFTWARE\\Microsoft\\Command Processor";
const wchar_t* kAppInit = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
const wchar_t* kAppCert = L"SYSTEM\\ControlSet001\\Control\\Session Manager\\AppCertDlls";

// Builds the cases at run time, since the good and bad paths depend on the system folder and on
// the user's application data folder. Where a value lies in a key shared by both views, such as
// the machine's policies, one write is expected to give a record for each view.
std::vector<RowCase> RowCases(const std::wstring& system, const std::wstring& drop) {
  // Both the repair and the sound value of the open commands. The case with a trailing blank
  // differs from it by one character and must still be flagged.
  const Bytes open_command = Utf16(L"\"%1\" %*");
  const std::wstring classic = std::wstring(kHiddenIcons) + L"ClassicStartMenu";
  const std::wstring new_panel = std::wstring(kHiddenIcons) + L"NewStartPanel";
  return {
      // Policies: a locking policy goes; the machine's policy key is one key in both views.
      {"DisableTaskMgr of the user", CheckPolicyRows, HKEY_CURRENT_USER, k64, kPolicySystem, L"DisableTaskMgr",
       REG_DWORD, Dword(1), std::nullopt, std::nullopt, L"HJPOL", 10, {{L"HKCU", kPolicySystem, k64}}},
      {"NoDrives of the machine", CheckPolicyRows, HKEY_LOCAL_MACHINE, k64, kPolicySystem, L"NoDrives", REG_DWORD,
       Dword(0x3FFFFFF), std::nullopt, std::nullopt, L"HJPOL", 10,
       {{L"HKLM", kPolicySystem, k64}, {L"HKLM", kPolicySystem, k32}}},
      {"ConsentPromptBehaviorAdmin 0 is set to 2, 5 is sound", CheckPolicyRows, HKEY_LOCAL_MACHINE, k64,
       kPolicySystem, L"ConsentPromptBehaviorAdmin", REG_DWORD, Dword(0), Dword(2), Dword(5), L"HJ", 11,
       {{L"HKLM", kPolicySystem, k64}, {L"HKLM", kPolicySystem, k32}}},
      {"ConsentPromptBehaviorUser through the 32-bit view", CheckPolicyRows, HKEY_LOCAL_MACHINE, k32, kPolicySystem,
       L"ConsentPromptBehaviorUser", REG_DWORD, Dword(0), Dword(1), Dword(3), L"HJ", 11,
       {{L"HKLM", kPolicySystem, k64}, {L"HKLM", kPolicySystem, k32}}},
      // Security settings.
      {"NoChangingWallPaper 1 is set to 0", CheckPolicyRows, HKEY_CURRENT_USER, k64,
       L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\ActiveDesktop", L"NoChangingWallPaper", REG_DWORD,
       Dword(1), Dword(0), Dword(0), L"HJ", 11,
       {{L"HKCU", L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\ActiveDesktop", k64}}},
      {"EnableLUA 0 of the machine", CheckPolicyRows, HKEY_LOCAL_MACHINE, k64, kPolicySystem, L"EnableLUA", REG_DWORD,
       Dword(0), Dword(1), Dword(1), L"HJ", 11, {{L"HKLM", kPolicySystem, k64}, {L"HKLM", kPolicySystem, k32}}},
      {"DisableSR of the machine, 64-bit view only", CheckPolicyRows, HKEY_LOCAL_MACHINE, k64,
       L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore", L"DisableSR", REG_DWORD, Dword(1), Dword(0),
       Dword(0), L"HJ", 11, {{L"HKLM", L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore", k64}}},
      {"AntiVirusDisableNotify in the 32-bit view only", CheckPolicyRows, HKEY_LOCAL_MACHINE, k32, kSecurityCenter,
       L"AntiVirusDisableNotify", REG_DWORD, Dword(1), Dword(0), Dword(0), L"HJ", 11,
       {{L"HKLM", kSecurityCenter, k32}}},
      {"UpdatesDisableNotify of the user", CheckPolicyRows, HKEY_CURRENT_USER, k64, kSecurityCenter,
       L"UpdatesDisableNotify", REG_DWORD, Dword(1), Dword(0), Dword(0), L"HJ", 11,
       {{L"HKCU", kSecurityCenter, k64}}},
      // Start menu and desktop icons.
      {"Start_ShowRun of the user", CheckPolicyRows, HKEY_CURRENT_USER, k64, kAdvanced, L"Start_ShowRun", REG_DWORD,
       Dword(0), Dword(1), Dword(1), L"HJ SMENU", 12, {{L"HKCU", kAdvanced, k64}}},
      {"Start_TrackProgs of the machine", CheckPolicyRows, HKEY_LOCAL_MACHINE, k64, kAdvanced, L"Start_TrackProgs",
       REG_DWORD, Dword(0), Dword(1), Dword(1), L"HJ SMENU", 12, {{L"HKLM", kAdvanced, k64}}},
      {"computer icon hidden for the new start panel", CheckDesktopIconRows, HKEY_CURRENT_USER, k64,
       new_panel, L"{20D04FE0-3AEA-1069-A2D8-08002B30309D}", REG_DWORD, Dword(1), Dword(0), Dword(0),
       L"HJ DESK", 13, {{L"HKCU", new_panel, k64}}},
      {"recycle bin hidden for the classic menu of the machine", CheckDesktopIconRows, HKEY_LOCAL_MACHINE, k64,
       classic, L"{645FF040-5081-101B-9F08-00AA002F954E}", REG_DWORD, Dword(1), Dword(0), Dword(0),
       L"HJ DESK", 13, {{L"HKLM", classic, k64}}},
      // Paths: a dropped file replaced by the system's own.
      {"screen saver", CheckPathRows, HKEY_CURRENT_USER, k64, L"Control Panel\\Desktop", L"SCRNSAVE.EXE", REG_SZ,
       Utf16(drop + L"\\saver.scr"), Utf16(system + L"\\logon.scr"), Utf16(system + L"\\logon.scr"), L"SCREENSV", 15,
       {{L"HKCU", L"Control Panel\\Desktop", k64}}},
      {"COM server of the classes, seen under the machine's classes too", CheckPathRows, HKEY_CLASSES_ROOT, k64,
       kInproc, L"", REG_SZ, Utf16(drop + L"\\evil.dll"), Utf16(system + L"\\shell32.dll"),
       Utf16(system + L"\\shell32.dll"), L"HJ INPROC", 17, {{L"HKCR", kInproc, k64}, {L"HKLM", kMachineInproc, k64}}},
      {"WMI service library", CheckPathRows, HKEY_LOCAL_MACHINE, k64, kWmiService, L"ServiceDll", REG_EXPAND_SZ,
       Utf16(drop + L"\\evil.dll"), Utf16(system + L"\\wbem\\WMIsvc.dll"), Utf16(system + L"\\wbem\\WMIsvc.dll"),
       L"HJ DLL", 33, {{L"HKLM", kWmiService, k64}}},
      // Shell spawning and the .exe association.
      {"exefile open command of the classes", CheckShellSpawnRows, HKEY_CLASSES_ROOT, k64, kExeOpen, L"", REG_SZ,
       Utf16(L"C:\\x\\spawn.exe \"%1\" %*"), open_command, open_command, L"SHELLSPWN", 18,
       {{L"HKLM", kMachineExeOpen, k64}, {L"HKCR", kExeOpen, k64}}},
      {"exefile open command with a trailing blank", CheckShellSpawnRows, HKEY_CLASSES_ROOT, k64, kExeOpen, L"",
       REG_SZ, Utf16(L"\"%1\" %* "), open_command, open_command, L"SHELLSPWN", 18,
       {{L"HKLM", kMachineExeOpen, k64}, {L"HKCR", kExeOpen, k64}}},
      {"pezfile open command of the default user", CheckShellSpawnRows, HKEY_USERS, k64, kPezOpen, L"", REG_SZ,
       Utf16(L"C:\\x\\spawn.exe"), open_command, open_command, L"SHELLSPWN", 18, {{L"HKUS", kPezOpen, k64}}},
      {".exe association", CheckShellSpawnRows, HKEY_CLASSES_ROOT, k64, L".exe", L"", REG_SZ, Utf16(L"evilfile"),
       Utf16(L"exefile"), Utf16(L"exefile"), L"FILEASSO", 19, {{L"HKCR", L".exe", k64}}},
      // The safe-mode shell and the command processor.
      {"safe-mode shell", CheckSafeBootRows, HKEY_LOCAL_MACHINE, k64, kSafeBoot, L"AlternateShell", REG_SZ,
       Utf16(L"C:\\x\\shell.exe"), Utf16(L"cmd.exe"), Utf16(L"cmd.exe"), L"SAFEBOOT", 22,
       {{L"HKLM", kSafeBoot, k64}}},
      {"command processor AutoRun of the machine is emptied", CheckCommandProcessorRows, HKEY_LOCAL_MACHINE, k64,
       kCommandProcessor, L"AutoRun", REG_SZ, Utf16(L"C:\\x\\run.cmd"), Utf16(L""), Utf16(L""), L"HJ", 11,
       {{L"HKLM", kCommandProcessor, k64}}},
      {"command processor AutoRun of the user goes", CheckCommandProcessorRows, HKEY_CURRENT_USER, k64,
       kCommandProcessor, L"AutoRun", REG_SZ, Utf16(L"C:\\x\\run.cmd"), std::nullopt, std::nullopt, L"HJ", 11,
       {{L"HKCU", kCommandProcessor, k64}}},
      // WMI core and libraries loaded into every program.
      {"WMI core server", CheckDllLoadingRows, HKEY_CLASSES_ROOT, k64, kWbem, L"", REG_SZ,
       Utf16(L"C:\\x\\wbemcore.dll"), Utf16(L"%system%\\wbem\\wbemcore.dll"), Utf16(system + L"\\wbem\\wbemcore.dll"),
       L"HJWBEM", 23, {{L"HKCR", kWbem, k64}}},
      {"AppInit_DLLs is emptied", CheckDllLoadingRows, HKEY_LOCAL_MACHINE, k64, kAppInit, L"AppInit_DLLs", REG_SZ,
       Utf16(drop + L"\\evil.dll"), Bytes{}, Utf16(L""), L"APPINIT", 24, {{L"HKLM", kAppInit, k64}}},
      {"AppSecDll is emptied", CheckDllLoadingRows, HKEY_LOCAL_MACHINE, k64, kAppCert, L"AppSecDll", REG_SZ,
       Utf16(drop + L"\\evil.dll"), Bytes{}, std::nullopt, L"APPCERT", 24, {{L"HKLM", kAppCert, k64}}},
  };
}

// Gives one line per record for failure messages, so a set that does not match shows what was
// really found.
std::wstring Describe(const std::vector<RegistryEntry>& entries) {
  std::wstring text;
  for (const RegistryEntry& entry : entries) {
    text += L"\n  " + entry.status + L" " + entry.tag + L" " + entry.root_name + L" [" + entry.user_label + L"] " +
            entry.key_path + L" : " + entry.value_name + L" (0x" + std::to_wstring(entry.view) + L")";
  }
  return text;
}

// Fixture for checks that work on real system keys. Nothing may be written to the registry before
// SetUp has filled the snapshot.
class BuiltinChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    test_.system.quarantine_folder = FreshFolder(L"builtin-quarantine");
    ASSERT_TRUE(OpenTestDatabase(test_));
    // Several cases write to or expect the 32-bit view and would have no meaning on a 32-bit
    // system.
    ASSERT_TRUE(test_.system.is_64bit) << "the test prefix is a 64-bit Windows";
    system_ = test_.system.folders[kFolderSystem];
    drop_ = test_.system.folders[kFolderAppData] + L"\\OstrivexTestDrop";
    CreateDirectoryW(drop_.c_str(), nullptr);
    // The path checks are pointed at these files, so they have to exist. Their 13 bytes of text
    // are not a valid program or library.
    for (const wchar_t* file : {L"\\saver.scr", L"\\evil.dll"}) {
      HANDLE handle = CreateFileW((drop_ + file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(handle, INVALID_HANDLE_VALUE);
      DWORD written = 0;
      WriteFile(handle, "not a program", 13, &written, nullptr);
      CloseHandle(handle);
    }
    // Saves the whole table and not only the sampled rows, because a Delete runs full groups and
    // may change values that no case has seeded.
    snapshot_.SaveTable();
    // Adds what the table alone does not cover, such as paths seeded under .Default. Values that
    // are already saved are skipped.
    for (const RowCase& c : RowCases(system_, drop_)) {
      if (c.root == HKEY_USERS) {
        snapshot_.Save(HKEY_USERS, c.view, std::wstring(L".Default\\") + c.key, c.value);
      } else {
        snapshot_.Save(c.root, c.view, c.key, c.value);
      }
    }
  }
  // Also undoes the changes of a test that a fatal assertion ended before its own Restore.
  void TearDown() override { snapshot_.Restore(); }

  // Records and queued files add up from call to call, so both are emptied first. delete_mode is
  // set each time and cannot leak from the pass before.
  void RunGroup(void (*group)(ScanContext&), bool delete_mode) {
    test_.objects.registry_entries.clear();
    test_.objects.quarantine_files.clear();
    test_.scan.delete_mode = delete_mode;
    group(test_.scan);
  }

  TestScan test_;
  RegistrySnapshot snapshot_;
  std::wstring system_;
  std::wstring drop_;
};

// Takes each case through four steps: seed bad data, Scan, Delete, then Scan again on sound data.
// All have to run against the same value before it is restored.
TEST_F(BuiltinChecks, RowsFlagBadDataRepairItInDeleteAndLeaveGoodDataAlone) {
  for (const RowCase& c : RowCases(system_, drop_)) {
    SCOPED_TRACE(c.what);
    // Under HKEY_USERS the value is seeded for the default user.
    const std::wstring path = c.root == HKEY_USERS ? L".Default\\" + c.key : c.key;
    ASSERT_TRUE(Write(c.root, path, c.view, c.value, c.type, c.bad));

    // The folder is not emptied between cases, so backups are judged by how the count changes and
    // not by a fixed number.
    const std::size_t backups = CountFiles(test_.system.quarantine_folder, L"*.reg");
    RunGroup(c.group, false);
    std::set<std::tuple<std::wstring, std::wstring, std::wstring, std::uint32_t>> recorded, expected;
    for (const RegistryEntry& entry : test_.objects.registry_entries) {
      // Every record of the group enters the set, so an unrelated value that the prefix already
      // holds in a bad state makes the comparison fail as well.
      recorded.insert({entry.root_name, entry.key_path, entry.value_name, entry.view});
      EXPECT_EQ(entry.status, L"FOUND");
      EXPECT_EQ(entry.tag, c.tag);
      EXPECT_EQ(entry.category, c.category);
    }
    for (const auto& [root_name, key, view] : c.recorded) {
      // Records under HKEY_USERS carry the user's key in their path, which the case leaves out.
      std::wstring key_path = std::wstring(root_name) == L"HKUS" ? L".Default\\" + key : key;
      expected.insert({root_name, key_path, c.value, view});
    }
    EXPECT_EQ(recorded, expected) << to_utf8(Describe(test_.objects.registry_entries));
    EXPECT_EQ(ReadData(c.root, path, c.view, c.value), c.bad) << "a Scan changes nothing";
    EXPECT_EQ(CountFiles(test_.system.quarantine_folder, L"*.reg"), backups) << "a Scan writes no backup";

    RunGroup(c.group, true);
    // Read through the same root and view as the seed. None on both sides means that the value was
    // deleted as expected.
    EXPECT_EQ(ReadData(c.root, path, c.view, c.value), c.after_delete);
    // Without this check the loop below would pass with no records at all.
    ASSERT_FALSE(test_.objects.registry_entries.empty());
    for (const RegistryEntry& entry : test_.objects.registry_entries) {
      EXPECT_EQ(entry.status.substr(0, 7), c.after_delete ? L"REPLACE" : L"DELETED") << to_utf8(entry.status);
    }
    // Only an increase is required, since the number of changes depends on how many rows still see
    // the bad value once the first has repaired it.
    EXPECT_GT(CountFiles(test_.system.quarantine_folder, L"*.reg"), backups) << "each change is backed up first";

    // Where the case names a sound value, it is written in place of the repaired one, since the
    // two can differ: ConsentPromptBehaviorAdmin is repaired to 2, but 5 must pass too.
    if (c.good) {
      ASSERT_TRUE(Write(c.root, path, c.view, c.value, c.type, *c.good));
    } else {
      DeleteValue(c.root, path, c.view, c.value);
    }
    RunGroup(c.group, false);
    EXPECT_TRUE(test_.objects.registry_entries.empty()) << to_utf8(Describe(test_.objects.registry_entries));

    // Some cases use the same value, such as the two for the exefile open command, so each has to
    // start from the original state.
    snapshot_.Restore();
  }
}

// Runs the same seeded value with the context claiming first a 32-bit and then a 64-bit system.
// The registry does not change in between, so the flag alone decides whether the record appears.
TEST_F(BuiltinChecks, TheThirtyTwoBitViewIsLookedAtOnlyOnSixtyFourBitWindows) {
  // Written to the 32-bit view only; a record would therefore have to come from a row that looks
  // there.
  ASSERT_TRUE(Write(HKEY_LOCAL_MACHINE, kSecurityCenter, k32, L"FirewallDisableNotify", REG_DWORD, Dword(1)));
  test_.system.is_64bit = false;
  RunGroup(CheckPolicyRows, false);
  EXPECT_TRUE(test_.objects.registry_entries.empty()) << to_utf8(Describe(test_.objects.registry_entries));
  test_.system.is_64bit = true;
  RunGroup(CheckPolicyRows, false);
  // Exactly one record also shows that no row of the 64-bit view picked up the value.
  ASSERT_EQ(test_.objects.registry_entries.size(), 1u) << to_utf8(Describe(test_.objects.registry_entries));
  EXPECT_EQ(test_.objects.registry_entries[0].view, k32);
  EXPECT_EQ(test_.objects.registry_entries[0].value_name, L"FirewallDisableNotify");
}

}  // namespace
