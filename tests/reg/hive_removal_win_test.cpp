// Keys the registry functions cannot change, removed through a saved hive file: a locked service
// through its Services key's file, and values and subkeys hidden from the API. Wine saves keys in
// a text format of its own and restores nothing, so the save and restore calls are the test's:
// the save hands out a real hive file (made by the test command with hivexsh from the same keys
// and values the test puts in the live registry, plus what the API is to hide), the restore puts a
// file's content over the live key. Everything between (open, backup, edit, write, the
// comparison, the statuses) runs on those real files.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlwapi.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hive/hive_file.h"
#include "hive/hive_key_win.h"
#include "reg/flagged_entry_win.h"
#include "reg/hidden_keys_scan_win.h"
#include "reg/hive_removal_win.h"
#include "reg/locked_service_win.h"
#include "reg/reg_key.h"
#include "report/registry_category.h"
#include "report/scan_objects.h"
#include "tests/support/app_driver_win.h"
#include "tests/support/hive_values_win.h"
#include "tests/support/scan_context_win.h"

namespace {

const std::wstring kModels = L"C:\\ox-hive-models";
const std::wstring kTestRoot = L"Software\\OstrivexTest";
const std::wstring kServices = L"Software\\OstrivexTest\\Services";
const std::wstring kRun = L"Software\\OstrivexTest\\Run";

// The registry's save and restore as Windows does them, over one model file that stands for the
// live key: a save copies it, a restore makes the restored file the model and puts its content
// over the live key.
struct FakeHiveCalls {
  static inline std::wstring model;
  static inline LONG restore_result = ERROR_SUCCESS;
  static inline int saves = 0;
  static inline int restores = 0;

  static LONG Save(HKEY, const wchar_t* path, DWORD format) {
    ++saves;
    if (format != kHiveLatestFormat) return ERROR_INVALID_PARAMETER;
    return CopyFileW(model.c_str(), path, FALSE) ? ERROR_SUCCESS : static_cast<LONG>(GetLastError());
  }
  static LONG Restore(HKEY key, const wchar_t* path, DWORD flags) {
    ++restores;
    if (flags != kHiveForceRestore) return ERROR_INVALID_PARAMETER;
    if (restore_result != ERROR_SUCCESS) return restore_result;
    if (!CopyFileW(path, model.c_str(), FALSE)) return static_cast<LONG>(GetLastError());
    return ApplyHiveToKey(key, path);
  }
};
const HiveRegistryCalls kFakeCalls{&FakeHiveCalls::Save, &FakeHiveCalls::Restore};

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

bool KeyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool HasKeyUnder(const HiveValues& values, const std::wstring& key) {
  return std::any_of(values.begin(), values.end(), [&](const auto& item) { return item.first.rfind(key, 0) == 0; });
}

std::vector<std::wstring> Statuses(const ScanObjects& objects) {
  std::vector<std::wstring> statuses;
  for (const RegistryEntry& entry : objects.registry_entries) statuses.push_back(entry.value_name + L"=" + entry.status);
  return statuses;
}

class HiveRemoval : public ::testing::Test {
 protected:
  // The live key `path` made from the model file `model_name` (a fresh copy the test may change).
  void SetUpKey(HKEY root, const std::wstring& path, const wchar_t* model_name) {
    ASSERT_TRUE(FileExists(kModels + L"\\" + model_name)) << "the test command makes the models (hive_models.sh)";
    root_ = root;
    path_ = path;
    const std::wstring folder = FreshFolder(L"hive-removal");
    FakeHiveCalls::model = folder + L"\\" + model_name;
    ASSERT_TRUE(CopyFileW((kModels + L"\\" + model_name).c_str(), FakeHiveCalls::model.c_str(), FALSE));
    FakeHiveCalls::restore_result = ERROR_SUCCESS;
    FakeHiveCalls::saves = 0;
    FakeHiveCalls::restores = 0;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(ApplyHiveToKey(key, FakeHiveCalls::model), ERROR_SUCCESS);
    RegCloseKey(key);

    test_.system.folders[kFolderTemp] = FreshFolder(L"hive-removal-temp");
    test_.system.quarantine_folder = FreshFolder(L"hive-removal-quarantine");
    dump_ = test_.system.folders[kFolderTemp] + L"\\dump.dat";
    test_.log.enabled = true;
    test_.log.path = FreshFolder(L"hive-removal-log") + L"\\debug.log";
    scan_.hive_calls = &kFakeCalls;
    scan_.delete_mode = true;
  }

