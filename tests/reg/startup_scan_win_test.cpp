// The startup-folder and scheduled-task scanners against the prefix's real profiles, shortcuts and
// task service, with the shipped database judging: what Scan records and queues, what Delete
// removes (only after a good quarantine copy or a saved task definition) and what it keeps.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <taskschd.h>
#include <userenv.h>

#include <set>
#include <string>
#include <vector>

#include "files/quarantine.h"
#include "files/shortcut_win.h"
#include "reg/startup_scan_win.h"
#include "reg/task_scheduler_win.h"
#include "report/registry_category.h"
#include "report/report_format.h"
#include "report/scan_objects.h"
#include "tests/support/app_driver_win.h"
#include "tests/support/scan_context_win.h"
#include "tests/support/task_service_win.h"

namespace {

const char* kEicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

void WriteBytes(const std::wstring& path, const std::string& bytes) { ASSERT_TRUE(WriteFileBytes(path, bytes)); }

std::string ReadBytes(const std::wstring& path) { return ReadFileBytes(path); }

std::wstring LastComponent(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

std::wstring ProfilesFolder() {
  wchar_t folder[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  GetProfilesDirectoryW(folder, &size);
  return folder;
}

// Delete after a Scan whose rows the user left checked, except those named.
void PrepareDelete(ScanContext& scan, const std::set<std::wstring>& unchecked = {}) {
  ScanObjects& objects = *scan.objects;
  objects.selection_backup = objects.registry_entries;
  for (RegistryEntry& entry : objects.selection_backup) entry.selected = unchecked.count(entry.value_name) == 0;
  objects.registry_entries.clear();
  objects.quarantine_files.clear();
  scan.delete_mode = true;
}

const RegistryEntry* FindEntry(const ScanObjects& objects, const std::wstring& name) {
  for (const RegistryEntry& entry : objects.registry_entries) {
    if (entry.value_name == name) return &entry;
  }
  return nullptr;
}

std::set<std::wstring> QueuedNames(const ScanObjects& objects) {
  std::set<std::wstring> names;
  for (const FileRecord& file : objects.quarantine_files) names.insert(file.name);
  return names;
}

class StartupFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    test_.system.quarantine_folder = FreshFolder(L"startup-quarantine");
    ASSERT_TRUE(OpenTestDatabase(test_));
    const std::wstring& startup = test_.system.folders[kFolderStartup];
    const std::wstring& profile = test_.system.folders[kFolderProfile];
    ASSERT_FALSE(profile.empty());
    ASSERT_EQ(startup.compare(0, profile.size(), profile), 0) << "the user's startup folder is in the profile";
    suffix_ = startup.substr(profile.size());
    user_ = LastComponent(profile);
    user_startup_ = startup;
    other_startup_ = ProfilesFolder() + L"\\OxAlice" + suffix_;
    common_startup_ = test_.system.folders[kFolderCommonStartup];
    for (const std::wstring& folder : {user_startup_, other_startup_, common_startup_}) MakeFolders(folder);
    // A profile without a startup folder at all.
    MakeFolders(ProfilesFolder() + L"\\OxBob");

    // A digit-named program the user's startup folder starts: flagged.
    digits_ = user_startup_ + L"\\48213.exe";
    WriteBytes(digits_, std::string("MZ") + kEicar);
    // A shortcut in another profile's startup folder to rundll32 running a library in the common
    // application data: flagged, and the library queued.
    drop_folder_ = test_.system.folders[kFolderCommonAppData] + L"\\OxStartupDrop";
    MakeFolders(drop_folder_);
    dll_ = drop_folder_ + L"\\mscfg.dll";
    WriteBytes(dll_, std::string("MZ") + kEicar);
    rundll_ = test_.system.folders[kFolderSystem] + L"\\rundll32.exe";
    ASSERT_TRUE(WriteShortcut(other_startup_ + L"\\Config Helper.lnk", rundll_, L"\"" + dll_ + L"\",Start"));
    // The everyday kind: a reader's fast-start helper in Program Files, linked from the common folder.
    reader_ = test_.system.folders[kFolderProgramFiles] + L"\\Adobe\\Reader 9.0\\Reader\\reader_sl.exe";
    MakeFolders(test_.system.folders[kFolderProgramFiles] + L"\\Adobe\\Reader 9.0\\Reader");
    WriteBytes(reader_, "MZ reader fast start");
    ASSERT_TRUE(WriteShortcut(common_startup_ + L"\\Adobe Reader Speed Launch.lnk", reader_, L""));
    // Per-user installs that start from their user's startup folder: the file-sync client of the
    // user running the scan and of another profile, each in its own user's application data.
    for (const std::wstring& profile : {test_.system.folders[kFolderProfile], ProfilesFolder() + L"\\OxAlice"}) {
      const std::wstring client = profile + test_.system.folders[kFolderAppData].substr(test_.system.folders[kFolderProfile].size()) +
                                  L"\\Dropbox\\bin";
      MakeFolders(client);
      WriteBytes(client + L"\\Dropbox.exe", "MZ file sync client");
    }
    ASSERT_TRUE(WriteShortcut(user_startup_ + L"\\Dropbox.lnk", test_.system.folders[kFolderAppData] + L"\\Dropbox\\bin\\Dropbox.exe", L"/home"));
    alice_client_ = ProfilesFolder() + L"\\OxAlice" +
                    test_.system.folders[kFolderAppData].substr(test_.system.folders[kFolderProfile].size()) +
                    L"\\Dropbox\\bin\\Dropbox.exe";
    ASSERT_TRUE(WriteShortcut(other_startup_ + L"\\Dropbox.lnk", alice_client_, L"/home"));
    // A text file in a startup folder is neither a program nor a shortcut.
    WriteBytes(user_startup_ + L"\\notes.txt", "not started");
  }
  void TearDown() override {
    DeleteFileW(digits_.c_str());
    DeleteFileW((other_startup_ + L"\\Config Helper.lnk").c_str());
    DeleteFileW((common_startup_ + L"\\Adobe Reader Speed Launch.lnk").c_str());
    DeleteFileW((user_startup_ + L"\\notes.txt").c_str());
    DeleteFileW((user_startup_ + L"\\Dropbox.lnk").c_str());
    DeleteFileW((other_startup_ + L"\\Dropbox.lnk").c_str());
    CoUninitialize();
  }
  void ScanAll() {
    ScanUserStartupFolders(scan_);
    ScanCommonStartupFolder(scan_);
  }

  TestScan test_;
  ScanContext& scan_ = test_.scan;
  ScanObjects& objects_ = test_.objects;
  std::wstring suffix_, user_, user_startup_, other_startup_, common_startup_;
  std::wstring digits_, drop_folder_, dll_, rundll_, reader_, alice_client_;
};

// Scan lists the flagged program and the rundll32 shortcut of two profiles with their labels, the
// data the report prints, and queues the library; the reader's shortcut, the per-user file-sync
// client of both profiles, the text file and the profile without a startup folder give nothing.
// Nothing is removed.
TEST_F(StartupFolders, ScanListsFlaggedItemsOfEveryProfileAndLeavesTheRest) {
  ScanAll();
  ASSERT_EQ(objects_.registry_entries.size(), 2u);
  const RegistryEntry* program = FindEntry(objects_, L"48213.exe");
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->tag, L"STARTUP");
  EXPECT_EQ(program->category, kCategoryStartupProgram);
  EXPECT_EQ(program->user_label, user_);
  EXPECT_EQ(program->value_text, digits_);
  EXPECT_EQ(program->status, L"FOUND");

