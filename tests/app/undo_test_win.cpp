// Undo of a removal run, against the prefix: the real removal code changes the registry, files,
// tasks, the HOSTS file and prefs.js with its backups and its manifest, then the undo puts
// everything back from them. The registry is compared as raw RegEnumValueW bytes (the registry
// editor normalises strings), files byte for byte.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>
#include <taskschd.h>

#include <algorithm>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "app/backup_check_win.h"
#include "app/security_journal_win.h"
#include "app/undo_win.h"
#include "files/file_probes_win.h"
#include "files/file_removal_win.h"
#include "files/hosts_file_win.h"
#include "hive/hive_key_win.h"
#include "platform/admin_security_win.h"
#include "platform/extended_path.h"
#include "platform/file_backup_win.h"
#include "platform/file_io.h"
#include "platform/handles_win.h"
#include "platform/security_text_win.h"
#include "platform/system_info.h"
#include "reg/flagged_entry_win.h"
#include "reg/hive_removal_win.h"
#include "reg/proxy_dns_scan_win.h"
#include "reg/reg_access_win.h"
#include "reg/reg_file.h"
#include "reg/reg_import_win.h"
#include "reg/reg_key.h"
#include "reg/reg_removal_win.h"
#include "reg/startup_scan_win.h"
#include "reg/task_scheduler_win.h"
#include "report/run_manifest_win.h"
#include "tests/support/app_driver_win.h"
#include "tests/support/hive_values_win.h"
#include "tests/support/scan_context_win.h"
#include "tests/support/task_service_win.h"

namespace {

const std::wstring kBase = L"Software\\OstrivexTests\\Undo";
const char* kEicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

// ---- the registry as raw bytes -----------------------------------------------------------------

// Every key below `path` ("" for it, "\\A\\B" below) and every value ("<key>|<name>") with its type
// and exact bytes.
using RawTree = std::map<std::wstring, std::pair<DWORD, std::vector<std::uint8_t>>>;

void ReadTree(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& relative, RawTree& tree) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return;
  tree[relative + L"\\"] = {0xFFFFFFFFu, {}};
  DWORD subkeys = 0, max_subkey = 0, values = 0, max_name = 0, max_data = 0;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &max_subkey, nullptr, &values, &max_name, &max_data,
                   nullptr, nullptr);
  for (DWORD i = 0; i < values; ++i) {
    std::wstring name(max_name + 1, L'\0');
    std::vector<std::uint8_t> data(max_data + 1);
    DWORD name_size = max_name + 1;
    DWORD data_size = max_data + 1;
    DWORD type = 0;
    if (RegEnumValueW(key, i, name.data(), &name_size, nullptr, &type, data.data(), &data_size) != ERROR_SUCCESS) {
      continue;
    }
    name.resize(name_size);
    data.resize(data_size);
    tree[relative + L"|" + name] = {type, data};
  }
  std::vector<std::wstring> names;
  for (DWORD i = 0; i < subkeys; ++i) {
    std::wstring name(max_subkey + 1, L'\0');
    DWORD size = max_subkey + 1;
    if (RegEnumKeyExW(key, i, name.data(), &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
    name.resize(size);
    names.push_back(name);
  }
  RegCloseKey(key);
  for (const std::wstring& name : names) ReadTree(root, path + L"\\" + name, view, relative + L"\\" + name, tree);
}

RawTree Tree(HKEY root, const std::wstring& path, REGSAM view = KEY_WOW64_64KEY) {
  RawTree tree;
  ReadTree(root, path, view, L"", tree);
  return tree;
}

std::vector<std::uint8_t> Utf16(const std::wstring& text, bool terminated) {
  std::vector<std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                  reinterpret_cast<const std::uint8_t*>(text.data() + text.size()));
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

std::vector<std::uint8_t> Counting(std::size_t count, int step = 7) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(i * step + 3));
  return bytes;
}

struct Sample {
  std::wstring name;
  DWORD type;
  std::vector<std::uint8_t> data;
};

// One value of every type the registry holds, and the string forms a text import gets wrong.
std::vector<Sample> EveryValueType() {
  std::vector<std::uint8_t> embedded_nul = Utf16(std::wstring(L"a\0b", 3), true);
  std::vector<std::uint8_t> odd_length = Utf16(L"odd", true);
  odd_length.push_back(0x41);
  return {
      {L"Updater", REG_SZ, Utf16(L"C:\\Users\\x\\AppData\\up.exe -run", true)},
      {L"Quoted \"name\" \\ with [brackets]", REG_SZ, Utf16(L"\"C:\\a b\\c.exe\" \\\\x", true)},
      {L"Non-ASCII \u00fcber \u4e2d\u6587", REG_SZ, Utf16(L"\u0416\u00e9", true)},
      {L"NoNul", REG_SZ, Utf16(L"abc", false)},
      {L"EmbeddedNul", REG_SZ, embedded_nul},
      {L"OddLength", REG_SZ, odd_length},
      {L"LineBreak", REG_SZ, Utf16(L"a\r\nb", true)},
      {L"EmptyString", REG_SZ, {}},
      {L"Expand", REG_EXPAND_SZ, Utf16(L"%APPDATA%\\x.exe", true)},
      {L"Multi", REG_MULTI_SZ, Utf16(std::wstring(L"one\0two\0\0", 9), false)},
      {L"Dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {L"BigEndian", REG_DWORD_BIG_ENDIAN, {0x12, 0x34, 0x56, 0x78}},
      {L"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {L"Binary", REG_BINARY, Counting(60)},
      {L"EmptyBinary", REG_BINARY, {}},
      {L"None", REG_NONE, {9, 8}},
      {L"ResourceList", REG_RESOURCE_LIST, Counting(20)},
      {L"OddType", 0x12345678, Counting(5)},
  };
}

void WriteSample(HKEY root, const std::wstring& path, REGSAM view, const Sample& sample) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, sample.name.c_str(), 0, sample.type, sample.data.empty() ? nullptr : sample.data.data(),
                           static_cast<DWORD>(sample.data.size())),
            ERROR_SUCCESS)
      << std::string(sample.name.begin(), sample.name.end());
  RegCloseKey(key);
}