  void TearDown() override {
    DeleteKeyInView(HKEY_LOCAL_MACHINE, kTestRoot, KEY_WOW64_64KEY);
    DeleteKeyInView(HKEY_CURRENT_USER, kTestRoot, KEY_WOW64_64KEY);
  }

  bool Logged(const std::wstring& text) const {
    const std::vector<std::wstring> lines = ReadUtf8Lines(test_.log.path);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::wstring& line) { return line.find(text) != std::wstring::npos; });
  }

  // The saved key open at `key_in_file`, as the scanners hold it; `saved` receives the file's bytes.
  void SaveAndOpen(HiveKey& hive_key, const std::string& key_in_file, std::string& saved) {
    ASSERT_EQ(SaveKeyToFile(hive_key, root_, path_, dump_, kFakeCalls), HiveFailure::kNone);
    saved = ReadFileBytes(dump_);
    ASSERT_FALSE(saved.empty());
    ASSERT_EQ(OpenHiveKey(hive_key, dump_, key_in_file, &test_.log), HiveFailure::kNone);
  }

  // A service's key entry whose removal through the registry functions failed.
  RegistryEntry FailedServiceEntry(const std::wstring& name) {
    RegistryEntry entry =
        PrepareEntry(HKEY_LOCAL_MACHINE, L"HKLM", kServices + L"\\" + name, kView64, L"Services", kCategoryService);
    entry.value_name = name;
    entry.reason_text = L"LOCK";
    entry.removal_result = ERROR_ACCESS_DENIED;
    entry.status = L"ERROR [0x5]";
    objects_.registry_entries.push_back(entry);
    return entry;
  }

  // Makes the service's key in the model count more subkeys than its index holds: the file can no
  // longer delete the key's tree, but still rewrite its values.
  void BreakServiceTreeInModel(const char* service) {
    std::string bytes = ReadFileBytes(FakeHiveCalls::model);
    std::unique_ptr<Hive> hive = load_hive(Narrow(FakeHiveCalls::model));
    ASSERT_TRUE(hive);
    const std::uint32_t cell = trav_path(*hive, 0, std::string("\\") + service, false);
    CloseHive(hive);
    ASSERT_NE(cell, 0u);
    const std::size_t subkey_count = kHivePageBase + cell + 4 + 0x14;
    ASSERT_EQ(bytes[subkey_count], 1);
    bytes[subkey_count] = 3;
    ASSERT_TRUE(WriteFileBytes(FakeHiveCalls::model, bytes));
  }

  TestScan test_;
  ScanContext& scan_ = test_.scan;
  ScanObjects& objects_ = test_.objects;
  HKEY root_ = nullptr;
  std::wstring path_;
  std::wstring dump_;
};

