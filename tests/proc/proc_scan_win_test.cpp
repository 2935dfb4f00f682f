// The process, window, residue and service checks on real processes of the prefix: a stand-in
// program runs under names and titles that the shipped database black-lists, and the checks are
// called in-process as the pre-scan calls them.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "db/pattern_lists.h"
#include "db/signature_db.h"
#include "db/signature_lookups.h"
#include "detect/scan_context_win.h"
#include "platform/debug_log.h"
#include "platform/system_info_win.h"
#include "platform/text.h"
#include "proc/kill_win.h"
#include "proc/process_checks_win.h"
#include "proc/process_judge.h"
#include "proc/process_list_win.h"
#include "proc/process_scan_win.h"
#include "proc/service_scan_win.h"
#include "report/scan_objects.h"
#include "tests/support/app_driver_win.h"

extern const unsigned char kProcTestHelper[];
extern const unsigned kProcTestHelper_size;

namespace {

const wchar_t* const kFolder = L"C:\\proctest";

std::wstring HelperAt(const std::wstring& name) {
  CreateDirectoryW(kFolder, nullptr);
  std::wstring path = std::wstring(kFolder) + L"\\" + name;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  DWORD written = 0;
  WriteFile(file, kProcTestHelper, kProcTestHelper_size, &written, nullptr);
  CloseHandle(file);
  return written == kProcTestHelper_size ? path : std::wstring();
}

struct Started {
  HANDLE process = nullptr;
  DWORD pid = 0;
  std::wstring path;
};

// Starts the stand-in as `name` with the given arguments.
Started Start(const std::wstring& name, const std::wstring& arguments) {
  Started started;
  started.path = HelperAt(name);
  if (started.path.empty()) return started;
  std::wstring command = L"\"" + started.path + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(started.path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    return started;
  }
  CloseHandle(info.hThread);
  started.process = info.hProcess;
  started.pid = info.dwProcessId;
  // The module list of a process that has not finished loading is empty: wait until it names the
  // program's own image, which is what the scans read first.
  WaitForInputIdle(info.hProcess, 5000);
  for (int i = 0; i < 200; ++i) {
    const std::vector<ModuleInfo> modules = list_modules(started.pid);
    if (std::any_of(modules.begin(), modules.end(),
                    [&](const ModuleInfo& m) { return equal_ignoring_case(m.path, started.path); })) {
      break;
    }
    Sleep(50);
  }
  return started;
}

bool Ended(const Started& started, DWORD ms = 5000) {
  return WaitForSingleObject(started.process, ms) == WAIT_OBJECT_0;
}

void Stop(Started& started) {
  if (started.process == nullptr) return;
  TerminateProcess(started.process, 0);
  WaitForSingleObject(started.process, 5000);
  CloseHandle(started.process);
  started.process = nullptr;
}

const ProcessEntry* FindEntry(const ScanObjects& objects, DWORD pid) {
  for (const ProcessEntry& entry : objects.processes) {
    if (entry.pid == pid && entry.kind != 2) return &entry;
  }
  return nullptr;
}

bool Queued(const ScanObjects& objects, const std::wstring& path) {
  return std::any_of(objects.quarantine_files.begin(), objects.quarantine_files.end(),
                     [&](const FileRecord& file) { return equal_ignoring_case(file.path, path); });
}

std::string Listed(const ScanObjects& objects) {
  std::string text;
  for (const ProcessEntry& entry : objects.processes) {
    text += std::to_string(entry.pid) + " " + to_utf8(entry.name) + " [" + to_utf8(entry.tag) + "] " +
            to_utf8(entry.status) + "\n";
  }
  return text;
}

// What the scans read besides the result store: one database and one set of lists for the whole
// suite (opening them is the slow part), the running system's folders and the debug log.
struct SuiteState {
  SignatureDb db;
  PatternLists lists;
  SystemInfo system;
  DebugLog log;
};

// What the scans showed through the sink: the processes list's rows and the status lines.
struct ProcessRow {
  std::wstring status;
  std::wstring tag;
  std::uint32_t pid = 0;
  std::wstring name;
  std::wstring path;
};
struct Shown {
  std::vector<ProcessRow> rows;
  std::vector<std::wstring> statuses;
};

void AddRow(void* target, const std::wstring& status, const std::wstring& tag, std::uint32_t pid,
            const std::wstring& name, const std::wstring& path) {
  static_cast<Shown*>(target)->rows.push_back({status, tag, pid, name, path});
}

void ShowStatus(void* target, const std::wstring& text) { static_cast<Shown*>(target)->statuses.push_back(text); }

class ProcessScan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    state_ = new SuiteState;
    state_->system = BuildSystemInfo();
    ASSERT_TRUE(open_signature_db(state_->db));
    BuildPathMacros(state_->system, state_->lists.macros);
    load_patterns(state_->db, state_->lists);
    load_signatures(state_->db, state_->lists);
  }
  static void TearDownTestSuite() {
    close_signature_db(state_->db);
    delete state_;
  }
  void SetUp() override {
    objects_.Clear();
    shown_ = Shown();
    scan_ = ScanContext();
    scan_.db = &state_->db;
    scan_.lists = &state_->lists;
    scan_.objects = &objects_;
    scan_.system = &state_->system;
    scan_.log = &state_->log;
    scan_.text.instance = GetModuleHandleW(nullptr);  // the string tables linked into the test
    scan_.no_kill = false;
    scan_.driver = nullptr;  // no driver: the ladder ends with the user-mode methods
    scan_.sink.target = &shown_;
    scan_.sink.add_process_row = AddRow;
    scan_.sink.set_status = ShowStatus;
  }
  void TearDown() override {
    for (Started& started : started_) Stop(started);
  }
  Started& Launch(const std::wstring& name, const std::wstring& arguments) {
    started_.push_back(Start(name, arguments));
    return started_.back();
  }

  // The row shown for this process id (not a module's); null when there is none.
  const ProcessRow* RowOf(DWORD pid) const {
    for (const ProcessRow& row : shown_.rows) {
      if (row.pid == pid && row.tag != L"DLL") return &row;
    }
    return nullptr;
  }

  static SuiteState* state_;
  ScanObjects objects_;
  Shown shown_;
  ScanContext scan_;
  std::deque<Started> started_;  // references to its elements stay valid as it grows
};
SuiteState* ProcessScan::state_ = nullptr;