  const RegistryEntry* link = FindEntry(objects_, L"Config Helper.lnk");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->category, kCategoryStartupShortcut);
  EXPECT_EQ(link->user_label, L"OxAlice");
  EXPECT_TRUE(equal_ignoring_case(link->value_text.substr(0, link->value_text.find(L'|')), rundll_))
      << std::string(link->value_text.begin(), link->value_text.end());
  EXPECT_NE(link->value_text.find(L"|\"" + dll_ + L"\",Start"), std::wstring::npos);
  EXPECT_EQ(link->status, L"FOUND");
  const std::wstring line = RegistryLine(*link);
  EXPECT_NE(line.find(L"Config Helper.lnk @OxAlice : "), std::wstring::npos);

  std::set<std::wstring> queued = QueuedNames(objects_);
  EXPECT_EQ(queued.count(L"mscfg.dll"), 1u);
  EXPECT_EQ(queued.count(L"rundll32.exe"), 0u) << "the system's own program is never queued";
  EXPECT_EQ(queued.count(L"reader_sl.exe"), 0u);
  EXPECT_EQ(test_.shown.registry_lists.size(), 2u);
  EXPECT_TRUE(FileExists(digits_));
  EXPECT_TRUE(FileExists(other_startup_ + L"\\Config Helper.lnk"));
}

