#pragma once
// The order in which a process is killed and the status text that tells which method worked. The
// methods themselves are Win32 calls (kill_win.cpp); here they are plain function pointers, so the
// order and the texts can be checked without a process that refuses to die.
#include <cstdint>
#include <string>

struct DebugLog;

// The method that ended the process; the numbers are fixed (6 is not used).
enum KillMethod : std::uint32_t {
  kKillNone = 0,
  kKillTerminateProcess = 1,
  kKillNtTerminateProcess = 2,
  kKillThreads = 3,
  kKillJobObject = 4,
  kKillDebugObject = 5,
  kKillDriver = 7,
};

// " [TermProc]", " [NtTermProc]", " [TermThr]", " [JobObj]", " [DbgObj]", " [DrvNtTerm]"; empty for
// kKillNone and any other value.
const wchar_t* kill_suffix(std::uint32_t method);

// The user-mode methods, each true when it ended the process.
struct KillSteps {
  bool (*terminate_process)(std::uint32_t pid);
  bool (*nt_terminate_process)(std::uint32_t pid);
  bool (*job_object)(std::uint32_t pid);
  bool (*threads)(std::uint32_t pid);
  bool (*debug_object)(std::uint32_t pid);
};

// First success wins, in this order: TerminateProcess, NtTerminateProcess, job object, every
// thread, debug object. kKillNone when all fail.
KillMethod try_kill_with(const KillSteps& steps, std::uint32_t pid);

// What the full ladder needs besides the user-mode methods.
struct KillCalls {
  KillMethod (*try_kill)(std::uint32_t pid);
  // The driver's terminate request; null (or false) when the driver is not loaded.
  bool (*driver_kill)(void* channel, std::uint32_t pid);
  void* channel;
  std::uint32_t (*last_error)();
};

// The ladder with its log lines. With `no_kill` the status is "[NoKill]" and nothing is tried.
// Otherwise `killed_text` (the "KILLED" text of the chosen language) plus the method's suffix, or
// "ERROR [0x%x]" with the last error of the step that failed last (read right after it: the driver's
// when it was asked, else the user-mode ladder's) when even the driver could not end the process. True when the
// process was killed.
bool kill_process_with(const KillCalls& calls, std::uint32_t pid, bool no_kill, const std::wstring& killed_text,
                       DebugLog& log, std::wstring& status);

// "ERROR [0x5]" for 5: the error status every scanner writes.
std::wstring error_status(std::uint32_t code);