std::wstring FileName(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

// ---- the fixture -------------------------------------------------------------------------------

class Undo : public ::testing::Test {
 protected:
  void SetUp() override {
    quarantine_ = FreshFolder(L"undo-quarantine");
    test_.system.quarantine_folder = quarantine_;
    test_.log.enabled = true;
    test_.log.path = FreshFolder(L"undo-log") + L"\\debug.log";
    scan_.delete_mode = true;
    scan_.mode = 2;
    ASSERT_EQ(BeginRunManifest(manifest_, quarantine_, 2, L"8.5.1", &test_.log), 0u);
    scan_.manifest = &manifest_;
    DeleteKeyInView(HKEY_CURRENT_USER, L"Software\\OstrivexTests", KEY_WOW64_64KEY);
    DeleteKeyInView(HKEY_LOCAL_MACHINE, L"Software\\OstrivexTests", KEY_WOW64_32KEY);
  }
  void TearDown() override {
    DeleteKeyInView(HKEY_CURRENT_USER, L"Software\\OstrivexTests", KEY_WOW64_64KEY);
    DeleteKeyInView(HKEY_LOCAL_MACHINE, L"Software\\OstrivexTests", KEY_WOW64_32KEY);
    // The prefix is shared with the other tests of the run: what a test put outside its own
    // folders goes again, whatever the test's outcome.
    for (const auto& [path, bytes] : restore_after_) {
      if (bytes) {
        WriteFileBytes(path, *bytes);
      } else {
        DeleteFileW(path.c_str());
        RemoveDirectoryW(path.c_str());
      }
    }
  }

  RegistryEntry Entry(HKEY root, const wchar_t* root_name, const std::wstring& path, std::uint32_t view,
                      const std::wstring& name) {
    RegistryEntry entry = PrepareEntry(root, root_name, path, view, L"TEST", 1);
    entry.value_name = name;
    return entry;
  }

  UndoResult RunUndo(bool force, const UndoCalls& calls = {}, const std::wstring& run = L"") {
    return UndoDeleteRun(quarantine_, run, force, test_.log, calls);
  }

  // The outcome of the item whose subject ends with `what`.
  const UndoItem* Item(const UndoResult& result, const std::wstring& what) const {
    for (const UndoItem& item : result.items) {
      if (item.what.size() >= what.size() && item.what.compare(item.what.size() - what.size(), what.size(), what) == 0) {
        return &item;
      }
    }
    return nullptr;
  }
  // That item's reason; nothing when the run has no such item (a failed case, not a crash).
  std::optional<UndoReason> ReasonOf(const UndoResult& result, const std::wstring& what) const {
    const UndoItem* item = Item(result, what);
    if (item == nullptr) return std::nullopt;
    return item->reason;
  }

  std::wstring quarantine_;
  // Files (and then folders) outside the test's folders, each put back to its bytes or removed.
  std::vector<std::pair<std::wstring, std::optional<std::string>>> restore_after_;
  TestScan test_;
  ScanContext& scan_ = test_.scan;
  ScanObjects& objects_ = test_.objects;
  RunManifest manifest_;
};

// ---- registry ----------------------------------------------------------------------------------

// Values of every type deleted and one replaced, a key tree deleted (also one of the 32-bit view,
// whose .reg key lines name Wow6432Node) and a default value deleted: after the undo both trees are
// byte-identical to before.
TEST_F(Undo, RegistryComesBackByteIdentical) {
  const std::wstring values = kBase + L"\\Values";
  const std::wstring tree = kBase + L"\\Tree";
  const std::wstring with_default = kBase + L"\\WithDefault";
  const std::wstring machine = L"Software\\OstrivexTests\\Undo32";
  for (const Sample& sample : EveryValueType()) {
    WriteSample(HKEY_CURRENT_USER, values, KEY_WOW64_64KEY, sample);
    WriteSample(HKEY_CURRENT_USER, tree + L"\\A", KEY_WOW64_64KEY, sample);
    WriteSample(HKEY_CURRENT_USER, tree + L"\\A\\B \u00e9 [x]", KEY_WOW64_64KEY, sample);
    WriteSample(HKEY_LOCAL_MACHINE, machine + L"\\Deep", KEY_WOW64_32KEY, sample);
  }
  WriteSample(HKEY_CURRENT_USER, values, KEY_WOW64_64KEY, {L"Replaced", REG_DWORD, {1, 0, 0, 0}});
  WriteSample(HKEY_CURRENT_USER, tree + L"\\Empty", KEY_WOW64_64KEY, {L"x", REG_SZ, Utf16(L"y", true)});
  WriteSample(HKEY_CURRENT_USER, with_default, KEY_WOW64_64KEY, {L"", REG_SZ, Utf16(L"default", true)});
  WriteSample(HKEY_CURRENT_USER, with_default + L"\\Child", KEY_WOW64_64KEY, {L"kept", REG_BINARY, Counting(3)});
  const RawTree user_before = Tree(HKEY_CURRENT_USER, kBase);
  const RawTree machine_before = Tree(HKEY_LOCAL_MACHINE, machine, KEY_WOW64_32KEY);
  ASSERT_GT(user_before.size(), 3 * EveryValueType().size());

  for (const Sample& sample : EveryValueType()) {
    RegistryEntry entry = Entry(HKEY_CURRENT_USER, L"HKCU", values, kView64, sample.name);
    RemoveValue(entry, scan_);
    ASSERT_EQ(objects_.registry_entries.back().status, L"DELETED") << std::string(sample.name.begin(), sample.name.end());
    EXPECT_FALSE(objects_.registry_entries.back().backup_file.empty());
  }
  RegistryEntry replaced = Entry(HKEY_CURRENT_USER, L"HKCU", values, kView64, L"Replaced");
  replaced.value_type = REG_DWORD;
  replaced.replacement = {0, 0, 0, 0};
  ReplaceValue(replaced, scan_);
  ASSERT_EQ(objects_.registry_entries.back().removal_result, 0u);
  RegistryEntry key = Entry(HKEY_CURRENT_USER, L"HKCU", tree, kView64, L"Tree");
  RemoveKey(key, scan_);
  ASSERT_EQ(objects_.registry_entries.back().status, L"DELETED");
  RegistryEntry machine_key = Entry(HKEY_LOCAL_MACHINE, L"HKLM", machine, kView32, L"Undo32");
  RemoveKey(machine_key, scan_);
  ASSERT_EQ(objects_.registry_entries.back().status, L"DELETED");
  RegistryEntry default_value = Entry(HKEY_CURRENT_USER, L"HKCU", with_default, kView64, L"");
  RemoveValue(default_value, scan_);
  ASSERT_EQ(objects_.registry_entries.back().status, L"DELETED");
  ASSERT_NE(Tree(HKEY_CURRENT_USER, kBase), user_before);
  ASSERT_TRUE(Tree(HKEY_LOCAL_MACHINE, machine, KEY_WOW64_32KEY).empty());

  const UndoResult undone = RunUndo(false);
  ASSERT_TRUE(undone.run_found);
  EXPECT_EQ(undone.items.size(), EveryValueType().size() + 4);
  for (const UndoItem& item : undone.items) {
    EXPECT_TRUE(item.restored) << std::string(item.what.begin(), item.what.end()) << ": "
                               << static_cast<int>(item.reason) << " 0x" << std::hex << item.error;
  }
  EXPECT_TRUE(EverythingRestored(undone));
  EXPECT_EQ(undone.items.front().seq, undone.items.size()) << "newest change first";
  EXPECT_EQ(Tree(HKEY_CURRENT_USER, kBase), user_before);
  EXPECT_EQ(Tree(HKEY_LOCAL_MACHINE, machine, KEY_WOW64_32KEY), machine_before);
}

// A value that exists again after the run, with other data, is left unless forced; a replaced value
// the user changed since is left too; a key that exists again is left.
TEST_F(Undo, RegistryThatChangedSinceIsLeftUnlessForced) {
  const std::wstring values = kBase + L"\\Values";
  WriteSample(HKEY_CURRENT_USER, values, KEY_WOW64_64KEY, {L"Gone", REG_SZ, Utf16(L"original", true)});
  WriteSample(HKEY_CURRENT_USER, values, KEY_WOW64_64KEY, {L"Replaced", REG_DWORD, {1, 0, 0, 0}});
  WriteSample(HKEY_CURRENT_USER, kBase + L"\\Tree", KEY_WOW64_64KEY, {L"v", REG_SZ, Utf16(L"tree", true)});
  const RawTree before = Tree(HKEY_CURRENT_USER, kBase);
  RegistryEntry gone = Entry(HKEY_CURRENT_USER, L"HKCU", values, kView64, L"Gone");
  RemoveValue(gone, scan_);
  RegistryEntry replaced = Entry(HKEY_CURRENT_USER, L"HKCU", values, kView64, L"Replaced");
  replaced.value_type = REG_DWORD;
  replaced.replacement = {0, 0, 0, 0};
  ReplaceValue(replaced, scan_);
  RegistryEntry tree = Entry(HKEY_CURRENT_USER, L"HKCU", kBase + L"\\Tree", kView64, L"Tree");
  RemoveKey(tree, scan_);
  // After the run: the value reappears, the replaced one is changed, the key is made again.
  WriteSample(HKEY_CURRENT_USER, values, KEY_WOW64_64KEY, {L"Gone", REG_SZ, Utf16(L"reappeared", true)});
  WriteSample(HKEY_CURRENT_USER, values, KEY_WOW64_64KEY, {L"Replaced", REG_DWORD, {7, 0, 0, 0}});
  WriteSample(HKEY_CURRENT_USER, kBase + L"\\Tree", KEY_WOW64_64KEY, {L"new", REG_SZ, Utf16(L"new", true)});
  const RawTree changed = Tree(HKEY_CURRENT_USER, kBase);

  const UndoResult refused = RunUndo(false);
  ASSERT_EQ(refused.items.size(), 3u);
  EXPECT_EQ(ReasonOf(refused, L" : Gone"), UndoReason::kExistsNow);
  EXPECT_EQ(ReasonOf(refused, L" : Replaced"), UndoReason::kChangedSince);
  EXPECT_EQ(ReasonOf(refused, L"\\Tree"), UndoReason::kExistsNow);
  EXPECT_FALSE(EverythingRestored(refused));
  EXPECT_EQ(Tree(HKEY_CURRENT_USER, kBase), changed) << "nothing was touched";

  const UndoResult forced = RunUndo(true);
  EXPECT_TRUE(EverythingRestored(forced));
  RawTree expected = before;
  expected[L"\\Tree|new"] = changed.at(L"\\Tree|new");  // a forced key restore merges, it deletes nothing
  EXPECT_EQ(Tree(HKEY_CURRENT_USER, kBase), expected);

  // What the force wrote over was kept first, as Undo_*.reg files the program's own reader takes.
  const struct {
    const wchar_t* what;
    const wchar_t* key;
    const wchar_t* value;
    std::vector<std::uint8_t> data;
  } kept_cases[] = {
      {L" : Gone", L"HKEY_CURRENT_USER\\Software\\OstrivexTests\\Undo\\Values", L"Gone", Utf16(L"reappeared", true)},
      {L" : Replaced", L"HKEY_CURRENT_USER\\Software\\OstrivexTests\\Undo\\Values", L"Replaced", {7, 0, 0, 0}},
      {L"\\Tree", L"HKEY_CURRENT_USER\\Software\\OstrivexTests\\Undo\\Tree", L"new", Utf16(L"new", true)},
  };
  for (const auto& kept_case : kept_cases) {
    SCOPED_TRACE(std::string(kept_case.value, kept_case.value + wcslen(kept_case.value)));
    const UndoItem* item = Item(forced, kept_case.what);
    ASSERT_NE(item, nullptr);
    ASSERT_FALSE(item->kept.empty());
    EXPECT_EQ(FileName(item->kept).rfind(L"Undo_", 0), 0u);
    const RegFileRead read = ParseRegFile(ReadFileBytes(item->kept));
    ASSERT_TRUE(read.ok);
    const RegFileKey* key = FindRegFileKey(read.keys, kept_case.key);
    ASSERT_NE(key, nullptr);
    bool found = false;
    for (const RegFileValue& value : key->values) found = found || (value.name == kept_case.value && value.data == kept_case.data);
    EXPECT_TRUE(found) << "the kept copy holds what was there before the force";
  }
}

// A tree whose deletion stopped at a subkey it could not delete (the removal lists it as done in
// part): undo puts back the subkeys that went and leaves those that stayed as they are now (a
// value changed there since is not overwritten), and counts the item as put back in part.
TEST_F(Undo, APartlyDeletedTreeGetsBackOnlyWhatIsMissing) {
  const std::wstring tree = kBase + L"\\Partial";
  WriteSample(HKEY_CURRENT_USER, tree, KEY_WOW64_64KEY, {L"top", REG_SZ, Utf16(L"top", true)});
  WriteSample(HKEY_CURRENT_USER, tree + L"\\A", KEY_WOW64_64KEY, {L"a", REG_DWORD, {1, 0, 0, 0}});
  WriteSample(HKEY_CURRENT_USER, tree + L"\\A\\Deep", KEY_WOW64_64KEY, {L"d", REG_BINARY, Counting(9)});
  WriteSample(HKEY_CURRENT_USER, tree + L"\\Z", KEY_WOW64_64KEY, {L"z", REG_SZ, Utf16(L"stayed", true)});
  const RawTree before = Tree(HKEY_CURRENT_USER, tree);
  RegistryEntry entry = Entry(HKEY_CURRENT_USER, L"HKCU", tree, kView64, L"Partial");
  RemoveKey(entry, scan_);
  ASSERT_EQ(objects_.registry_entries.back().removal_result, 0u);
  // Wine lets the backup read no key that a deletion could not remove: the run's end is made the
  // one of a deletion that stopped at Z, with the error it gives, and Z is there with a later edit.
  std::string lines = ReadFileBytes(manifest_.path);
  const std::string done = FormatManifestOutcome(1, 0);
  ASSERT_EQ(lines.substr(lines.size() - done.size()), done);
  lines.resize(lines.size() - done.size());
  ASSERT_TRUE(WriteFileBytes(manifest_.path, lines + FormatManifestOutcome(1, ERROR_ACCESS_DENIED,
                                                                           ManifestOutcomeState::kPartial)));
  WriteSample(HKEY_CURRENT_USER, tree, KEY_WOW64_64KEY, {L"top", REG_SZ, Utf16(L"top, edited since", true)});
  WriteSample(HKEY_CURRENT_USER, tree + L"\\Z", KEY_WOW64_64KEY, {L"z", REG_SZ, Utf16(L"changed since", true)});

  const UndoResult undone = RunUndo(false);
  ASSERT_EQ(undone.items.size(), 1u);
  EXPECT_TRUE(undone.items[0].restored);
  EXPECT_EQ(undone.items[0].reason, UndoReason::kRestoredMissing);
  EXPECT_TRUE(EverythingRestored(undone));
  RawTree expected = before;
  expected[L"|top"] = {REG_SZ, Utf16(L"top, edited since", true)};
  expected[L"\\Z|z"] = {REG_SZ, Utf16(L"changed since", true)};
  EXPECT_EQ(Tree(HKEY_CURRENT_USER, tree), expected) << "A and Deep back, what stayed untouched";

  const UndoResult again = RunUndo(false);
  ASSERT_EQ(again.items.size(), 1u);
  EXPECT_EQ(again.items[0].reason, UndoReason::kNotChanged) << "nothing missing: nothing counted as put back";
  EXPECT_EQ(Tree(HKEY_CURRENT_USER, tree), expected);
}

// A change the run reported as failed is not undone, and a tampered backup writes nothing.
TEST_F(Undo, FailedChangesAndDamagedBackupsWriteNothing) {
  const std::wstring values = kBase + L"\\Values";
  WriteSample(HKEY_CURRENT_USER, values, KEY_WOW64_64KEY, {L"Damaged", REG_SZ, Utf16(L"x", true)});
  RegistryEntry damaged = Entry(HKEY_CURRENT_USER, L"HKCU", values, kView64, L"Damaged");
  RemoveValue(damaged, scan_);
  const std::wstring backup = objects_.registry_entries.back().backup_file;
  ASSERT_FALSE(backup.empty());
  std::string bytes = ReadFileBytes(backup);
  bytes.resize(bytes.size() - 8);
  bytes += std::string("\"\0\r\0\n\0", 6);  // an unclosed quote at the end
  ASSERT_TRUE(WriteFileBytes(backup, bytes));
  // A change whose outcome the run listed as failed (the deletion was refused): nothing to undo.
  WriteSample(HKEY_CURRENT_USER, values, KEY_WOW64_64KEY, {L"Refused", REG_SZ, Utf16(L"stays", true)});
  RegistryEntry refused = Entry(HKEY_CURRENT_USER, L"HKCU", values, kView64, L"Refused");
  refused.backup_file = backup;
  std::uint32_t seq = 0;
  ASSERT_EQ(RecordChange(&manifest_, RegistryChangeItem(refused, ManifestKind::kRegValue), seq), 0u);
  RecordOutcome(&manifest_, seq, ERROR_ACCESS_DENIED);
  WriteSample(HKEY_CURRENT_USER, values, KEY_WOW64_64KEY, {L"Refused", REG_SZ, Utf16(L"changed later", true)});

  const UndoResult undone = RunUndo(true);
  ASSERT_TRUE(undone.run_found);
  ASSERT_NE(Item(undone, L" : Damaged"), nullptr);
  EXPECT_EQ(ReasonOf(undone, L" : Damaged"), UndoReason::kBackupDamaged);
  EXPECT_FALSE(ReadValueAsText(HKEY_CURRENT_USER, values, L"Damaged").has_value());
  ASSERT_NE(Item(undone, L" : Refused"), nullptr);
  EXPECT_EQ(ReasonOf(undone, L" : Refused"), UndoReason::kNotChanged);
  EXPECT_EQ(ReadValueAsText(HKEY_CURRENT_USER, values, L"Refused"), L"changed later") << "not touched, even forced";
  EXPECT_TRUE(EverythingRestored(undone) == false);
}

// ---- files -------------------------------------------------------------------------------------

struct SeededFile {
  std::wstring path;
  std::string bytes;
};

std::string Content(std::size_t size, int seed) {
  std::string bytes;
  std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>(state >> 24));
  }
  return bytes;
}