// Delete removes the checked program only after its scrambled copy is in the quarantine (which
// gives back the original bytes) and logs the removal; the row left unchecked stays with its file,
// and its library is not queued (the shortcut still starts it).
TEST_F(StartupFolders, DeleteQuarantinesFirstAndKeepsTheUncheckedRow) {
  const std::string original = ReadBytes(digits_);
  ScanAll();
  PrepareDelete(scan_, {L"Config Helper.lnk"});
  ScanAll();
  const RegistryEntry* program = FindEntry(objects_, L"48213.exe");
  const RegistryEntry* link = FindEntry(objects_, L"Config Helper.lnk");
  ASSERT_NE(program, nullptr);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(program->status, L"DELETED");
  EXPECT_FALSE(FileExists(digits_));
  EXPECT_EQ(link->status, L"NOT SELECTED");
  EXPECT_TRUE(FileExists(other_startup_ + L"\\Config Helper.lnk"));
  EXPECT_EQ(QueuedNames(objects_).count(L"mscfg.dll"), 0u);
  EXPECT_EQ(QueuedNames(objects_).count(L"48213.exe"), 0u) << "already in the quarantine";

  const std::wstring& quarantine = test_.system.quarantine_folder;
  std::string copy = ReadBytes(quarantine + L"\\48213.exe.vir");
  ASSERT_EQ(copy.size(), original.size());
  ScrambleBytes(reinterpret_cast<std::uint8_t*>(copy.data()), copy.size(), 0);
  EXPECT_EQ(copy, original);
  std::vector<std::wstring> log = ReadUtf8Lines(quarantine + L"\\QuarantineReport.txt");
  bool logged = false;
  for (const std::wstring& line : log) logged = logged || line == L"[48213.exe.vir] -> " + digits_;
  EXPECT_TRUE(logged) << "the removal is in the quarantine log";
}

// Without a quarantine copy the file is the only one there is: it stays, and the row says why.
TEST_F(StartupFolders, DeleteKeepsAFileWhoseCopyFails) {
  ScanAll();
  PrepareDelete(scan_);
  test_.system.quarantine_folder = L"C:\\ox-tests\\no-such-folder\\OX_Quarantine";
  ScanAll();
  const RegistryEntry* program = FindEntry(objects_, L"48213.exe");
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->status.rfind(L"ERROR [0x", 0), 0u) << std::string(program->status.begin(), program->status.end());
  EXPECT_TRUE(FileExists(digits_));
  EXPECT_TRUE(FileExists(other_startup_ + L"\\Config Helper.lnk"));
  EXPECT_TRUE(FileExists(dll_));
}

// The shortcut reader gives the target and the arguments as saved; a file that is no shortcut
// reads as nothing.
TEST_F(StartupFolders, ShortcutReaderReadsTargetAndArguments) {
  std::wstring target, arguments;
  ASSERT_TRUE(ReadShortcut(other_startup_ + L"\\Config Helper.lnk", target, arguments));
  EXPECT_TRUE(equal_ignoring_case(target, rundll_));
  EXPECT_EQ(arguments, L"\"" + dll_ + L"\",Start");
  EXPECT_FALSE(ReadShortcut(user_startup_ + L"\\notes.txt", target, arguments));
  EXPECT_TRUE(target.empty());
  EXPECT_FALSE(ReadShortcut(user_startup_ + L"\\missing.lnk", target, arguments));

  // Many at once: each result belongs to its own file, in the order asked; what is no shortcut
  // reads as nothing.
  std::vector<std::wstring> paths;
  for (int i = 0; i < 30; ++i) {
    paths.push_back(user_startup_ + L"\\many" + std::to_wstring(i) + L".lnk");
    ASSERT_TRUE(WriteShortcut(paths.back(), reader_, L"/arg" + std::to_wstring(i)));
  }
  paths.insert(paths.begin() + 7, user_startup_ + L"\\notes.txt");
  paths.push_back(user_startup_ + L"\\missing.lnk");
  std::vector<ShortcutText> read = ReadShortcuts(paths);
  ASSERT_EQ(read.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(to_utf8(paths[i]));
    if (i == 7 || i + 1 == paths.size()) {
      EXPECT_TRUE(read[i].target.empty() && read[i].arguments.empty());
      continue;
    }
    const std::size_t n = i < 7 ? i : i - 1;
    EXPECT_TRUE(equal_ignoring_case(read[i].target, reader_));
    EXPECT_EQ(read[i].arguments, L"/arg" + std::to_wstring(n));
  }
  for (std::size_t i = 0; i < paths.size(); ++i) DeleteFileW(paths[i].c_str());
}