TEST_F(HiveRemoval, LockedServiceIsDeletedInTheSavedServicesKeyAndRestored) {
  SetUpKey(HKEY_LOCAL_MACHINE, kServices, L"services.hiv");
  const std::string unedited = ReadFileBytes(FakeHiveCalls::model);
  FileRecord program;
  program.name = L"locked-service.exe";
  program.path = L"C:\\ox-tests\\locked-service.exe";
  program.flagged = true;
  const RegistryEntry failed = FailedServiceEntry(L"OxLockedSvc");

  RemoveLockedServiceThroughHive(failed, kServices, {program}, scan_);

  ASSERT_EQ(objects_.registry_entries.size(), 1u) << "the failed removal is replaced by its outcome";
  const RegistryEntry& entry = objects_.registry_entries.back();
  EXPECT_EQ(entry.key_path, kServices);
  EXPECT_EQ(entry.value_name, L"OxLockedSvc");
  EXPECT_EQ(entry.status, L"DELETED");
  EXPECT_EQ(entry.removal_result, 0u);
  EXPECT_EQ(entry.category, static_cast<std::uint32_t>(kCategoryService));

  // dump.dat holds the Services key minus the service; the backup is the file before the edit.
  const HiveValues dumped = ReadHive(dump_);
  EXPECT_FALSE(HasKeyUnder(dumped, L"\\OxLockedSvc"));
  EXPECT_TRUE(dumped.count(L"\\OxGoodSvc:ImagePath"));
  ASSERT_EQ(CountFiles(test_.system.quarantine_folder, L"*.dat"), 1u);
  WIN32_FIND_DATAW found = {};
  HANDLE find = FindFirstFileW((test_.system.quarantine_folder + L"\\*.dat").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  EXPECT_TRUE(ReadFileBytes(test_.system.quarantine_folder + L"\\" + found.cFileName) == unedited);

  // After the restore the live service is gone, its neighbour untouched.
  EXPECT_EQ(FakeHiveCalls::restores, 1);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kServices + L"\\OxLockedSvc"));
  EXPECT_EQ(ReadValueAsText(HKEY_LOCAL_MACHINE, kServices + L"\\OxGoodSvc", L"Start"), L"3");
  ASSERT_EQ(objects_.quarantine_files.size(), 1u) << "the program goes with its service";
  EXPECT_EQ(objects_.quarantine_files[0].path, program.path);
  EXPECT_TRUE(Logged(L"[DIRECT] Read Key : " + kServices));
  EXPECT_TRUE(Logged(L"[Hive] Del key : OxLockedSvc"));
  EXPECT_TRUE(Logged(L"[Hive] Restore file to hive..."));
  EXPECT_TRUE(Logged(L"[DIRECT] Close Hive"));
}

TEST_F(HiveRemoval, ServiceThatCannotBeDeletedInTheFileIsDisabledThere) {
  SetUpKey(HKEY_LOCAL_MACHINE, kServices, L"services.hiv");
  BreakServiceTreeInModel("OxLockedSvc");
  FileRecord program;
  program.path = L"C:\\ox-tests\\locked-service.exe";
  program.flagged = true;
  const RegistryEntry failed = FailedServiceEntry(L"OxLockedSvc");

  RemoveLockedServiceThroughHive(failed, kServices, {program}, scan_);

  ASSERT_EQ(objects_.registry_entries.size(), 1u) << ::testing::PrintToString(Statuses(objects_));
  const RegistryEntry& entry = objects_.registry_entries.back();
  EXPECT_EQ(entry.key_path, kServices + L"\\OxLockedSvc");
  EXPECT_EQ(entry.value_name, L"Start");
  EXPECT_EQ(entry.status, L"REPLACED (4)");
  EXPECT_TRUE(entry.restore_from_path);
  EXPECT_EQ(entry.restore_path, kServices);
  EXPECT_TRUE(Logged(L"[Hive] Del Key error code : 0x2"));

  const HiveValues dumped = ReadHive(dump_);
  ASSERT_TRUE(dumped.count(L"\\OxLockedSvc:Start"));
  EXPECT_EQ(dumped.at(L"\\OxLockedSvc:Start").second, std::string("\x04\0\0\0", 4));
  EXPECT_EQ(ReadValueAsText(HKEY_LOCAL_MACHINE, kServices + L"\\OxLockedSvc", L"Start"), L"4");
  EXPECT_EQ(ReadValueAsText(HKEY_LOCAL_MACHINE, kServices + L"\\OxLockedSvc", L"ImagePath"),
            L"C:\\ox-tests\\locked-service.exe");
  EXPECT_EQ(FakeHiveCalls::restores, 1) << "the failed deletion wrote and restored nothing";
  EXPECT_TRUE(objects_.quarantine_files.empty()) << "a disabled service keeps its program";
}