// The lines of the debug log without their time stamps.
std::vector<std::wstring> LogTexts(const std::wstring& path) {
  std::vector<std::wstring> texts;
  for (const std::wstring& line : ReadUtf8Lines(path)) {
    std::size_t tab = line.find(L'\t');
    texts.push_back(tab == std::wstring::npos ? line : line.substr(tab + 1));
  }
  return texts;
}

TEST_F(ProcessScan, BlackListedProcessIsKilledAndItsImageQueued) {
  Started& bad = Launch(L"hbmain.exe", L"sleep");
  ASSERT_NE(bad.process, nullptr);
  const std::wstring log_path = std::wstring(kFolder) + L"\\debug.log";
  DeleteFileW(log_path.c_str());
  state_->log.path = log_path;
  state_->log.enabled = true;
  ScanProcesses(scan_);
  state_->log.enabled = false;
  const std::vector<std::wstring> log = LogTexts(log_path);
  const std::wstring pid = std::to_wstring(bad.pid);
  for (const std::wstring& expected :
       {L"[Check Processes] _KILLING_ [" + pid + L"] hbmain.exe {BLACKLIST:Adware Hotbar}",
        std::wstring(L"[KILL] Trying to kill..."), L"[KILL] [" + pid + L"] hbmain.exe -> KILLED [TermProc]"}) {
    EXPECT_NE(std::find(log.begin(), log.end(), expected), log.end()) << to_utf8(expected);
  }
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [](const std::wstring& line) { return line.rfind(L"[Check Residu] [", 0) == 0; }),
            log.end())
      << "the residue pass follows";
  const ProcessEntry* entry = FindEntry(objects_, bad.pid);
  ASSERT_NE(entry, nullptr) << Listed(objects_);
  EXPECT_EQ(entry->status, L"KILLED [TermProc]");
  EXPECT_EQ(entry->tag, L"BLACKLIST");
  EXPECT_EQ(entry->tag2, L"Adware Hotbar");
  EXPECT_EQ(entry->kind, 0u);
  EXPECT_TRUE(entry->exists);
  EXPECT_TRUE(equal_ignoring_case(entry->path, bad.path)) << to_utf8(entry->path);
  EXPECT_TRUE(Ended(bad));
  EXPECT_TRUE(Queued(objects_, bad.path));
  EXPECT_EQ(std::count_if(objects_.processes.begin(), objects_.processes.end(),
                          [&](const ProcessEntry& e) { return e.pid == bad.pid; }),
            1)
      << "the residue pass does not report it again";
  EXPECT_NE(objects_.services_pid, kNoProcessId) << "Wine runs services.exe";
  EXPECT_EQ(FindEntry(objects_, GetCurrentProcessId()), nullptr);
  // The processes list shows the finding with its status, and the status line named the process.
  const ProcessRow* row = RowOf(bad.pid);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->status, L"KILLED [TermProc]");
  EXPECT_EQ(row->tag, L"BLACKLIST");
  EXPECT_EQ(row->name, L"hbmain.exe");
  EXPECT_TRUE(equal_ignoring_case(row->path, bad.path));
  EXPECT_NE(std::find(shown_.statuses.begin(), shown_.statuses.end(), L"Checking processes... ->\t\thbmain.exe"),
            shown_.statuses.end());
}