// --- Scheduled tasks ---------------------------------------------------------------------------

const wchar_t* kBadTask = L"OxUpdateCheck";
const wchar_t* kGoodTask = L"OxNotepadReminder";

std::wstring TaskXml(const std::wstring& description, const std::wstring& command) {
  return L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
         L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
         L"  <RegistrationInfo><Description>" + description + L"</Description></RegistrationInfo>\n"
         L"  <Settings><Enabled>false</Enabled></Settings>\n"
         L"  <Actions Context=\"Author\"><Exec><Command>" + command + L"</Command></Exec></Actions>\n"
         L"</Task>\n";
}

// The platform's task service lists no tasks: the test lists the ones it registered, with the
// program each runs, and the real service saves and deletes them.
std::vector<TaskInfo> g_listed_tasks;
std::vector<TaskInfo> ListRegisteredTestTasks(const std::wstring&, DebugLog&) { return g_listed_tasks; }
const TaskCalls kTestTaskCalls{&ListRegisteredTestTasks, &SaveTaskDefinition, &DeleteScheduledTask};

class ScheduledTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    test_.system.quarantine_folder = FreshFolder(L"task-quarantine");
    ASSERT_TRUE(OpenTestDatabase(test_));
    scan_.tasks = &kTestTaskCalls;
    const std::wstring drop = test_.system.folders[kFolderCommonAppData] + L"\\OxTaskDrop";
    MakeFolders(drop);
    bad_program_ = drop + L"\\updchk.exe";
    WriteBytes(bad_program_, std::string("MZ") + kEicar);
    notepad_ = test_.system.folders[kFolderSystem] + L"\\notepad.exe";
    ASSERT_TRUE(RegisterTask(kBadTask, TaskXml(L"Ostrivex test: update check", bad_program_)));
    ASSERT_TRUE(RegisterTask(kGoodTask, TaskXml(L"Ostrivex test: reminder", notepad_)));
    // The flagged task passes no arguments: its command line ends with the blank between the two.
    // Per-user browser updaters, the scanning user's and another profile's, each in its own user's
    // local application data: listed by the service for every user, judged as their own user's.
    const std::wstring local_part =
        test_.system.folders[kFolderLocalAppData].substr(test_.system.folders[kFolderProfile].size());
    std::vector<std::wstring> updaters;
    for (const std::wstring& profile : {test_.system.folders[kFolderProfile], ProfilesFolder() + L"\\OxAlice"}) {
      MakeFolders(profile + local_part + L"\\Google\\Update");
      updaters.push_back(profile + local_part + L"\\Google\\Update\\GoogleUpdate.exe");
      WriteBytes(updaters.back(), "MZ per-user updater");
    }
    g_listed_tasks = {TaskInfo{kBadTask, L"\\", bad_program_, L"", kTaskVersion2},
                      TaskInfo{kGoodTask, L"\\", notepad_, L"C:\\users\\Public\\reminder.txt", kTaskVersion2},
                      TaskInfo{L"GoogleUpdateTaskUserS-1-5-21-1000Core", L"\\", updaters[0], L"/c", kTaskVersion2},
                      TaskInfo{L"GoogleUpdateTaskUserS-1-5-21-1001Core", L"\\", updaters[1], L"/c", kTaskVersion2}};
  }
  void TearDown() override {
    UnregisterTask(kBadTask);
    UnregisterTask(kGoodTask);
    g_listed_tasks.clear();
    CoUninitialize();
  }

  TestScan test_;
  ScanContext& scan_ = test_.scan;
  ScanObjects& objects_ = test_.objects;
  std::wstring bad_program_, notepad_;
};

// Scan records the flagged task (command line with its trailing blank, the report's task line) and
// queues its program; the reminder running the system's editor and the per-user updaters of both
// users are left alone; nothing is deleted.
TEST_F(ScheduledTasks, ScanFindsTheFlaggedTaskOnly) {
  ScanTasks(scan_);
  ASSERT_EQ(objects_.registry_entries.size(), 1u);
  const RegistryEntry& entry = objects_.registry_entries.front();
  EXPECT_EQ(entry.value_name, kBadTask);
  EXPECT_EQ(entry.tag, L"TASK");
  EXPECT_EQ(entry.category, kCategoryTask);
  EXPECT_EQ(entry.value_text, bad_program_ + L" ");
  EXPECT_EQ(entry.status, L"FOUND");
  EXPECT_NE(RegistryLine(entry).find(std::wstring(kBadTask) + L" : " + bad_program_ + L" "), std::wstring::npos);
  EXPECT_EQ(QueuedNames(objects_), std::set<std::wstring>{L"updchk.exe"});
  EXPECT_TRUE(TaskRegistered(kBadTask));
}