// Every way an edit of the saved file stops before anything is written: the file, the live key and
// the restore stay untouched, and the entry says why.
TEST_F(HiveRemoval, AnEditThatDoesNotHappenWritesAndRestoresNothing) {
  SetUpKey(HKEY_LOCAL_MACHINE, kServices, L"services.hiv");
  BreakServiceTreeInModel("OxLockedSvc");
  enum class Operation { kRemoveKey, kRemoveValue, kReplaceValue };
  struct Case {
    const char* what;
    Operation operation;
    const wchar_t* name;
    std::vector<std::uint8_t> replacement;
    bool delete_mode;
    bool closed;
    const wchar_t* status;
  };
  const std::vector<Case> cases = {
      {"data equal to the file's", Operation::kReplaceValue, L"Start", {3, 0, 0, 0}, true, false, L"ALREADY SET (3)"},
      {"a replacement no free cell takes", Operation::kReplaceValue, L"Start", std::vector<std::uint8_t>(8000, 0x41),
       true, false, L"ERROR [0x1]"},
      {"a tree the file cannot delete", Operation::kRemoveKey, L"OxLockedSvc", {}, true, false, L"ERROR [0x2]"},
      {"a value the file does not hold", Operation::kRemoveValue, L"NoSuchValue", {}, true, false, L"ERROR [0x1]"},
      {"a closed hive", Operation::kRemoveValue, L"Start", {}, true, true, L"ERROR [0x6]"},
      {"Scan mode", Operation::kRemoveValue, L"Start", {}, false, false, L"FOUND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    objects_.registry_entries.clear();
    FakeHiveCalls::restores = 0;
    scan_.delete_mode = c.delete_mode;
    HiveKey hive_key;
    const bool on_service = c.operation != Operation::kRemoveKey;
    std::string saved;
    SaveAndOpen(hive_key, on_service ? "\\OxGoodSvc" : "\\", saved);
    const std::size_t backups = CountFiles(test_.system.quarantine_folder, L"*.dat");
    if (c.closed) CloseHiveKey(hive_key);

    RegistryEntry entry = PrepareEntry(HKEY_LOCAL_MACHINE, L"HKLM", on_service ? kServices + L"\\OxGoodSvc" : kServices,
                                       kView64, L"Services", kCategoryService);
    entry.value_name = c.name;
    entry.value_type = REG_DWORD;
    entry.replacement = c.replacement;
    if (c.replacement.size() > 4) entry.value_type = REG_BINARY;
    if (c.operation == Operation::kRemoveKey) RemoveKey(entry, scan_, hive_key);
    if (c.operation == Operation::kRemoveValue) RemoveValue(entry, scan_, hive_key);
    if (c.operation == Operation::kReplaceValue) ReplaceValue(entry, scan_, hive_key);

    ASSERT_EQ(objects_.registry_entries.size(), 1u);
    EXPECT_EQ(objects_.registry_entries[0].status, c.status);
    EXPECT_EQ(FakeHiveCalls::restores, 0);
    EXPECT_EQ(hive_key.closed, c.closed) << "a file not written stays open for the next item";
    const bool backed_up = c.delete_mode && !c.closed;
    EXPECT_EQ(CountFiles(test_.system.quarantine_folder, L"*.dat"), backups + (backed_up ? 1 : 0));
    CloseHiveKey(hive_key);
    EXPECT_TRUE(ReadFileBytes(dump_) == saved) << "the saved file was written";
  }
  EXPECT_EQ(ReadValueAsText(HKEY_LOCAL_MACHINE, kServices + L"\\OxGoodSvc", L"Start"), L"3");
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kServices + L"\\OxLockedSvc\\Parameters"));
}

class HiddenEntries : public HiveRemoval {
 protected:
  void SetUp() override {
    SetUpKey(HKEY_CURRENT_USER, kRun, L"run.hiv");
    // What the API is not to show: the live key lacks it, its saved file holds it.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kRun.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key), ERROR_SUCCESS);
    RegDeleteValueW(key, L"OxHidden1");
    RegDeleteValueW(key, L"OxHidden2");
    SHDeleteKeyW(key, L"OxHiddenKey");
    RegCloseKey(key);
    MakeFolders(L"C:\\ox-tests\\hidden");
    ASSERT_TRUE(WriteFileBytes(L"C:\\ox-tests\\hidden\\hidden1.exe", "MZ hidden payload"));
    ASSERT_TRUE(OpenTestDatabase(test_));
  }

  void Scan() { ScanHiddenEntries(HKEY_CURRENT_USER, kRun, L"RUN", kCategoryHiddenRun, scan_); }

  std::vector<std::wstring> Queued() const {
    std::vector<std::wstring> paths;
    for (const FileRecord& file : objects_.quarantine_files) paths.push_back(file.path);
    return paths;
  }
};

