// The decisions of the process checks that need no running process: the kill ladder's order and
// status texts, the structural rules and the residue rule, the bounded wait for a service, and
// which probed processes count as hidden.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/debug_log.h"
#include "proc/hidden_processes.h"
#include "proc/kill_ladder.h"
#include "proc/process_judge.h"
#include "proc/service_rules.h"

namespace {

// Which user-mode methods succeed, and the order in which the ladder asked them.
int g_succeeds_from = 99;  // methods with an index at or after this one succeed
std::vector<int> g_asked;
bool Step(int index) {
  g_asked.push_back(index);
  return index >= g_succeeds_from;
}
bool Terminate(std::uint32_t) { return Step(0); }
bool NtTerminate(std::uint32_t) { return Step(1); }
bool Job(std::uint32_t) { return Step(2); }
bool Threads(std::uint32_t) { return Step(3); }
bool Debug(std::uint32_t) { return Step(4); }
const KillSteps kSteps = {Terminate, NtTerminate, Job, Threads, Debug};

KillMethod LadderOnly(std::uint32_t pid) { return try_kill_with(kSteps, pid); }
bool g_driver_works = false;
int g_driver_asked = 0;
bool Driver(void*, std::uint32_t) {
  ++g_driver_asked;
  return g_driver_works;
}
std::uint32_t AccessDenied() { return 5; }

TEST(KillLadder, FirstWorkingMethodWinsInTheFixedOrder) {
  struct Case {
    int succeeds_from;
    KillMethod method;
    std::vector<int> asked;
  };
  const Case cases[] = {
      {0, kKillTerminateProcess, {0}},
      {1, kKillNtTerminateProcess, {0, 1}},
      {2, kKillJobObject, {0, 1, 2}},  // the job object comes before the threads
      {3, kKillThreads, {0, 1, 2, 3}},
      {4, kKillDebugObject, {0, 1, 2, 3, 4}},
      {99, kKillNone, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    g_succeeds_from = c.succeeds_from;
    g_asked.clear();
    EXPECT_EQ(try_kill_with(kSteps, 1234), c.method) << c.succeeds_from;
    EXPECT_EQ(g_asked, c.asked) << c.succeeds_from;
  }
}

TEST(KillLadder, StatusNamesTheMethodOrTheError) {
  struct Case {
    int succeeds_from;
    bool driver_loaded;
    bool driver_works;
    bool no_kill;
    const wchar_t* status;
    bool killed;
    int driver_asked;
  };
  const Case cases[] = {
      {0, false, false, false, L"KILLED [TermProc]", true, 0},
      {1, false, false, false, L"KILLED [NtTermProc]", true, 0},
      {2, true, true, false, L"KILLED [JobObj]", true, 0},
      {3, false, false, false, L"KILLED [TermThr]", true, 0},
      {4, false, false, false, L"KILLED [DbgObj]", true, 0},
      {99, true, true, false, L"KILLED [DrvNtTerm]", true, 1},
      {99, true, false, false, L"ERROR [0x5]", false, 1},
      {99, false, false, false, L"ERROR [0x5]", false, 0},  // no driver: that step is skipped
      {0, true, true, true, L"[NoKill]", false, 0},
  };
  for (const Case& c : cases) {
    g_succeeds_from = c.succeeds_from;
    g_asked.clear();
    g_driver_works = c.driver_works;
    g_driver_asked = 0;
    KillCalls calls = {LadderOnly, c.driver_loaded ? Driver : nullptr, nullptr, AccessDenied};
    DebugLog log;
    std::wstring status = L"before";
    EXPECT_EQ(kill_process_with(calls, 77, c.no_kill, L"KILLED", log, status), c.killed) << c.status;
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(g_driver_asked, c.driver_asked) << c.status;
    if (c.no_kill) {
      EXPECT_TRUE(g_asked.empty()) << "-nokill tries nothing";
    }
  }
  EXPECT_STREQ(kill_suffix(6), L"");
  EXPECT_EQ(error_status(0xC0000022u), L"ERROR [0xc0000022]");
}

// What the structural rules asked of the Win32 checks.
struct JudgeLog {
  int rundll32 = 0;
  bool rundll32_residue = false;
  bool rundll32_answer = false;
  int modules = 0;
  bool modules_residue = false;
  int classify = 0;
  bool classify_answer = false;
};
bool FakeRundll32(void* state, ProcessEntry&, bool residue) {
  auto* log = static_cast<JudgeLog*>(state);
  ++log->rundll32;
  log->rundll32_residue = residue;
  return log->rundll32_answer;
}
void FakeModules(void* state, ProcessEntry&, bool residue) {
  auto* log = static_cast<JudgeLog*>(state);
  ++log->modules;
  log->modules_residue = residue;
}
bool FakeClassify(void* state, ProcessEntry& entry) {
  auto* log = static_cast<JudgeLog*>(state);
  ++log->classify;
  if (log->classify_answer) entry.tag = L"BLACKLIST";
  return log->classify_answer;
}

TEST(JudgeProcess, StructuralRulesBeforeTheChain) {
  constexpr std::uint32_t kServices = 500;
  struct Case {
    const wchar_t* name;
    std::uint32_t parent;
    std::uint32_t services_pid;
    bool rundll32_answer;
    bool classify_answer;
    bool flagged;
    const wchar_t* tag;
    std::uint32_t kind;
    int rundll32, modules, classify;
  };
  const Case cases[] = {
      {L"svchost.exe", 4, kServices, false, false, true, L"SVCHOST", 1, 0, 0, 0},
      {L"svchost.exe", kServices, kServices, false, false, false, L"", 0, 0, 0, 1},  // the chain decides
      {L"svchost.exe", kServices, kServices, false, true, true, L"BLACKLIST", 0, 0, 0, 1},
      {L"svchost.exe", 4, kNoProcessId, false, false, false, L"", 0, 0, 0, 1},  // services.exe unknown
      {L"SvcHost.exe", 4, kServices, false, false, false, L"", 0, 0, 0, 1},     // other letter case
      {L"rundll32.exe", 4, kServices, true, false, true, L"", 0, 1, 0, 0},
      {L"RUNDLL32.EXE", 4, kServices, false, false, false, L"", 0, 1, 0, 1},  // nothing named: the chain
      {L"explorer.exe", 4, kServices, false, true, false, L"", 0, 0, 1, 0},   // never the process itself
      {L"hbmain.exe", 4, kServices, false, true, true, L"BLACKLIST", 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    JudgeLog log;
    log.rundll32_answer = c.rundll32_answer;
    log.classify_answer = c.classify_answer;
    const JudgeCalls calls = {&log, FakeRundll32, FakeModules, FakeClassify};
    ProcessEntry entry;
    entry.name = c.name;
    entry.parent_pid = c.parent;
    entry.path = std::wstring(L"C:\\x\\") + c.name;
    EXPECT_EQ(judge_process(calls, entry, c.services_pid), c.flagged) << c.name << " " << c.parent;
    EXPECT_EQ(entry.tag, c.tag) << c.name;
    EXPECT_EQ(entry.kind, c.kind) << c.name;
    EXPECT_EQ(log.rundll32, c.rundll32) << c.name;
    EXPECT_EQ(log.modules, c.modules) << c.name;
    EXPECT_EQ(log.classify, c.classify) << c.name;
    EXPECT_FALSE(log.rundll32_residue || log.modules_residue) << c.name;
  }
}

TEST(JudgeResidue, QueuedFilesFlagWhatIsLeftOfThem) {
  std::vector<FileRecord> queued(1);
  queued[0].name = L"evil.exe";
  queued[0].path = L"C:\\Users\\u\\AppData\\evil.exe";
  struct Case {
    const wchar_t* name;
    const wchar_t* path;
    bool flagged;
    int rundll32, modules;
  };
  const Case cases[] = {
      {L"evil.exe", L"C:\\Users\\u\\AppData\\evil.exe", true, 0, 0},
      {L"EVIL.EXE", L"c:\\users\\u\\appdata\\EVIL.EXE", true, 0, 0},  // the mask ignores case
      {L"evil.exe", L"C:\\Other\\evil.exe", false, 0, 0},
      {L"evil.exe", L"", false, 0, 0},  // no path, never a residue
      {L"good.exe", L"C:\\Users\\u\\AppData\\evil.exe", false, 0, 0},
      {L"rundll32.exe", L"C:\\Windows\\System32\\rundll32.exe", false, 1, 0},
      {L"explorer.exe", L"C:\\Windows\\explorer.exe", false, 0, 1},
  };
  for (const Case& c : cases) {
    JudgeLog log;
    log.classify_answer = true;  // the chain is never asked in this pass
    const JudgeCalls calls = {&log, FakeRundll32, FakeModules, FakeClassify};
    ProcessEntry entry;
    entry.name = c.name;
    entry.path = c.path;
    EXPECT_EQ(judge_residue(calls, entry, queued), c.flagged) << c.name << " " << c.path;
    EXPECT_EQ(entry.tag, c.flagged ? L"RESIDUE" : L"") << c.name;
    EXPECT_EQ(log.rundll32, c.rundll32) << c.name;
    EXPECT_EQ(log.modules, c.modules) << c.name;
    EXPECT_EQ(log.classify, 0) << c.name;
    if (c.rundll32 != 0) {
      EXPECT_TRUE(log.rundll32_residue);
    }
    if (c.modules != 0) {
      EXPECT_TRUE(log.modules_residue);
    }
  }
}

TEST(JudgeResidue, AlreadyListedNeedsTheSameIdAndImage) {
  // The first pass listed process 40 (kept alive by -nokill) and a module of process 41.
  ScanObjects objects;
  ProcessEntry listed;
  listed.pid = 40;
  listed.path = L"C:\\x\\evil.exe";
  objects.processes.push_back(listed);
  ProcessEntry module_row;
  module_row.kind = 2;
  module_row.pid = 41;
  module_row.path = L"C:\\x\\host.exe";
  objects.processes.push_back(module_row);
  struct Case {
    std::uint32_t pid;
    const wchar_t* path;
    bool listed;
  };
  const Case cases[] = {
      {40, L"C:\\x\\evil.exe", true},
      {40, L"c:\\X\\EVIL.EXE", true},        // the file system ignores case
      {40, L"C:\\y\\new.exe", false},        // the id was reused by another program
      {40, L"", false},
      {42, L"C:\\x\\evil.exe", false},       // another process of the same image
      {41, L"C:\\x\\host.exe", false},       // a module's row lists no process
  };
  for (const Case& c : cases) {
    ProcessEntry entry;
    entry.pid = c.pid;
    entry.path = c.path;
    EXPECT_EQ(already_listed(objects, entry), c.listed) << c.pid << " " << std::wstring(c.path).size();
  }
}

// A service that answers the given states one after the other, then its last one for ever.
struct FakeService {
  std::vector<std::uint32_t> states;
  std::size_t next = 0;
  int sleeps = 0;
  std::uint64_t slept_ms = 0;
};
FakeService* g_service = nullptr;
std::uint32_t QueryFake(void* service) {
  auto* fake = static_cast<FakeService*>(service);
  std::uint32_t state = fake->states[fake->next < fake->states.size() ? fake->next : fake->states.size() - 1];
  ++fake->next;
  return state;
}
void CountSleep(std::uint32_t ms) {
  ++g_service->sleeps;
  g_service->slept_ms += ms;
}

TEST(ServiceRules, StopWaitEndsAtTheStateOrTheBound) {
  // wait_for_stop is the wait stop_service_tree runs, with its own bound.
  struct Case {
    std::uint32_t first;
    std::vector<std::uint32_t> then;
    int sleeps;
    std::uint32_t error;
  };
  const Case cases[] = {
      {1, {}, 0, 0},                   // stopped at once: no wait
      {3, {3, 3, 1}, 3, 0},            // stop-pending, then stopped
      {2, {4}, 1, 0},                  // start-pending, then running
      {5, {6, 7}, 2, 0},               // continue- and pause-pending, then paused
      {3, {3}, 30, kStopTimedOut},     // never leaves stop-pending: an error, not "stopped"
      {3, {3, 2}, 30, kStopTimedOut},  // still pending, in another pending state
  };
  for (const Case& c : cases) {
    FakeService fake{c.then};
    g_service = &fake;
    EXPECT_EQ(wait_for_stop(c.first, QueryFake, &fake, CountSleep), c.error) << c.first;
    EXPECT_EQ(fake.sleeps, c.sleeps);
    EXPECT_EQ(fake.slept_ms, static_cast<std::uint64_t>(c.sleeps) * 1000u);
  }
  EXPECT_EQ(kStopTimedOut, 1053u);
  EXPECT_EQ(service_record_path(L""), L"Path not found");
  EXPECT_EQ(service_record_path(L"C:\\s.exe"), L"C:\\s.exe");
}

// A probe that answers for a fixed set of ids, as a machine whose rootkit filters the snapshot.
TEST(HiddenProcesses, ProbedButNotListedIdsAreHidden) {
  const std::vector<std::uint32_t> alive = {4, 8, 12, 1000, 1004, kLastHiddenCandidate, kLastHiddenCandidate + 4};
  std::vector<std::uint32_t> asked;
  const ProcessProbe probe = [&](std::uint32_t pid, ProcessEntry& entry) {
    asked.push_back(pid);
    if (std::find(alive.begin(), alive.end(), pid) == alive.end()) return false;
    entry.name = L"p" + std::to_wstring(pid) + L".exe";
    entry.path = L"C:\\p\\" + entry.name;
    return true;
  };

  const std::vector<ProcessEntry> hidden = hidden_among({1000, 8, 0, 4}, probe);
  std::vector<std::uint32_t> ids;
  for (const ProcessEntry& entry : hidden) {
    ids.push_back(entry.pid);
    EXPECT_EQ(entry.name, L"p" + std::to_wstring(entry.pid) + L".exe");
    EXPECT_EQ(entry.path, L"C:\\p\\" + entry.name);
  }
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{12, 1004, kLastHiddenCandidate}))
      << "listed ids are never hidden, the last candidate is probed, nothing beyond it";
  // Every candidate but the listed ones is asked, once, in order; nothing between multiples of 4.
  ASSERT_EQ(asked.size(), kLastHiddenCandidate / 4 + 1 - 4);
  EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
  EXPECT_TRUE(std::all_of(asked.begin(), asked.end(), [](std::uint32_t pid) { return pid % 4 == 0; }));
  EXPECT_EQ(std::count(asked.begin(), asked.end(), 1000u), 0);

  // A machine where nothing hides: no finding.
  EXPECT_TRUE(hidden_among({4, 8, 12, 1000, 1004, kLastHiddenCandidate}, probe).empty());
}

}  // namespace
