/*
 * Tries one way after another to end a process and turns the outcome into a status text.
 * kill_process_with runs the user-mode ladder first and asks the driver only when that returns
 * kKillNone. The method that worked picks the suffix; when none did, the last error becomes the
 * status.
 */
#include "proc/kill_ladder.h"

#include <cstdio>

#include "platform/debug_log.h"

const wchar_t* kill_suffix(std::uint32_t method) {
  switch (method) {
    case kKillTerminateProcess: return L" [TermProc]";
    case kKillNtTerminateProcess: return L" [NtTermProc]";
    case kKillThreads: return L" [TermThr]";
    case kKillJobObject: return L" [JobObj]";
    case kKillDebugObject: return L" [DbgObj]";
    case kKillDriver: return L" [DrvNtTerm]";
    default: return L"";
  }
}

KillMethod try_kill_with(const KillSteps& steps, std::uint32_t pid) {
  // The gentlest calls first; the thread and debug-object methods leave the process half torn down
  // when they fail part-way, so they come last.
  if (steps.terminate_process != nullptr && steps.terminate_process(pid)) return kKillTerminateProcess;
  if (steps.nt_terminate_process != nullptr && steps.nt_terminate_process(pid)) return kKillNtTerminateProcess;
  // The enum numbers do not give the order: the job object (4) is tried before the threads (3).
  if (steps.job_object != nullptr && steps.job_object(pid)) return kKillJobObject;
  if (steps.threads != nullptr && steps.threads(pid)) return kKillThreads;
  if (steps.debug_object != nullptr && steps.debug_object(pid)) return kKillDebugObject;
  return kKillNone;
}

std::wstring error_status(std::uint32_t code) {
  wchar_t text[32];
  // The longest result, "ERROR [0xffffffff]", has 18 characters plus the terminator, so it fits
  // the 32.
  std::swprintf(text, sizeof(text) / sizeof(text[0]), L"ERROR [0x%x]", static_cast<unsigned>(code));
  return text;
}

bool kill_process_with(const KillCalls& calls, std::uint32_t pid, bool no_kill, const std::wstring& killed_text,
                       DebugLog& log, std::wstring& status) {
  // False here means the process was left alone; only the status tells this from a kill that
  // failed.
  if (no_kill) {
    status = L"[NoKill]";
    return false;
  }
  log.Write(L"[KILL] Trying to kill...");
  KillMethod method = calls.try_kill(pid);
  if (method == kKillNone) {
    // Read before the log line: opening the log file changes the last error.
    std::uint32_t error = calls.last_error();
    log.Write(L"[KILL] Not killed, trying with driver...");
    // Without a driver the error read above stays in place and ends up in the status.
    if (calls.driver_kill != nullptr) {
      if (calls.driver_kill(calls.channel, pid)) {
        method = kKillDriver;
      } else {
        error = calls.last_error();
      }
    }
    if (method == kKillNone) {
      status = error_status(error);
      return false;
    }
  }
  status = killed_text + kill_suffix(method);
  return true;
}
