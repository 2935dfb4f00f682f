#pragma once
// Reading the running processes: the snapshot with image paths and command lines, one process id
// by name, the modules of a process, and processes that the snapshot does not show.
#include <windows.h>
#include <wbemidl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/handles_win.h"
#include "report/scan_objects.h"

// One connection to the management service (ROOT\CIMV2), opened on the calling thread; `services`
// is null when it could not be opened.
struct WmiConnection {
  ComPtr<IWbemServices> services;
  bool uninitialize = false;  // this connection initialised COM on the thread
};
WmiConnection open_wmi();
void close_wmi(WmiConnection& connection);

// The command line the management service reports for the process; empty when there is no
// connection, no such process or no command line.
std::wstring process_command_line(const WmiConnection& connection, std::uint32_t pid);

// Every process of a snapshot with name, ids, image path (not yet normalised) and command line;
// this program's own process left out when `skip_own`. False when no snapshot could be taken.
bool list_processes(std::vector<ProcessEntry>& processes, bool skip_own);

// The id of the first process whose image name is exactly `name` (letter case included); -1 when
// there is none.
std::uint32_t find_process_id(const std::wstring& name);

struct ModuleInfo {
  std::wstring name;
  std::wstring path;
  std::uintptr_t base = 0;
};
// The modules of a process from a module snapshot; empty when none could be taken.
std::vector<ModuleInfo> list_modules(std::uint32_t pid);

// Processes that answer OpenProcess and EnumProcessModules but are missing from the snapshot, for
// the ids 0, 4, ..., 33720. Their name and path come from the main module.
void find_hidden_processes(std::vector<ProcessEntry>& hidden);
