// The program-level hive operations under Wine: opening keys of real hive files, the save seam fed
// with real hive files, the real registry calls where Wine does something, and the root names.
#include <windows.h>

#include "hive/hive_key_win.h"
#include "platform/privileges_win.h"
#include "tests/hive/hive_test_util.h"

namespace {

using namespace hive_test;

// Drives the program-level hive calls on files in a scratch folder: a hive is copied there,
// OpenHiveKey fills a HiveKey from it, the library edits it through that key's hive and node, and
// CloseHiveKey lets it go. The save tests run the other way, from a registry key that TestKey
// makes under this path, through SaveKeyToFile, to a file that is opened again as a hive. FakeSave
// keeps what it saw in static members, so a test has to set its source and result before saving.
const wchar_t* const kTestKey = L"Software\\OstrivexHiveTest";

// Reads the log back from disk, so it shows what has reached the file by then; call it after the
// operation whose lines are wanted.
std::string LogText(const DebugLog& log) {
  const std::vector<std::uint8_t> bytes = ReadBytes(log.path);
  return std::string(bytes.begin(), bytes.end());
}

DebugLog LogIn(const Scratch& scratch) {
  DebugLog log;
  log.enabled = true;
  log.path = (scratch.dir / "debug.log").wstring();
  return log;
}

TEST(HiveRootForFile, FirstMarkInTheFileNameDecides) {
  const struct {
    const wchar_t* file;
    const wchar_t* label;
    HKEY root;
  } cases[] = {
      {L"D:\\windows\\system32\\config\\SYSTEM", L"HKLM\\System", HKEY_LOCAL_MACHINE},
      {L"D:\\windows\\system32\\config\\SOFTWARE", L"HKLM\\Software", HKEY_LOCAL_MACHINE},
      {L"D:\\windows\\system32\\config\\SAM", L"HKLM\\Sam", HKEY_LOCAL_MACHINE},
      {L"D:\\windows\\system32\\config\\SECURITY", L"HKLM\\Security", HKEY_LOCAL_MACHINE},
      {L"D:\\windows\\system32\\config\\DEFAULT", L"HKUS\\.Default", HKEY_USERS},
      {L"D:\\Users\\John\\NTUSER.DAT", L"HKCU", HKEY_CURRENT_USER},
      {L"C:\\temp\\SYSTEM_SOFTWARE.dat", L"HKLM\\System", HKEY_LOCAL_MACHINE},
      // A profile folder named in capitals must not make a user hive a machine hive.
      {L"D:\\Documents and Settings\\SAMUEL\\NTUSER.DAT", L"HKCU", HKEY_CURRENT_USER},
      {L"D:\\WINDOWS\\SYSTEM32\\CONFIG\\SOFTWARE", L"HKLM\\Software", HKEY_LOCAL_MACHINE},
      {L"D:\\windows\\system32\\config\\software", L"unchanged", nullptr},
      {L"C:\\temp\\dump.dat", L"unchanged", nullptr},
  };
  // Both outputs start with values that no match gives, so the last two rows show that a name
  // without a mark leaves them untouched. Lower-case "software" is one of these: the marks are
  // matched by case.
  for (const auto& c : cases) {
    std::wstring label = L"unchanged";
    HKEY root = nullptr;
    HiveRootForFile(c.file, label, root);
    EXPECT_EQ(label, c.label) << fs::path(c.file).string();
    EXPECT_EQ(root, c.root) << fs::path(c.file).string();
  }
}

TEST(OpenHiveKey, ValuesAndSubkeysOfAKey) {
  Scratch scratch;
  const fs::path file = scratch.Copy("yarp-StringValuesHive");
  DebugLog log = LogIn(scratch);
  HiveKey key;
  ASSERT_EQ(OpenHiveKey(key, file.wstring(), "\\KEY", &log), HiveFailure::kNone);
  EXPECT_FALSE(key.closed);
  ASSERT_TRUE(key.hive);
  EXPECT_EQ(key.file_path, file.wstring());
  // trav_path returns the offset of the key's cell, and the node is the nk record after the cell's
  // 4-byte size field, hence + 4. A cell at 0x120 gives node 0x124.
  EXPECT_EQ(key.node, trav_path(*key.hive, 0, "\\key", false) + 4);
  ASSERT_EQ(key.value_count, 4u);
  ASSERT_EQ(key.values.size(), 4u);
  // Ten UTF-16 units with the terminator, 2 bytes each here, so the stored data is 20 bytes long;
  // the log check for DATA [20] below rests on this.
  const std::wstring text = std::wstring(L"test \u0442\u0435\u0441\u0442") + L'\0';
  const struct {
    const wchar_t* name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  } expected[] = {
      {L"", 1, std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         reinterpret_cast<const std::uint8_t*>(text.data() + text.size()))},
      {L"1", 3, Bytes("test")},
      {L"2", 2, std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                          reinterpret_cast<const std::uint8_t*>(text.data() + text.size()))},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(key.values[i].name, expected[i].name) << i;
    EXPECT_EQ(key.values[i].type, expected[i].type) << i;
    EXPECT_EQ(key.values[i].data, expected[i].data) << i;
    EXPECT_EQ(key.values[i].size, expected[i].data.size()) << i;
  }
  EXPECT_EQ(key.subkey_count, 0u);
  const std::string logged = LogText(log);
  EXPECT_NE(logged.find("[HIVE] Open hive : " + file.string()), std::string::npos) << logged;
  EXPECT_NE(logged.find("[HIVE] travPath offset : 0x"), std::string::npos);
  EXPECT_NE(logged.find("[HIVE] Value [3] 1"), std::string::npos);
  EXPECT_NE(logged.find("[HIVE] DATA [4]"), std::string::npos);
  EXPECT_NE(logged.find("[HIVE] DATA [20]"), std::string::npos);

  // Names outside the 8-bit range come back as they are stored.
  HiveKey unicode;
  ASSERT_EQ(OpenHiveKey(unicode, scratch.Copy("yarp-UnicodeHive").wstring(), "\\", &log), HiveFailure::kNone);
  ASSERT_EQ(unicode.subkeys.size(), 1u);
  EXPECT_EQ(unicode.subkeys[0], L"\u041F\u0440\u0438\u0432\u0435\u0442");
  HiveKey latin;
  // The path is in 8-bit characters: byte 0xEB is Latin-1 for U+00EB, which is how the value name
  // comes back in wide form.
  ASSERT_EQ(OpenHiveKey(latin, scratch.Copy("yarp-ExtendedASCIIHive").wstring(), "\\\xEBigenaardig", &log),
            HiveFailure::kNone);
  ASSERT_EQ(latin.values.size(), 1u);
  EXPECT_EQ(latin.values[0].name, L"\u00EBigenaardig");
  CloseHiveKey(unicode);
  CloseHiveKey(latin);
  CloseHiveKey(key);
}

