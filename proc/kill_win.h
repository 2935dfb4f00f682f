#pragma once
// Ending processes that defend themselves, unloading a module from a running process, closing a
// program gracefully, and starting one.
#include <windows.h>

#include <cstdint>
#include <string>

#include "detect/scan_context_win.h"
#include "proc/kill_ladder.h"

// The real user-mode methods, in the ladder's order.
const KillSteps& WindowsKillSteps();

// The user-mode ladder only.
KillMethod try_kill(std::uint32_t pid);

// The whole ladder, the driver as the last resort when it is loaded; writes "KILLED [...]",
// "[NoKill]" (-nokill) or "ERROR [0x%x]" into `status`. True when the process was killed.
bool kill_process(std::uint32_t pid, ScanContext& scan, std::wstring& status);

// FreeLibrary on `module_base` through a remote thread in the process, waited for at most one
// second. True when the process could be opened and the thread started (the library may still be
// loaded when the wait ends); false otherwise.
bool unload_module(std::uint32_t pid, std::uintptr_t module_base);

// Asks the first process with this image name (any letter case; never this program) to end, then
// kills it with the user-mode ladder. True when it ended; false when it still runs or no such
// process ran.
bool close_process_by_name(const std::wstring& name);

// Starts the executable in a new process group with this program's environment. True when the
// process was created.
bool start_program(const std::wstring& path);