// A task whose row a previous Delete run left unchecked reads "NOT SELECTED" in Scan mode too.
TEST_F(ScheduledTasks, UncheckedTaskIsNotSelectedEvenInScanMode) {
  ScanTasks(scan_);
  objects_.selection_backup = objects_.registry_entries;
  objects_.selection_backup.front().selected = false;
  objects_.registry_entries.clear();
  ScanTasks(scan_);
  ASSERT_EQ(objects_.registry_entries.size(), 1u);
  EXPECT_EQ(objects_.registry_entries.front().status, L"NOT SELECTED");
  EXPECT_TRUE(TaskRegistered(kBadTask));
}

// Delete saves the flagged task's definition into the quarantine folder, then deletes it from the
// service; the legitimate task stays.
TEST_F(ScheduledTasks, DeleteSavesTheDefinitionThenDeletesTheTask) {
  ScanTasks(scan_);
  PrepareDelete(scan_);
  ScanTasks(scan_);
  ASSERT_EQ(objects_.registry_entries.size(), 1u);
  EXPECT_EQ(objects_.registry_entries.front().status, L"DELETED");
  EXPECT_FALSE(TaskRegistered(kBadTask));
  EXPECT_TRUE(TaskRegistered(kGoodTask));
  EXPECT_EQ(QueuedNames(objects_), std::set<std::wstring>{L"updchk.exe"});

  const std::wstring saved = test_.system.quarantine_folder + L"\\Task_OxUpdateCheck.xml";
  std::string bytes = ReadBytes(saved);
  ASSERT_GE(bytes.size(), 2u) << "the definition is saved as Task_<name>.xml";
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
  std::wstring xml(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / sizeof(wchar_t));
  EXPECT_NE(xml.find(L"<Task"), std::wstring::npos);
  EXPECT_NE(xml.find(L"Ostrivex test: update check"), std::wstring::npos);
}

// When the definition cannot be saved the task is kept and the row says why; nothing is queued.
TEST_F(ScheduledTasks, DeleteKeepsATaskWhoseDefinitionCannotBeSaved) {
  ScanTasks(scan_);
  PrepareDelete(scan_);
  test_.system.quarantine_folder = L"C:\\ox-tests\\no-such-folder\\OX_Quarantine";
  ScanTasks(scan_);
  ASSERT_EQ(objects_.registry_entries.size(), 1u);
  EXPECT_EQ(objects_.registry_entries.front().status, L"ERROR [0x3]");
  EXPECT_TRUE(TaskRegistered(kBadTask));
  EXPECT_TRUE(objects_.quarantine_files.empty());
}

// A first-interface task is saved as a copy of its .job file; a second save never overwrites the
// first; a job file that is gone cannot be saved.
TEST_F(ScheduledTasks, JobFilesAreCopiedUnderNamesThatNeverOverwrite) {
  const std::wstring windows = FreshFolder(L"task-windows");
  MakeFolders(windows + L"\\Tasks");
  const std::string job = std::string("\x01\x05\x00\x00job bytes", 13);
  WriteBytes(windows + L"\\Tasks\\Nightly.job", job);
  TaskInfo task{L"Nightly.job", windows + L"\\Tasks\\Nightly.job", L"x.exe", L"", kTaskVersion1};
  const std::wstring& folder = test_.system.quarantine_folder;
  std::wstring first, second;
  ASSERT_EQ(SaveTaskDefinition(task, folder, first), 0u);
  ASSERT_EQ(SaveTaskDefinition(task, folder, second), 0u);
  EXPECT_EQ(first, folder + L"\\Task_Nightly.job");
  EXPECT_EQ(second, folder + L"\\Task_Nightly(1).job");
  EXPECT_EQ(ReadBytes(first), job);
  EXPECT_EQ(ReadBytes(second), job);

  TaskInfo missing{L"Gone.job", windows + L"\\Tasks\\Gone.job", L"x.exe", L"", kTaskVersion1};
  std::wstring none;
  EXPECT_EQ(SaveTaskDefinition(missing, folder, none), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(none.empty());
}

}  // namespace