TEST_F(ProcessScan, NoKillLeavesTheProcessRunning) {
  scan_.no_kill = true;
  Started& bad = Launch(L"hbmain.exe", L"sleep");
  ASSERT_NE(bad.process, nullptr);
  ScanProcesses(scan_);
  const ProcessEntry* entry = FindEntry(objects_, bad.pid);
  ASSERT_NE(entry, nullptr) << Listed(objects_);
  EXPECT_EQ(entry->status, L"[NoKill]");
  EXPECT_FALSE(Ended(bad, 500));
  EXPECT_TRUE(Queued(objects_, bad.path));
  EXPECT_EQ(std::count_if(objects_.processes.begin(), objects_.processes.end(),
                          [&](const ProcessEntry& e) { return e.pid == bad.pid; }),
            1);
}

TEST_F(ProcessScan, SvchostNotStartedByTheServiceManager) {
  Started& fake = Launch(L"svchost.exe", L"sleep");
  CreateDirectoryW(L"C:\\proctest\\case", nullptr);
  Started& other_case = Launch(L"case\\SvcHost.exe", L"sleep");
  ASSERT_NE(fake.process, nullptr);
  ASSERT_NE(other_case.process, nullptr);
  ScanProcesses(scan_);
  const ProcessEntry* entry = FindEntry(objects_, fake.pid);
  ASSERT_NE(entry, nullptr) << Listed(objects_);
  EXPECT_EQ(entry->tag, L"SVCHOST");
  EXPECT_EQ(entry->kind, 1u);
  EXPECT_EQ(entry->status, L"KILLED [TermProc]");
  EXPECT_TRUE(Ended(fake));
  // Another letter case never takes the rule; the chain still finds a system name out of place.
  const ProcessEntry* cased = FindEntry(objects_, other_case.pid);
  ASSERT_NE(cased, nullptr) << Listed(objects_);
  EXPECT_EQ(cased->kind, 0u);
  EXPECT_EQ(cased->tag, L"HJNAME");
}