TEST(OpenHiveKey, MissingKeyAndNotAHive) {
  Scratch scratch;
  DebugLog log = LogIn(scratch);
  HiveKey key;
  const fs::path file = scratch.Copy("yarp-StringValuesHive");
  ASSERT_EQ(OpenHiveKey(key, file.wstring(), "\\nothere", &log), HiveFailure::kNone);
  // A missing key is no failure: the hive is loaded and stays open. trav_path gives 0 for it and
  // the usual + 4 makes the node 4. A caller has to tell a missing key by that node, since an
  // existing key can have empty lists too.
  EXPECT_EQ(key.node, 4u);
  EXPECT_TRUE(key.values.empty());
  EXPECT_TRUE(key.subkeys.empty());
  // Node 4 points at no nk record, so edits through it are refused with a nonzero result.
  EXPECT_EQ(del_value(key.node, *key.hive, "1"), 1);
  EXPECT_TRUE(HasMessage(key.hive->messages, "del_value: Key pointer not to 'nk' node!"));
  std::uint32_t code = 0;
  EXPECT_EQ(rdel_keys(*key.hive, "key", key.node, code), 2);

  const fs::path text = scratch.dir / "text.reg";
  WriteBytes(text, Bytes("Windows Registry Editor Version 5.00\r\n"));
  HiveKey other;
  EXPECT_EQ(OpenHiveKey(other, text.wstring(), "\\", &log), HiveFailure::kNotHive);
  // A refused file leaves the HiveKey closed and empty, so the same object can be used for the
  // next attempt.
  EXPECT_TRUE(other.closed);
  EXPECT_FALSE(other.hive);
  EXPECT_EQ(OpenHiveKey(other, (scratch.dir / "missing").wstring(), "\\", &log), HiveFailure::kOpenFile);
  EXPECT_NE(LogText(log).find("cannot open file"), std::string::npos) << "the load's own line is logged";
  // Without a log the failure is still told.
  EXPECT_EQ(OpenHiveKey(other, text.wstring(), "\\", nullptr), HiveFailure::kNotHive);
}