// Removed files, a removed folder tree among them, come back byte-identical under their hostile
// names (non-ASCII, a device name, a path past 260 characters); a file that reappeared is left
// unless forced, and what the force replaces is kept.
TEST_F(Undo, FilesComeBackAndAReappearedFileIsReplacedOnlyWhenForced) {
  const std::wstring root = FreshFolder(L"undo-files");
  std::wstring deep = root;
  while (deep.size() < 300) deep += L"\\a long folder name for the path";
  std::vector<SeededFile> files = {
      {root + L"\\plain.exe", Content(70000, 1)},
      {root + L"\\\u00fcber \u4e2d\u6587.dll", Content(4097, 2)},
      {root + L"\\empty.bin", ""},
      {root + L"\\AUX.exe", Content(22, 3)},
      {deep + L"\\deep.exe", Content(5000, 4)},
  };
  MakeFolders(root + L"\\tree\\sub");
  const std::vector<SeededFile> tree_files = {{root + L"\\tree\\a.txt", Content(10, 5)},
                                              {root + L"\\tree\\sub\\b.txt", Content(4096, 6)}};
  for (const SeededFile& file : tree_files) ASSERT_TRUE(WriteFileBytes(file.path, file.bytes));
  for (const SeededFile& file : files) {
    const std::wstring parent = file.path.substr(0, file.path.rfind(L'\\'));
    for (std::size_t cut = parent.find(L'\\', 3); ; cut = parent.find(L'\\', cut + 1)) {
      CreateDirectoryW(ExtendedLengthPath(parent.substr(0, cut)).c_str(), nullptr);
      if (cut == std::wstring::npos) break;
    }
    HANDLE handle = CreateFileW(ExtendedLengthPath(file.path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(handle, file.bytes.data(), static_cast<DWORD>(file.bytes.size()), &written, nullptr);
    CloseHandle(handle);
  }
  const DWORD hidden = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
  ASSERT_TRUE(SetFileAttributesW(ExtendedLengthPath(files[1].path).c_str(), hidden));
  for (const SeededFile& file : files) {
    FileRecord record;
    record.name = FileName(file.path);
    record.path = file.path;
    DeleteFileEntry(record, quarantine_, L"TEST", &manifest_);
    ASSERT_EQ(record.removal_result, Removed) << std::string(record.name.begin(), record.name.end());
  }
  std::vector<FileRecord> removed;
  ASSERT_TRUE(DeleteFolderTree(root + L"\\tree", quarantine_, L"TEST", removed, true, &manifest_));
  ASSERT_FALSE(FileExists(root + L"\\tree"));
  // The first file reappears with other bytes before the undo.
  ASSERT_TRUE(WriteFileBytes(files[0].path, "reappeared"));

  auto read = [](const std::wstring& path) {
    std::string bytes;
    HANDLE handle = CreateFileW(ExtendedLengthPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::string("(missing)");
    char block[65536];
    DWORD got = 0;
    while (ReadFile(handle, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
    CloseHandle(handle);
    return bytes;
  };
  const UndoResult undone = RunUndo(false);
  ASSERT_TRUE(undone.run_found);
  ASSERT_EQ(undone.items.size(), files.size() + tree_files.size());
  EXPECT_EQ(ReasonOf(undone, L"plain.exe"), UndoReason::kExistsNow);
  EXPECT_EQ(read(files[0].path), "reappeared") << "not overwritten without force";
  for (std::size_t i = 1; i < files.size(); ++i) {
    EXPECT_EQ(read(files[i].path), files[i].bytes) << i;
  }
  for (const SeededFile& file : tree_files) EXPECT_EQ(read(file.path), file.bytes);
  EXPECT_EQ(GetFileAttributesW(ExtendedLengthPath(files[1].path).c_str()) & hidden, hidden)
      << "the attributes the removal cleared come back";
  EXPECT_EQ(CountFiles(root, L"*.oxundo*"), 0u) << "no staged file is left behind";

  const UndoResult forced = RunUndo(true);
  const UndoItem* plain = Item(forced, L"plain.exe");
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->restored);
  EXPECT_EQ(read(files[0].path), files[0].bytes);
  ASSERT_FALSE(plain->kept.empty());
  EXPECT_EQ(ReadFileBytes(plain->kept), "reappeared") << "what the force replaced is kept";
}

// A .vir that no longer holds what was quarantined writes nothing; a manifest whose last line was
// cut off by the end of the run still undoes what it lists.
TEST_F(Undo, ADamagedCopyWritesNothingAndACutShortManifestStillServes) {
  const std::wstring root = FreshFolder(L"undo-damaged");
  const std::wstring good = root + L"\\good.exe";
  const std::wstring bad = root + L"\\bad.exe";
  ASSERT_TRUE(WriteFileBytes(good, Content(3000, 7)));
  ASSERT_TRUE(WriteFileBytes(bad, Content(3000, 8)));
  for (const std::wstring& path : {good, bad}) {
    FileRecord record;
    record.name = FileName(path);
    record.path = path;
    DeleteFileEntry(record, quarantine_, L"TEST", &manifest_);
    ASSERT_EQ(record.removal_result, Removed);
  }
  std::string vir = ReadFileBytes(quarantine_ + L"\\bad.exe.vir");
  ASSERT_EQ(vir.size(), 3000u);
  vir[1500] = static_cast<char>(vir[1500] ^ 1);
  ASSERT_TRUE(WriteFileBytes(quarantine_ + L"\\bad.exe.vir", vir));
  // The run ended while it wrote its last line: the outcome of the second removal is cut short.
  std::string lines = ReadFileBytes(manifest_.path);
  lines.resize(lines.size() - 5);
  ASSERT_TRUE(WriteFileBytes(manifest_.path, lines));

  const UndoResult undone = RunUndo(false);
  ASSERT_TRUE(undone.run_found);
  EXPECT_TRUE(undone.truncated);
  EXPECT_EQ(ReasonOf(undone, L"bad.exe"), UndoReason::kBackupDamaged);
  EXPECT_FALSE(FileExists(bad));
  EXPECT_EQ(CountFiles(root, L"*.exe*"), 1u) << "only the good file, no staged copy";
  EXPECT_EQ(ReadFileBytes(good), Content(3000, 7));
}

// ---- HOSTS and prefs.js --------------------------------------------------------------------------

const char kProxyPrefs[] =
    "// Mozilla User Preferences\r\n"
    "user_pref(\"network.proxy.http\", \"10.0.0.5\");\r\n"
    "user_pref(\"network.proxy.http_port\", 3128);\r\n"
    "user_pref(\"network.proxy.type\", 1);";

// The HOSTS reset and the Firefox proxy fix are undone byte for byte; a HOSTS file edited after the
// reset is left unless forced.
TEST_F(Undo, HostsAndPrefsComeBackByteIdentical) {
  const std::wstring hosts = ExpectedHostsFile(scan_);
  restore_after_.push_back({hosts, ReadFileBytes(hosts)});
  const std::string seeded = "# comment\r\n127.0.0.1 localhost\n10.1.1.1\tbank.example  # mixed ends\r\n0.0.0.0 x";
  ASSERT_TRUE(WriteFileBytes(hosts, seeded));
  const std::wstring profile = test_.system.folders[kFolderAppData] + L"\\Mozilla\\Firefox\\Profiles\\u9x.default";
  MakeFolders(profile);
  restore_after_.push_back({profile + L"\\prefs.js", std::nullopt});
  restore_after_.push_back({profile, std::nullopt});
  ASSERT_TRUE(WriteFileBytes(profile + L"\\prefs.js", kProxyPrefs));

  scan_.mode = kModeHostsFix;
  ASSERT_FALSE(ResetHostsFile(scan_).empty());
  ASSERT_NE(ReadFileBytes(hosts), seeded);
  scan_.mode = kModeProxyFix;
  CheckFirefoxProxy(scan_);
  ASSERT_NE(ReadFileBytes(profile + L"\\prefs.js"), kProxyPrefs);

  const UndoResult undone = RunUndo(false);
  EXPECT_TRUE(EverythingRestored(undone));
  EXPECT_EQ(undone.items.size(), 2u);
  EXPECT_EQ(ReadFileBytes(hosts), seeded);
  EXPECT_EQ(ReadFileBytes(profile + L"\\prefs.js"), kProxyPrefs);

  // A second run resets the file again; the user then edits it.
  RunManifest second;
  ASSERT_EQ(BeginRunManifest(second, quarantine_, 3, L"8.5.1", &test_.log), 0u);
  scan_.manifest = &second;
  scan_.mode = kModeHostsFix;
  ASSERT_FALSE(ResetHostsFile(scan_).empty());
  ASSERT_TRUE(WriteFileBytes(hosts, "edited by the user"));
  const UndoResult refused = UndoDeleteRun(quarantine_, FileName(second.path), false, test_.log);
  ASSERT_EQ(refused.items.size(), 1u);
  EXPECT_EQ(refused.items[0].reason, UndoReason::kChangedSince);
  EXPECT_EQ(ReadFileBytes(hosts), "edited by the user");
  const UndoResult forced = UndoDeleteRun(quarantine_, FileName(second.path), true, test_.log);
  EXPECT_TRUE(EverythingRestored(forced));
  EXPECT_EQ(ReadFileBytes(hosts), seeded);
  EXPECT_EQ(ReadFileBytes(forced.items[0].kept), "edited by the user");
}

// Another installation's hive file took several edits, so there is no one content to compare: the
// copy goes back over it, and what it held is kept first.
TEST_F(Undo, AnEditedHiveFileOfAnotherInstallationComesBackWithItsEditsKept) {
  const std::wstring folder = FreshFolder(L"undo-hive-file");
  const std::wstring hive = folder + L"\\SOFTWARE";
  const std::wstring copy = quarantine_ + L"\\SOFTWARE.hiv";
  // The copy is a hive file, as the closing check and the undo read it.
  const std::string kept_hive = ReadFileBytes(L"C:\\testdata\\hives\\yarp-StringValuesHive");
  ASSERT_FALSE(kept_hive.empty());
  ASSERT_TRUE(WriteFileBytes(copy, kept_hive));
  ASSERT_TRUE(WriteFileBytes(hive, Content(8192, 11)));
  ManifestItem item;
  item.kind = ManifestKind::kHiveFile;
  item.backup = copy;
  item.original = hive;
  item.size = 8192;
  std::uint32_t seq = 0;
  ASSERT_EQ(RecordChange(&manifest_, item, seq), 0u);

  const UndoResult undone = RunUndo(false);
  ASSERT_EQ(undone.items.size(), 1u);
  EXPECT_TRUE(undone.items[0].restored);
  EXPECT_EQ(ReadFileBytes(hive), kept_hive);
  EXPECT_EQ(ReadFileBytes(undone.items[0].kept), Content(8192, 11));
  const UndoResult again = RunUndo(false);
  EXPECT_TRUE(again.items[0].restored);
  EXPECT_TRUE(again.items[0].kept.empty()) << "nothing to keep when the file already holds the copy";
}

// ---- backups that must read back whole -----------------------------------------------------------

// UTF-16LE bytes of a .reg file and back.
std::wstring RegText(const std::string& bytes) {
  std::wstring text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return text;
}
std::string RegBytes(const std::wstring& text) {
  std::string bytes;
  for (wchar_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Backups damaged after the run: a key tree's .reg cut at a line end (it still parses, one subkey
// short), a .vir with one byte changed, a .reg deleted. The run's closing check names each, and
// undo writes nothing from them, not even forced; the intact backup still serves.
TEST_F(Undo, TheClosingCheckNamesBackupsDamagedAfterTheRunAndUndoWritesNothingFromThem) {
  const std::wstring values = kBase + L"\\Values";
  const std::wstring tree = kBase + L"\\Tree";
  WriteSample(HKEY_CURRENT_USER, values, KEY_WOW64_64KEY, {L"Intact", REG_SZ, Utf16(L"i", true)});
  WriteSample(HKEY_CURRENT_USER, values, KEY_WOW64_64KEY, {L"Deleted", REG_SZ, Utf16(L"d", true)});
  WriteSample(HKEY_CURRENT_USER, tree, KEY_WOW64_64KEY, {L"Top", REG_SZ, Utf16(L"t", true)});
  WriteSample(HKEY_CURRENT_USER, tree + L"\\Sub", KEY_WOW64_64KEY, {L"Below", REG_DWORD, {1, 0, 0, 0}});
  for (const wchar_t* name : {L"Intact", L"Deleted"}) {
    RegistryEntry entry = Entry(HKEY_CURRENT_USER, L"HKCU", values, kView64, name);
    RemoveValue(entry, scan_);
  }
  RegistryEntry tree_entry = Entry(HKEY_CURRENT_USER, L"HKCU", tree, kView64, L"");
  RemoveKey(tree_entry, scan_);
  ASSERT_EQ(objects_.registry_entries.size(), 3u);
  for (const RegistryEntry& entry : objects_.registry_entries) ASSERT_EQ(entry.status, L"DELETED");
  const std::wstring root = FreshFolder(L"undo-closing-check");
  FileRecord file;
  file.name = L"f.exe";
  file.path = root + L"\\f.exe";
  ASSERT_TRUE(WriteFileBytes(file.path, Content(5000, 12)));
  DeleteFileEntry(file, quarantine_, L"TEST", &manifest_);
  ASSERT_EQ(file.removal_result, Removed);

  BackupCheckSummary check = VerifyRunBackups(manifest_.path);
  EXPECT_TRUE(check.ran);
  EXPECT_EQ(check.written, 4u);
  EXPECT_EQ(check.verified, 4u);
  EXPECT_TRUE(check.failed.empty());

  const std::wstring deleted_reg = objects_.registry_entries[1].backup_file;
  const std::wstring tree_reg = objects_.registry_entries[2].backup_file;
  const std::wstring vir = quarantine_ + L"\\f.exe.vir";
  std::wstring text = RegText(ReadFileBytes(tree_reg));
  const std::size_t sub_line = text.rfind(L"\r\n[", text.find(L"\\Sub]"));
  ASSERT_NE(sub_line, std::wstring::npos);
  ASSERT_TRUE(WriteFileBytes(tree_reg, RegBytes(text.substr(0, sub_line + 2))));
  std::string scrambled = ReadFileBytes(vir);
  scrambled[2500] = static_cast<char>(scrambled[2500] ^ 0x20);
  ASSERT_TRUE(WriteFileBytes(vir, scrambled));
  ASSERT_TRUE(DeleteFileW(deleted_reg.c_str()));

  check = VerifyRunBackups(manifest_.path);
  EXPECT_EQ(check.written, 4u);
  EXPECT_EQ(check.verified, 1u);
  std::map<std::wstring, BackupFault> named;
  for (const BackupFailure& failure : check.failed) named[failure.path] = failure.fault;
  const std::map<std::wstring, BackupFault> expected = {
      {deleted_reg, BackupFault::kMissing}, {tree_reg, BackupFault::kDamaged}, {vir, BackupFault::kDamaged}};
  EXPECT_EQ(named, expected);

  const UndoResult undone = RunUndo(true);
  ASSERT_EQ(undone.items.size(), 4u);
  EXPECT_TRUE(Item(undone, L" : Intact")->restored);
  EXPECT_EQ(Item(undone, L" : Deleted")->reason, UndoReason::kBackupMissing);
  EXPECT_EQ(Item(undone, L"f.exe")->reason, UndoReason::kBackupDamaged);
  EXPECT_FALSE(FileExists(file.path));
  for (const UndoItem& item : undone.items) {
    if (item.kind == ManifestKind::kRegKey) {
      EXPECT_EQ(item.reason, UndoReason::kBackupDamaged);
    }
  }
  EXPECT_TRUE(Tree(HKEY_CURRENT_USER, tree).empty()) << "no part of the tree is imported from a cut backup";
}

// Arms the read-fault seam for one case.
struct ReadFaultAt {
  explicit ReadFaultAt(std::uint64_t offset) { arm_read_fault(offset); }
  ~ReadFaultAt() { disarm_read_fault(); }
};

// A read of the original that fails at its start or part way (a range another program locked):
// every kind of backup is refused, no copy is left, and nothing is changed.
TEST_F(Undo, AReadThatFailsAtTheStartOrPartWayMakesNoBackupAndChangesNothing) {
  const std::wstring root = FreshFolder(L"undo-read-fault");
  const std::wstring hosts = ExpectedHostsFile(scan_);
  restore_after_.push_back({hosts, ReadFileBytes(hosts)});
  const std::wstring profile = test_.system.folders[kFolderAppData] + L"\\Mozilla\\Firefox\\Profiles\\rf.default";
  MakeFolders(profile);
  const std::wstring prefs = profile + L"\\prefs.js";
  restore_after_.push_back({prefs, std::nullopt});
  restore_after_.push_back({profile, std::nullopt});
  // Every original is larger than the later fault, so that only a whole read makes a copy.
  const std::string hosts_bytes = "# kept\r\n" + std::string(40000, '#') + "\r\n10.1.1.1 bank.example\r\n";
  const std::string prefs_bytes = std::string("// ") + std::string(40000, 'x') + "\r\n" + kProxyPrefs;
  const std::string file_bytes = Content(40000, 13);
  const std::string job_bytes = Content(40000, 14);
  const Sample big_value{L"Big", REG_BINARY, Counting(20000)};
  const std::wstring values = kBase + L"\\Values";
  for (std::uint64_t fault : {std::uint64_t{0}, std::uint64_t{16384}}) {
    SCOPED_TRACE("fault at " + std::to_string(fault));
    ASSERT_TRUE(WriteFileBytes(hosts, hosts_bytes));
    ASSERT_TRUE(WriteFileBytes(prefs, prefs_bytes));
    ASSERT_TRUE(WriteFileBytes(root + L"\\f.exe", file_bytes));
    ASSERT_TRUE(WriteFileBytes(root + L"\\t.job", job_bytes));
    WriteSample(HKEY_CURRENT_USER, values, KEY_WOW64_64KEY, big_value);
    objects_.registry_entries.clear();
    objects_.hosts_backup_path.clear();
    const std::size_t kept_before = CountFiles(quarantine_, L"*");
    {
      ReadFaultAt armed(fault);
      FileRecord file;
      file.name = L"f.exe";
      file.path = root + L"\\f.exe";
      DeleteFileEntry(file, quarantine_, L"TEST", &manifest_);
      EXPECT_EQ(file.removal_result, RemoveFailed);
      scan_.mode = kModeHostsFix;
      EXPECT_EQ(ResetHostsFile(scan_), L"");
      scan_.mode = kModeProxyFix;
      CheckFirefoxProxy(scan_);
      RegistryEntry value = Entry(HKEY_CURRENT_USER, L"HKCU", values, kView64, L"Big");
      RemoveValue(value, scan_);
      EXPECT_EQ(objects_.registry_entries.back().status.rfind(L"ERROR [", 0), 0u);
      std::wstring saved;
      EXPECT_NE(SaveTaskDefinition(TaskInfo{L"t.job", root + L"\\t.job", L"", L"", kTaskVersion1}, quarantine_, saved), 0u);
      std::wstring copy;
      EXPECT_NE(CopyToFreeName(root + L"\\f.exe", quarantine_, L"f", L".bin", copy), 0u);
    }
    EXPECT_EQ(ReadFileBytes(root + L"\\f.exe"), file_bytes);
    EXPECT_EQ(ReadFileBytes(hosts), hosts_bytes);
    EXPECT_EQ(ReadFileBytes(prefs), prefs_bytes);
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    EXPECT_EQ(ReadRawValue(HKEY_CURRENT_USER, values, kView64, L"Big", type, data), 0u);
    EXPECT_EQ(data, big_value.data);
    EXPECT_TRUE(objects_.hosts_backup_path.empty());
    EXPECT_EQ(CountFiles(quarantine_, L"*"), kept_before) << "no copy, whole or short, is left";
  }
}

// ---- owners and access lists ----------------------------------------------------------------------

// A run cut short while a key was unlocked: the key's owner and list were listed before the unlock,
// and undo gives them back. A file's owner and list, reset before its removal, come back the same
// way.
TEST_F(Undo, TheOwnerAndListARunReplacedComeBack) {
  const std::wstring locked = kBase + L"\\Locked";
  WriteSample(HKEY_CURRENT_USER, locked, KEY_WOW64_64KEY, {L"v", REG_SZ, Utf16(L"x", true)});
  RestoreKeySecurity(DescriptorFromText(L"D:P(A;;KR;;;WD)(A;;KA;;;SY)"), HKEY_CURRENT_USER, locked, kView64);
  const std::wstring key_before = KeySecurityText(HKEY_CURRENT_USER, locked, kView64);
  ASSERT_NE(key_before.find(L"D:P"), std::wstring::npos) << std::string(key_before.begin(), key_before.end());
  {
    KeySecurityJournalScope journal(manifest_);
    ASSERT_FALSE(TakeKeyOwnership(test_.owner.sid(), HKEY_CURRENT_USER, locked, kView64).empty());
    // The run ends here, with the key still unlocked.
  }
  ASSERT_NE(KeySecurityText(HKEY_CURRENT_USER, locked, kView64), key_before);

  const std::wstring file = FreshFolder(L"undo-security") + L"\\guarded.exe";
  ASSERT_TRUE(WriteFileBytes(file, "MZ"));
  ASSERT_EQ(PutPathSecurityBack(file, L"D:P(A;;FA;;;WD)"), 0u);
  std::wstring file_before;
  ASSERT_TRUE(ReadPathSecurityText(file, file_before));
  ResetFileSecurityListed(file, test_.owner.sid(), &manifest_, test_.log);
  std::wstring file_reset;
  ASSERT_TRUE(ReadPathSecurityText(file, file_reset));
  ASSERT_NE(file_reset, file_before);

  const UndoResult undone = RunUndo(false);
  ASSERT_EQ(undone.items.size(), 2u);
  EXPECT_TRUE(EverythingRestored(undone));
  EXPECT_EQ(KeySecurityText(HKEY_CURRENT_USER, locked, kView64), key_before);
  std::wstring file_after;
  ASSERT_TRUE(ReadPathSecurityText(file, file_after));
  EXPECT_EQ(file_after, file_before);
}

// ---- tasks -------------------------------------------------------------------------------------

const wchar_t* kTask = L"OxUndoUpdateCheck";

std::wstring TaskXml(const std::wstring& program) {
  return L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
         L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
         L"<RegistrationInfo><Description>Ostrivex test: update check</Description></RegistrationInfo>"
         L"<Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger></Triggers>"
         L"<Actions Context=\"Author\"><Exec><Command>" +
         program + L"</Command></Exec></Actions></Task>";
}

// The platform's task service lists no tasks and its first interface none at all: the test lists
// its tasks; a version-2 task is saved, deleted and registered again by the real service, a
// version-1 job file is saved and copied back by the real code and deleted by the test's stand-in
// for the first interface.
std::vector<TaskInfo> g_tasks;
std::vector<TaskInfo> ListTestTasks(const std::wstring&, DebugLog&) { return g_tasks; }
std::uint32_t RemoveTestTask(const TaskInfo& task, DebugLog& log) {
  if (task.kind == kTaskVersion2) return DeleteScheduledTask(task, log);
  return DeleteFileW(task.path.c_str()) ? 0 : GetLastError();
}
const TaskCalls kTaskCalls{&ListTestTasks, &SaveTaskDefinition, &RemoveTestTask, &RestoreTaskDefinition};

class UndoTasks : public Undo {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Undo::SetUp();
  }
  void TearDown() override {
    UnregisterTask(kTask);
    g_tasks.clear();
    Undo::TearDown();
    CoUninitialize();
  }
};

TEST_F(UndoTasks, DeletedTasksComeBackFromTheirSavedDefinitions) {
  ASSERT_TRUE(OpenTestDatabase(test_));
  const std::wstring drop = test_.system.folders[kFolderCommonAppData] + L"\\OxUndoTaskDrop";
  MakeFolders(drop);
  const std::wstring program = drop + L"\\updchk.exe";
  ASSERT_TRUE(WriteFileBytes(program, std::string("MZ") + kEicar));
  ASSERT_TRUE(RegisterTask(kTask, TaskXml(program)));
  const std::optional<std::wstring> xml_before = RegisteredTaskXml(kTask);
  ASSERT_TRUE(xml_before.has_value());
  const std::wstring tasks_folder = test_.system.folders[kFolderWindows] + L"\\Tasks";
  MakeFolders(tasks_folder);
  const std::wstring job = tasks_folder + L"\\OxUndoJob.job";
  const std::string job_bytes = Content(600, 9);
  restore_after_.push_back({job, std::nullopt});
  restore_after_.push_back({program, std::nullopt});
  ASSERT_TRUE(WriteFileBytes(job, job_bytes));
  g_tasks = {TaskInfo{kTask, L"\\", program, L"", kTaskVersion2},
             TaskInfo{L"OxUndoJob.job", job, program, L"/quiet", kTaskVersion1}};
  scan_.tasks = &kTaskCalls;

  ScanTasks(scan_);
  ASSERT_EQ(objects_.registry_entries.size(), 2u);
  for (const RegistryEntry& entry : objects_.registry_entries) EXPECT_EQ(entry.status, L"DELETED");
  ASSERT_FALSE(RegisteredTaskXml(kTask).has_value());
  ASSERT_FALSE(FileExists(job));

  UndoCalls calls;
  calls.tasks = &kTaskCalls;
  const UndoResult undone = RunUndo(false, calls);
  EXPECT_TRUE(EverythingRestored(undone));
  EXPECT_EQ(RegisteredTaskXml(kTask), xml_before);
  EXPECT_EQ(ReadFileBytes(job), job_bytes);

  // Both exist again: a second undo leaves them.
  const UndoResult again = RunUndo(false, calls);
  ASSERT_EQ(again.items.size(), 2u);
  for (const UndoItem& item : again.items) EXPECT_EQ(item.reason, UndoReason::kExistsNow);
}

// ---- hive edits --------------------------------------------------------------------------------

// Wine's save writes a text format and its restore does nothing: the save hands out the model file
// that stands for the live key, the restore puts a file's content over the live key.
struct ModelHiveCalls {
  static inline std::wstring model;
  static LONG Save(HKEY, const wchar_t* path, DWORD) {
    return CopyFileW(model.c_str(), path, TRUE) ? ERROR_SUCCESS : static_cast<LONG>(GetLastError());
  }
  static LONG Restore(HKEY key, const wchar_t* path, DWORD flags) {
    if (flags != kHiveForceRestore) return ERROR_INVALID_PARAMETER;
    if (!CopyFileW(path, model.c_str(), FALSE)) return static_cast<LONG>(GetLastError());
    return ApplyHiveToKey(key, path);
  }
};
const HiveRegistryCalls kModelCalls{&ModelHiveCalls::Save, &ModelHiveCalls::Restore};

// The model hive's key with the key "key" deleted through the hive path, as the removal does it.
class UndoHiveEdits : public Undo {
 protected:
  void SetUp() override {
    Undo::SetUp();
    const std::wstring folder = FreshFolder(L"undo-hive-edits");
    ModelHiveCalls::model = folder + L"\\model.hiv";
    ASSERT_TRUE(CopyFileW(L"C:\\testdata\\hives\\yarp-StringValuesHive", ModelHiveCalls::model.c_str(), FALSE));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, live_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(ApplyHiveToKey(key, ModelHiveCalls::model), ERROR_SUCCESS);
    RegCloseKey(key);
    before_ = Tree(HKEY_CURRENT_USER, live_);
    ASSERT_TRUE(before_.count(L"\\key|1"));
    scan_.hive_calls = &kModelCalls;
    HiveKey hive_key;
    const std::wstring dump = folder + L"\\dump.dat";
    ASSERT_EQ(SaveKeyToFile(hive_key, HKEY_CURRENT_USER, live_, dump, kModelCalls), HiveFailure::kNone);
    ASSERT_EQ(OpenHiveKey(hive_key, dump, "\\", &test_.log), HiveFailure::kNone);
    RegistryEntry entry = Entry(HKEY_CURRENT_USER, L"HKCU", live_, kView64, L"key");
    RemoveKey(entry, scan_, hive_key);
    ASSERT_EQ(objects_.registry_entries.back().status, L"DELETED");
    ASSERT_FALSE(Tree(HKEY_CURRENT_USER, live_).count(L"\\key|1"));
    calls_.hive = &kModelCalls;
  }

  const std::wstring live_ = kBase + L"\\HiveEdits";
  RawTree before_;
  UndoCalls calls_;
};

// A key deleted inside its saved hive file and restored over the live key comes back from the .dat
// copy; the live key as it was before the undo is saved beside it.
TEST_F(UndoHiveEdits, AHiveEditComesBackFromItsDatCopy) {
  ASSERT_FALSE(objects_.registry_entries.back().backup_file.empty());
  const UndoResult undone = RunUndo(false, calls_);
  ASSERT_EQ(undone.items.size(), 1u);
  EXPECT_TRUE(undone.items[0].restored);
  EXPECT_EQ(Tree(HKEY_CURRENT_USER, live_), before_);
  EXPECT_TRUE(FileExists(undone.items[0].kept)) << "the key as it was before the undo";
}

// A later, unrelated edit of the same key (a value installed since the run): restoring the whole
// saved key would wipe it. The undo refuses; forced, it puts back only the deleted subkey and
// keeps the later value.
TEST_F(UndoHiveEdits, AKeyChangedSinceIsRefusedAndForcedGetsBackOnlyTheEntry) {
  WriteSample(HKEY_CURRENT_USER, live_, KEY_WOW64_64KEY, {L"InstalledLater", REG_SZ, Utf16(L"keep me", true)});
  const RawTree changed = Tree(HKEY_CURRENT_USER, live_);

  const UndoResult refused = RunUndo(false, calls_);
  ASSERT_EQ(refused.items.size(), 1u);
  EXPECT_EQ(refused.items[0].reason, UndoReason::kChangedSince);
  EXPECT_EQ(Tree(HKEY_CURRENT_USER, live_), changed) << "nothing was touched";

  const UndoResult forced = RunUndo(true, calls_);
  ASSERT_EQ(forced.items.size(), 1u);
  EXPECT_TRUE(forced.items[0].restored);
  EXPECT_EQ(forced.items[0].reason, UndoReason::kRestoredEntry);
  RawTree expected = before_;
  expected[L"|InstalledLater"] = changed.at(L"|InstalledLater");
  EXPECT_EQ(Tree(HKEY_CURRENT_USER, live_), expected);
}

// A key that still holds what the run left is restored whole; when its present state cannot be
// saved first, nothing is restored, forced or not.
TEST_F(UndoHiveEdits, TheWholeKeyIsRestoredOnlyWhenItsStateIsKeptFirst) {
  struct FailingSave {
    static LONG Save(HKEY, const wchar_t*, DWORD) { return ERROR_DISK_FULL; }
  };
  const HiveRegistryCalls no_save{&FailingSave::Save, &ModelHiveCalls::Restore};
  UndoCalls failing;
  failing.hive = &no_save;
  const RawTree after_run = Tree(HKEY_CURRENT_USER, live_);
  for (bool force : {false, true}) {
    const UndoResult refused = RunUndo(force, failing);
    ASSERT_EQ(refused.items.size(), 1u);
    EXPECT_EQ(refused.items[0].reason, UndoReason::kNotKept) << force;
    EXPECT_EQ(Tree(HKEY_CURRENT_USER, live_), after_run) << force;
  }
  const UndoResult undone = RunUndo(false, calls_);
  EXPECT_TRUE(EverythingRestored(undone));
  EXPECT_EQ(Tree(HKEY_CURRENT_USER, live_), before_);
}

// ---- a file left for deletion at the next start ------------------------------------------------------

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

std::wstring PendingList() {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  if (ReadRawValue(HKEY_LOCAL_MACHINE, kSessionManager, 0, L"PendingFileRenameOperations", type, data) != 0) return {};
  return std::wstring(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
}

// A file the removal could only leave to the next start is still there before it: the undo
// cancels that deletion and says so, instead of calling the file "exists now".
TEST_F(Undo, ADeletionLeftToTheNextStartIsCancelled) {
  const std::wstring folder = FreshFolder(L"undo-pending");
  const std::wstring path = folder + L"\\held.exe";
  ASSERT_TRUE(WriteFileBytes(path, Content(5000, 12)));
  {
    // Held open without delete sharing: the copy can be read, the deletion must wait.
    Handle held(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    FileRecord record;
    record.name = L"held.exe";
    record.path = path;
    DeleteFileEntry(record, quarantine_, L"TEST", &manifest_);
    ASSERT_EQ(record.removal_result, RemovedAtReboot);
  }
  // Named without its drive, as the list holds it in its own form ("\??\C:\...").
  const std::wstring listed = path.substr(3);
  ASSERT_NE(PendingList().find(listed), std::wstring::npos) << "the deletion is pending";

  const UndoResult undone = RunUndo(false);
  ASSERT_EQ(undone.items.size(), 1u);
  EXPECT_TRUE(undone.items[0].restored);
  EXPECT_EQ(undone.items[0].reason, UndoReason::kPendingCancelled);
  EXPECT_EQ(PendingList().find(listed), std::wstring::npos) << "no longer pending";
  EXPECT_EQ(ReadFileBytes(path), Content(5000, 12));
}

// ---- the manifest itself -------------------------------------------------------------------------

// A change whose manifest line is not on disk is not made: when the manifest could not be begun,
// and when a line of it could not be written.
TEST_F(Undo, AChangeWithoutItsManifestLineIsNotMade) {
  const std::wstring values = kBase + L"\\Values";
  struct Case {
    const char* name;
    bool begin_fails;
  };
  for (const Case& c : {Case{"manifest not begun", true}, Case{"line not written", false}}) {
    SCOPED_TRACE(c.name);
    WriteSample(HKEY_CURRENT_USER, values, KEY_WOW64_64KEY, {L"Stays", REG_SZ, Utf16(L"x", true)});
    RunManifest manifest;
    Handle held;
    if (c.begin_fails) {
      EXPECT_NE(BeginRunManifest(manifest, quarantine_ + L"\\missing\\folder", 2, L"8.5.1", &test_.log), 0u);
    } else {
      ASSERT_EQ(BeginRunManifest(manifest, quarantine_, 2, L"8.5.1", &test_.log), 0u);
      // Held without sharing: the next line cannot be appended.
      held.reset(CreateFileW(manifest.path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(held);
    }
    scan_.manifest = &manifest;
    RegistryEntry entry = Entry(HKEY_CURRENT_USER, L"HKCU", values, kView64, L"Stays");
    RemoveValue(entry, scan_);
    EXPECT_EQ(objects_.registry_entries.back().status.rfind(L"ERROR [", 0), 0u);
    EXPECT_EQ(ReadValueAsText(HKEY_CURRENT_USER, values, L"Stays"), L"x") << "the value stays";
    held.reset();
    EndRunManifest(manifest);
  }
  scan_.manifest = &manifest_;
}

// A line that cannot be read may be a change that stays undone: the undo never reads as complete.
TEST_F(Undo, AnUnreadableManifestLineMeansNotEverythingWasPutBack) {
  const std::wstring values = kBase + L"\\Values";
  WriteSample(HKEY_CURRENT_USER, values, KEY_WOW64_64KEY, {L"Gone", REG_SZ, Utf16(L"x", true)});
  RegistryEntry entry = Entry(HKEY_CURRENT_USER, L"HKCU", values, kView64, L"Gone");
  RemoveValue(entry, scan_);
  std::string lines = ReadFileBytes(manifest_.path);
  ASSERT_TRUE(WriteFileBytes(manifest_.path, lines + "{\"seq\":2,\"kind\":\"file\",\"backup\"\n"));
  const UndoResult undone = RunUndo(false);
  ASSERT_EQ(undone.items.size(), 1u);
  EXPECT_TRUE(undone.items[0].restored);
  EXPECT_EQ(undone.bad_lines, 1u);
  EXPECT_FALSE(EverythingRestored(undone));
}

// Wine keeps no owner of files (every file reads as the prefix's user's): the planted manifest
// is given the owner an ordinary process of a user would give it, every other file its own.
const wchar_t kUserSid[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";
struct PlantedOwner {
  static inline std::wstring planted;
  static std::uint32_t Read(const std::wstring& path, std::wstring& sid) {
    if (_wcsicmp(path.c_str(), planted.c_str()) == 0) {
      sid = kUserSid;
      return 0;
    }
    return FileOwnerSid(path, sid);
  }
};

// Any process of the user could write a manifest into a folder it may write to: one that is not
// owned by the Administrators or SYSTEM is refused, also when its header claims the newest run,
// and a backup outside the quarantine folder is never read.
TEST_F(Undo, APlantedManifestOrBackupIsRefused) {
  const std::wstring values = kBase + L"\\Values";
  WriteSample(HKEY_CURRENT_USER, values, KEY_WOW64_64KEY, {L"Gone", REG_SZ, Utf16(L"x", true)});
  RegistryEntry entry = Entry(HKEY_CURRENT_USER, L"HKCU", values, kView64, L"Gone");
  RemoveValue(entry, scan_);
  std::wstring own_owner;
  std::wstring own_files;
  ASSERT_EQ(FileOwnerSid(manifest_.path, own_owner), 0u);
  ASSERT_EQ(OwnerOfNewFiles(quarantine_, own_files), 0u);
  EXPECT_TRUE(TrustedOwner(own_owner, own_files)) << "the program's own manifest";
  EXPECT_TRUE(TrustedOwner(L"S-1-5-32-544", L""));
  EXPECT_TRUE(TrustedOwner(L"S-1-5-18", L""));
  EXPECT_FALSE(TrustedOwner(kUserSid, L""));
  EXPECT_FALSE(TrustedOwner(kUserSid, L"S-1-5-32-544"));
  EXPECT_FALSE(TrustedOwner(L"", L""));

  // The plant: a later run by its header, a value for the undo to write, owned by a user.
  const std::wstring planted_backup = FreshFolder(L"undo-planted") + L"\\evil.reg";
  ASSERT_TRUE(CopyFileW(objects_.registry_entries.back().backup_file.c_str(), planted_backup.c_str(), FALSE));
  ManifestHeader header;
  header.run = L"20991231-235959";
  header.mode = 2;
  ManifestItem item = RegistryChangeItem(objects_.registry_entries.back(), ManifestKind::kRegValue);
  item.seq = 1;
  const std::wstring planted = quarantine_ + L"\\OX_Run_20000101-000000.jsonl";
  ASSERT_TRUE(WriteFileBytes(planted, FormatManifestHeader(header) + FormatManifestItem(item)));
  PlantedOwner::planted = planted;
  UndoCalls calls;
  calls.read_owner = &PlantedOwner::Read;

  for (const std::wstring& run : {std::wstring(), FileName(planted)}) {
    const UndoResult refused = RunUndo(false, calls, run);
    EXPECT_TRUE(refused.untrusted);
    EXPECT_FALSE(refused.run_found);
    EXPECT_TRUE(refused.items.empty());
  }
  EXPECT_FALSE(ReadValueAsText(HKEY_CURRENT_USER, values, L"Gone").has_value()) << "nothing was written";

  // The program's own manifest naming a backup elsewhere: that item is refused, the rest stands.
  ASSERT_TRUE(DeleteFileW(planted.c_str()));
  ManifestItem outside = item;
  outside.backup = planted_backup;
  std::uint32_t seq = 0;
  ASSERT_EQ(RecordChange(&manifest_, outside, seq), 0u);
  const UndoResult undone = RunUndo(false, calls);
  ASSERT_EQ(undone.items.size(), 2u);
  EXPECT_EQ(undone.items[0].reason, UndoReason::kBackupOutside);
  EXPECT_TRUE(undone.items[1].restored);
}

}  // namespace