TEST_F(ProcessScan, ResiduePassKillsWhatIsLeftOfQueuedFiles) {
  Started& leftover = Launch(L"leftover.exe", L"sleep");
  Started& bystander = Launch(L"bystander.exe", L"sleep");
  ASSERT_NE(leftover.process, nullptr);
  FileRecord queued;
  queued.name = L"leftover.exe";
  queued.path = leftover.path;
  objects_.quarantine_files.push_back(queued);
  ScanResidueProcesses(scan_);
  const ProcessEntry* entry = FindEntry(objects_, leftover.pid);
  ASSERT_NE(entry, nullptr) << Listed(objects_);
  EXPECT_EQ(entry->tag, L"RESIDUE");
  EXPECT_EQ(entry->status, L"KILLED [TermProc]");
  EXPECT_TRUE(Ended(leftover));
  EXPECT_EQ(FindEntry(objects_, bystander.pid), nullptr);
  EXPECT_FALSE(Ended(bystander, 200));
}

TEST_F(ProcessScan, BlackListedWindowTitleKillsItsOwner) {
  Started& rogue = Launch(L"tool.exe", L"window \"Security Tool\"");
  ASSERT_NE(rogue.process, nullptr);
  for (int i = 0; i < 50 && FindWindowW(nullptr, L"Security Tool") == nullptr; ++i) Sleep(100);
  ASSERT_NE(FindWindowW(nullptr, L"Security Tool"), nullptr);
  Started& harmless = Launch(L"harmless.exe", L"window \"Notes of today\"");
  ScanWindows(scan_);
  ASSERT_EQ(objects_.windows.size(), 1u);
  const WindowEntry& entry = objects_.windows[0];
  EXPECT_EQ(entry.window_title, L"Security Tool");
  EXPECT_EQ(entry.tag, L"Rogue Security Tool");  // the family's display name
  EXPECT_EQ(entry.type_text, L"WINDOW");
  EXPECT_EQ(entry.name, L"tool.exe");
  EXPECT_EQ(entry.pid, rogue.pid);
  EXPECT_EQ(entry.status, L"KILLED [TermProc]");
  EXPECT_TRUE(Ended(rogue));
  EXPECT_TRUE(Queued(objects_, rogue.path));
  EXPECT_FALSE(Ended(harmless, 200));
  const ProcessRow* row = RowOf(rogue.pid);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->tag, L"WINDOW");
  EXPECT_EQ(row->status, L"KILLED [TermProc]");
}

