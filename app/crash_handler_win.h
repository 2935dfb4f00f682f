#pragma once

struct AppContext;

// The end of a run that crashed; never returns, the exit code is always -1. On the UI thread the
// process ends at once. Otherwise, unless a debug report of this version was already sent, a run
// without log asks the user to restart (the run marker stays, so the next run logs) and a run with
// log offers the crash window.
[[noreturn]] void CrashHandler(AppContext& context);

// Routes processor faults that nothing handles (access violations and the like) to CrashHandler.
void InstallCrashFilter(AppContext& context);

// Runs a thread routine's body under the catch-all that every thread routine has.
template <typename Body>
void RunGuarded(AppContext& context, Body&& body) {
  try {
    body();
  } catch (...) {
    CrashHandler(context);
  }
}