TEST(OpenHiveKey, EditWriteCloseAndOpenAgain) {
  Scratch scratch;
  DebugLog log = LogIn(scratch);
  const fs::path file = scratch.Copy("yarp-StringValuesHive");
  HiveKey key;
  ASSERT_EQ(OpenHiveKey(key, file.wstring(), "\\key", &log), HiveFailure::kNone);
  ASSERT_EQ(del_value(key.node, *key.hive, "2"), 0);
  // The return value is the number of bytes stored: "changed" has 7.
  ASSERT_EQ(put_buf2val("1", *key.hive, key.node, Bytes("changed")), 7u);
  EXPECT_EQ(WriteHive(*key.hive), 0);
  CloseHiveKey(key);
  EXPECT_TRUE(key.closed);
  EXPECT_FALSE(key.hive);
  // The file is no longer held open.
  const fs::path moved = scratch.dir / "moved.dat";
  // Windows refuses to move a file that a handle holds open without delete sharing, so the move
  // tests that such a handle is gone.
  ASSERT_TRUE(MoveFileW(file.wstring().c_str(), moved.wstring().c_str()));
  ASSERT_EQ(OpenHiveKey(key, moved.wstring(), "\\key", &log), HiveFailure::kNone);
  ASSERT_EQ(key.values.size(), 3u);
  // With "2" deleted the list is the default value, "1", "3", so "3" moves up to index 2.
  EXPECT_EQ(key.values[1].name, L"1");
  EXPECT_EQ(key.values[1].data, Bytes("changed"));
  EXPECT_EQ(key.values[2].name, L"3");
  CloseHiveKey(key);
}

// Takes the place of the registry save. The seam is a plain function pointer with no room for an
// object, so inputs and observations are static and keep their values between tests.
struct FakeSave {
  static inline fs::path source;
  static inline DWORD format = 0;
  static inline DWORD values = 0;
  // Starts as true, so a save that was not called cannot pass for one that found the target gone.
  static inline bool target_existed = true;
  static inline LONG result = ERROR_SUCCESS;
  static LONG Save(HKEY key, const wchar_t* file, DWORD save_format) {
    format = save_format;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    // Has to come before the copy below, which creates the file itself.
    target_existed = GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES;
    if (result == ERROR_SUCCESS) WriteBytes(file, ReadBytes(source));
    return result;
  }
};

struct TestKey {
  HKEY key = nullptr;
  TestKey() {
    RegCreateKeyExW(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const DWORD one = 1;
    RegSetValueExW(key, L"One", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    // 8 bytes are the four UTF-16 units of "two" with its terminator.
    RegSetValueExW(key, L"Two", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"two"), 8);
  }
  ~TestKey() {
    // The handle goes first: a deleted key lasts until its last handle is closed.
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_CURRENT_USER, kTestKey);
  }
};