TEST_F(ProcessScan, BlackListedServiceIsStopped) {
  const std::wstring image = HelperAt(L"updater.exe");
  ASSERT_FALSE(image.empty());
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  const std::wstring command = L"\"" + image + L"\" service WajamUpdater";
  SC_HANDLE service = CreateServiceW(manager, L"WajamUpdater", L"WajamUpdater", SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                     command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr) << GetLastError();
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  SERVICE_STATUS status = {};
  for (int i = 0; i < 100 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_RUNNING; ++i) {
    Sleep(100);
  }
  ASSERT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  std::optional<std::wstring> path = service_image_path(L"WajamUpdater");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, command);
  EXPECT_FALSE(service_image_path(L"NoSuchServiceAnywhere").has_value());
  std::vector<std::wstring> names = list_services();
  EXPECT_NE(std::find(names.begin(), names.end(), L"WajamUpdater"), names.end());

  ScanServices(scan_);
  const ProcessEntry* entry = nullptr;
  for (const ProcessEntry& e : objects_.processes) {
    if (e.name == L"WajamUpdater") entry = &e;
  }
  ASSERT_NE(entry, nullptr) << Listed(objects_);
  EXPECT_EQ(entry->status, L"STOPPED");
  EXPECT_EQ(entry->tag, L"SERVICE");
  EXPECT_EQ(entry->tag2, L"Adware Wajam");
  EXPECT_EQ(objects_.processes.size(), 1u) << Listed(objects_);
  for (int i = 0; i < 100 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i) {
    Sleep(100);
  }
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  // Stopping a stopped service is not an error.
  EXPECT_TRUE(stop_service_tree(L"WajamUpdater", state_->log));
  EXPECT_FALSE(stop_service_tree(L"NoSuchServiceAnywhere", state_->log));
  DeleteService(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

TEST_F(ProcessScan, BlackListedModuleIsUnloadedAndTheProcessLives) {
  // The stand-in's own image serves as the module: only its name is black-listed.
  const std::wstring module = HelperAt(L"SPtool.dll");
  ASSERT_FALSE(module.empty());
  Started& host = Launch(L"host.exe", L"load " + module);
  ASSERT_NE(host.process, nullptr);
  auto loaded = [&] {
    for (const ModuleInfo& m : list_modules(host.pid)) {
      if (equal_ignoring_case(m.path, module)) return true;
    }
    return false;
  };
  // The stand-in loads the module after it starts: on a busy machine that takes a moment.
  bool was_loaded = false;
  for (int i = 0; i < 100 && !(was_loaded = loaded()); ++i) Sleep(100);
  ASSERT_TRUE(was_loaded);
  ProcessEntry entry;
  entry.name = L"host.exe";
  entry.path = host.path;
  entry.pid = host.pid;
  check_process_modules(scan_, entry, false);
  ASSERT_EQ(objects_.processes.size(), 1u) << Listed(objects_);
  const ProcessEntry& found = objects_.processes[0];
  EXPECT_EQ(found.kind, 2u);
  EXPECT_EQ(found.tag, L"DLL");
  EXPECT_EQ(found.tag2, L"Browser hijacker Conduit Search Protect");  // modules keep the family as the reason
  EXPECT_EQ(found.status, L"UNLOADED");
  EXPECT_EQ(found.name, L"host.exe");
  EXPECT_TRUE(equal_ignoring_case(found.module_path, module));
  EXPECT_TRUE(Queued(objects_, module));
  EXPECT_FALSE(Queued(objects_, host.path));
  EXPECT_FALSE(loaded());
  EXPECT_FALSE(Ended(host, 200)) << "the process itself is not killed";

  // The residue pass only flags what is already queued: nothing loaded is left.
  objects_.processes.clear();
  check_process_modules(scan_, entry, true);
  EXPECT_TRUE(objects_.processes.empty()) << Listed(objects_);
}

TEST_F(ProcessScan, Rundll32CommandLineNamesTheFiles) {
  const std::wstring dll = HelperAt(L"mywebsearch1.dll");
  ASSERT_FALSE(dll.empty());
  ProcessEntry entry;
  entry.name = L"rundll32.exe";
  entry.path = state_->system.folders[kFolderSystem] + L"\\rundll32.exe";
  entry.command_line = entry.path + L" " + dll + L",Start";
  EXPECT_TRUE(check_rundll32_process(scan_, entry, false));
  EXPECT_TRUE(Queued(objects_, dll));
  EXPECT_EQ(objects_.quarantine_files.size(), 1u) << "rundll32.exe itself is not queued";

  objects_.quarantine_files.clear();
  entry.command_line.clear();
  EXPECT_FALSE(check_rundll32_process(scan_, entry, false)) << "no command line, nothing to judge";
  entry.command_line = entry.path + L" " + state_->system.folders[kFolderSystem] + L"\\shell32.dll,Control_RunDLL";
  EXPECT_FALSE(check_rundll32_process(scan_, entry, false));
  EXPECT_TRUE(objects_.quarantine_files.empty());
}

TEST_F(ProcessScan, HiddenProcessJudgement) {
  struct Case {
    const wchar_t* name;
    const wchar_t* path;
    bool flagged;
  };
  const std::wstring temp = state_->system.folders[kFolderWindows] + L"\\Temp\\a.exe";
  const std::wstring sys32 = state_->system.folders[kFolderSystem] + L"\\ctfmon.exe";
  const std::wstring misplaced = L"C:\\proctest\\lsass.exe";
  const Case cases[] = {
      {L"a.exe", temp.c_str(), true},                  // suspicious folder
      {L"12345678.exe", L"C:\\proctest\\12345678.exe", true},  // made of digits
      {L"hbmain.exe", L"C:\\proctest\\hbmain.exe", true},      // FILES_BL
      {L"lsass.exe", misplaced.c_str(), true},         // a system name out of place
      {L"ctfmon.exe", sys32.c_str(), false},           // white-listed: not reported at all
      {L"notes.exe", L"C:\\proctest\\notes.exe", false},
  };
  for (const Case& c : cases) {
    ProcessEntry entry;
    entry.name = c.name;
    entry.path = c.path;
    EXPECT_EQ(judge_hidden(state_->db, state_->lists, state_->system, entry), c.flagged) << to_utf8(entry.path);
    EXPECT_EQ(entry.tag, L"HIDDEN");
  }
  // A process of the snapshot is never hidden (others may start or end between the snapshot and
  // the probes, so the rest of the machine is not asserted on).
  std::vector<ProcessEntry> hidden;
  find_hidden_processes(hidden);
  for (const ProcessEntry& entry : hidden) EXPECT_NE(entry.pid, GetCurrentProcessId());
}

TEST_F(ProcessScan, LadderHelpersOnRealProcesses) {
  std::wstring status;
  // No such process and no driver: every method fails and the error is reported.
  EXPECT_FALSE(kill_process(0x7FFFFFF0u, scan_, status));
  EXPECT_EQ(status.rfind(L"ERROR [0x", 0), 0u) << to_utf8(status);
  EXPECT_EQ(status.back(), L']');
  SetLastError(0);
  EXPECT_EQ(try_kill(0x7FFFFFF0u), kKillNone);
  const DWORD ladder_error = GetLastError();
  EXPECT_NE(ladder_error, 0u);

  // The status names the ladder's error, not whatever the log line between left behind: opening
  // an existing log file sets ERROR_ALREADY_EXISTS.
  const std::wstring log_path = std::wstring(kFolder) + L"\\kill_error.log";
  HANDLE existing = CreateFileW(log_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(existing, INVALID_HANDLE_VALUE);
  CloseHandle(existing);
  state_->log.path = log_path;
  state_->log.enabled = true;
  const bool killed = kill_process(0x7FFFFFF0u, scan_, status);
  state_->log.enabled = false;
  EXPECT_FALSE(killed);
  EXPECT_NE(ladder_error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(status, error_status(ladder_error));
  EXPECT_FALSE(unload_module(0x7FFFFFF0u, 0x10000000u));

  Started& closable = Launch(L"closeme.exe", L"window \"Close me\"");
  ASSERT_NE(closable.process, nullptr);
  close_process_by_name(L"CLOSEME.EXE");
  EXPECT_TRUE(Ended(closable));

  const std::wstring path = HelperAt(L"started.exe");
  EXPECT_TRUE(start_program(path));
  EXPECT_NE(find_process_id(L"started.exe"), kNoProcessId);
  close_process_by_name(L"started.exe");  // it has nothing to do without arguments and ends anyway
  EXPECT_FALSE(start_program(L"C:\\proctest\\missing.exe"));
  EXPECT_EQ(find_process_id(L"no-such-process.exe"), kNoProcessId);

  // Each method of the ladder ends a process on its own.
  const KillSteps& steps = WindowsKillSteps();
  struct Method {
    const char* name;
    bool (*kill)(std::uint32_t);
  };
  const Method methods[] = {{"TerminateProcess", steps.terminate_process},
                            {"NtTerminateProcess", steps.nt_terminate_process},
                            {"job object", steps.job_object},
                            {"threads", steps.threads}};
  // Not the debug object: Wine refuses to attach a debugger through a handle with only the
  // suspend-resume and query rights that Windows asks for (0xC0000022); its place in the ladder is
  // checked through the function pointers.
  for (const Method& method : methods) {
    Started& victim = Launch(L"victim.exe", L"sleep");
    ASSERT_NE(victim.process, nullptr);
    EXPECT_TRUE(method.kill(victim.pid)) << method.name;
    EXPECT_TRUE(Ended(victim)) << method.name;
    EXPECT_FALSE(method.kill(0x7FFFFFF0u)) << method.name << " on a process that does not exist";
  }

  // The real ladder ends a plain process with its first method.
  Started& plain = Launch(L"plain.exe", L"sleep");
  EXPECT_EQ(try_kill(plain.pid), kKillTerminateProcess);
  EXPECT_TRUE(Ended(plain));
}

}  // namespace