TEST_F(HiddenEntries, ScanListsWhatOnlyTheSavedFileHolds) {
  scan_.delete_mode = false;
  Scan();

  ASSERT_EQ(Statuses(objects_), (std::vector<std::wstring>{L"OxHidden1=FOUND", L"OxHidden2=FOUND",
                                                           L"OxHiddenKey=FOUND"}));
  const RegistryEntry& value = objects_.registry_entries[0];
  EXPECT_EQ(value.reason_text, L"HIDDEN VAL");
  EXPECT_EQ(value.category, static_cast<std::uint32_t>(kCategoryHiddenRun));
  EXPECT_EQ(value.tag, L"RUN");
  EXPECT_EQ(value.root_name, L"HKCU");
  EXPECT_EQ(value.key_path, kRun);
  EXPECT_EQ(value.value_text, L"C:\\ox-tests\\hidden\\hidden1.exe /quiet");
  EXPECT_EQ(value.value_type, static_cast<std::uint32_t>(REG_SZ));
  EXPECT_EQ(objects_.registry_entries[2].reason_text, L"HIDDEN KEY");
  EXPECT_EQ(test_.shown.registry_lists.size(), 3u);
  // The unknown program is taken; the system's editor that a hidden value names is not.
  EXPECT_EQ(Queued(), std::vector<std::wstring>{L"C:\\ox-tests\\hidden\\hidden1.exe"});
  EXPECT_EQ(objects_.quarantine_files[0].reason_tags, std::vector<std::wstring>{L"HIDDEN VAL"});
  EXPECT_EQ(FakeHiveCalls::restores, 0);
  EXPECT_EQ(CountFiles(test_.system.quarantine_folder, L"*.dat"), 0u);
  EXPECT_TRUE(Logged(L"[HIDDEN] _FOUND_ OxHidden1"));
  EXPECT_TRUE(Logged(L"[HIDDEN] Close Hive"));
}

TEST_F(HiddenEntries, DeleteRemovesEachCheckedItemInARoundOfItsOwn) {
  scan_.delete_mode = false;
  Scan();
  objects_.selection_backup = objects_.registry_entries;
  for (RegistryEntry& entry : objects_.selection_backup) entry.selected = entry.value_name != L"OxHidden2";
  objects_.registry_entries.clear();
  objects_.quarantine_files.clear();
  FakeHiveCalls::saves = 0;
  scan_.delete_mode = true;

  Scan();

  // The unchecked value is reported once, though the comparison began anew after each removal.
  EXPECT_EQ(Statuses(objects_), (std::vector<std::wstring>{L"OxHidden1=DELETED", L"OxHidden2=NOT SELECTED",
                                                           L"OxHiddenKey=DELETED"}));
  EXPECT_EQ(FakeHiveCalls::saves, 1);
  EXPECT_EQ(FakeHiveCalls::restores, 2);
  EXPECT_EQ(CountFiles(test_.system.quarantine_folder, L"*.dat"), 2u);
  const HiveValues live = ReadHive(FakeHiveCalls::model);
  EXPECT_FALSE(live.count(L":OxHidden1"));
  EXPECT_TRUE(live.count(L":OxHidden2"));
  EXPECT_TRUE(live.count(L":Vendor Tool"));
  EXPECT_FALSE(HasKeyUnder(live, L"\\OxHiddenKey"));
  EXPECT_FALSE(ReadValueAsText(HKEY_CURRENT_USER, kRun, L"OxHidden1"));
  EXPECT_TRUE(ReadValueAsText(HKEY_CURRENT_USER, kRun, L"Vendor Tool"));
  EXPECT_EQ(Queued(), std::vector<std::wstring>{L"C:\\ox-tests\\hidden\\hidden1.exe"});
}

TEST_F(HiddenEntries, AFailedRestoreEndsTheComparison) {
  FakeHiveCalls::restore_result = ERROR_ACCESS_DENIED;
  Scan();

  EXPECT_EQ(Statuses(objects_), std::vector<std::wstring>{L"OxHidden1=ERROR [0x5]"});
  EXPECT_EQ(FakeHiveCalls::restores, 1);
  EXPECT_TRUE(objects_.quarantine_files.empty()) << "the value still starts its program";
  EXPECT_TRUE(Logged(L"[HIDDEN] Comparison ended"));
  EXPECT_FALSE(Logged(L"[HIDDEN] Close Hive"));
}

}  // namespace