TEST(SaveKeyToFile, SeamSeesTheKeyAndTheLatestFormat) {
  Scratch scratch;
  TestKey test_key;
  DebugLog log = LogIn(scratch);
  const fs::path target = scratch.dir / "dump.dat";
  // The real save call fails when its file exists, so SaveKeyToFile has to delete an old dump
  // first; this file puts that to the test.
  WriteBytes(target, Bytes("stale"));
  FakeSave::source = HivesDir() / "yarp-StringValuesHive";
  FakeSave::result = ERROR_SUCCESS;
  const HiveRegistryCalls calls{&FakeSave::Save, nullptr};

  HiveKey key;
  ASSERT_EQ(OpenHiveKey(key, scratch.Copy("hivex-minimal").wstring(), "\\", &log), HiveFailure::kNone);
  ASSERT_EQ(SaveKeyToFile(key, HKEY_CURRENT_USER, kTestKey, target.wstring(), calls), HiveFailure::kNone);
  EXPECT_TRUE(key.closed);  // a hive held before is released
  EXPECT_FALSE(key.hive);
  EXPECT_EQ(key.file_path, target.wstring());
  EXPECT_EQ(FakeSave::format, kHiveLatestFormat);
  EXPECT_EQ(FakeSave::values, 2u);
  EXPECT_FALSE(FakeSave::target_existed);  // the old file went first
  ASSERT_EQ(OpenHiveKey(key, target.wstring(), "\\key", &log), HiveFailure::kNone);
  EXPECT_EQ(key.values.size(), 4u);
  CloseHiveKey(key);

  FakeSave::result = ERROR_ACCESS_DENIED;
  EXPECT_EQ(SaveKeyToFile(key, HKEY_CURRENT_USER, kTestKey, target.wstring(), calls), HiveFailure::kSaveKey);
  // Cleared so that the check after the save shows whether the fake ran: a call would set the
  // format again.
  FakeSave::format = 0;
  EXPECT_EQ(SaveKeyToFile(key, HKEY_CURRENT_USER, L"Software\\OstrivexNoSuchKey", target.wstring(), calls),
            HiveFailure::kOpenKey);
  EXPECT_EQ(FakeSave::format, 0u);  // nothing to save: the call is not made
}

TEST(SaveKeyToFile, RealRegistryCalls) {
  Scratch scratch;
  TestKey test_key;
  DebugLog log = LogIn(scratch);
  // Windows asks for the backup privilege to save a key, and for backup and restore to load a file
  // over one.
  EnablePrivilege(L"SeBackupPrivilege");
  EnablePrivilege(L"SeRestorePrivilege");
  const fs::path target = scratch.dir / "dump.dat";
  HiveKey key;
  ASSERT_EQ(SaveKeyToFile(key, HKEY_CURRENT_USER, kTestKey, target.wstring()), HiveFailure::kNone);
  const std::vector<std::uint8_t> saved = ReadBytes(target);
  ASSERT_FALSE(saved.empty());
  if (saved.size() >= 4 && std::equal(saved.begin(), saved.begin() + 4, "regf")) {
    ASSERT_EQ(OpenHiveKey(key, target.wstring(), "\\", &log), HiveFailure::kNone);
    EXPECT_EQ(key.values.size(), 2u);
    CloseHiveKey(key);
  } else {
    // Wine writes its own text format: the file is refused as a hive, never misread.
    EXPECT_EQ(OpenHiveKey(key, target.wstring(), "\\", &log), HiveFailure::kNotHive);
  }
  // Restoring a real hive over the test key: Wine answers success (and restores nothing).
  const fs::path hive = scratch.Copy("yarp-StringValuesHive");
  EXPECT_EQ(SystemHiveRegistryCalls().restore_key(test_key.key, hive.wstring().c_str(), kHiveForceRestore),
            ERROR_SUCCESS);
}

}  // namespace
