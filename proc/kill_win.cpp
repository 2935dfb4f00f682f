#include "proc/kill_win.h"

#include <tlhelp32.h>

#include "app/workers_win.h"
#include "db/pattern_lists.h"
#include "driver/driver_protocol.h"
#include "platform/text.h"

namespace {

constexpr std::uint32_t kKilledText = 368;
constexpr ULONG kDebugKillOnClose = 1;
constexpr ACCESS_MASK kDebugAllAccess = 0x1F000F;

using NtTerminateProcessFn = LONG(NTAPI*)(HANDLE, LONG);
using NtCreateDebugObjectFn = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, void*, ULONG);
using NtDebugActiveProcessFn = LONG(NTAPI*)(HANDLE, HANDLE);

template <typename Fn>
Fn NtdllExport(const char* name) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
}

bool ByTerminateProcess(std::uint32_t pid) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (process == nullptr) return false;
  bool done = TerminateProcess(process, 0) != FALSE;
  CloseHandle(process);
  return done;
}

bool ByNtTerminateProcess(std::uint32_t pid) {
  auto terminate = NtdllExport<NtTerminateProcessFn>("NtTerminateProcess");
  if (terminate == nullptr) return false;
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (process == nullptr) return false;
  bool done = terminate(process, 0) == 0;
  CloseHandle(process);
  return done;
}

bool ByJobObject(std::uint32_t pid) {
  HANDLE job = CreateJobObjectW(nullptr, L"KillJobObject");
  if (job == nullptr) return false;
  bool done = false;
  HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_SET_QUOTA, FALSE, pid);
  if (process != nullptr) {
    done = AssignProcessToJobObject(job, process) != FALSE && TerminateJobObject(job, 0) != FALSE;
    CloseHandle(process);
  }
  CloseHandle(job);
  return done;
}

bool ByThreads(std::uint32_t pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  bool any = false;
  bool all = true;
  for (BOOL more = Thread32First(snapshot, &entry); more && all; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != pid) continue;
    any = true;
    HANDLE thread = OpenThread(THREAD_TERMINATE, FALSE, entry.th32ThreadID);
    if (thread == nullptr) {
      all = false;
      break;
    }
    all = TerminateThread(thread, 0) != FALSE;
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  // A process without a thread in the snapshot was not ended by this method.
  return any && all;
}

bool ByDebugObject(std::uint32_t pid) {
  auto create = NtdllExport<NtCreateDebugObjectFn>("NtCreateDebugObject");
  auto attach = NtdllExport<NtDebugActiveProcessFn>("NtDebugActiveProcess");
  if (create == nullptr || attach == nullptr) return false;
  HANDLE process = OpenProcess(PROCESS_SUSPEND_RESUME | PROCESS_QUERY_INFORMATION, FALSE, pid);
  if (process == nullptr) return false;
  // Object attributes of 48 bytes (the 64-bit layout; 24 on 32-bit), zeroed but for their length.
  struct {
    ULONG length;
    HANDLE root;
    void* name;
    ULONG attributes;
    void* descriptor;
    void* quality;
  } attributes = {};
  attributes.length = sizeof(attributes);
  HANDLE debug = nullptr;
  bool done = false;
  if (create(&debug, kDebugAllAccess, &attributes, kDebugKillOnClose) == 0) {
    done = attach(process, debug) == 0;
    // Closing a kill-on-close debug object ends the process it is attached to.
    CloseHandle(debug);
  }
  CloseHandle(process);
  return done;
}

bool DriverKill(void* channel, std::uint32_t pid) {
  auto* driver = static_cast<DriverChannel*>(channel);
  if (driver == nullptr || !driver->loaded || driver->device == INVALID_HANDLE_VALUE || driver->device == nullptr) {
    return false;
  }
  DWORD id = pid;
  DWORD returned = 0;
  return DeviceIoControl(driver->device, IOCTL_KILL_PROCESS, &id, sizeof(id), nullptr, 0, &returned, nullptr) != FALSE;
}

std::uint32_t LastError() { return GetLastError(); }

}  // namespace

const KillSteps& WindowsKillSteps() {
  static const KillSteps steps = {ByTerminateProcess, ByNtTerminateProcess, ByJobObject, ByThreads, ByDebugObject};
  return steps;
}

KillMethod try_kill(std::uint32_t pid) { return try_kill_with(WindowsKillSteps(), pid); }

bool kill_process(std::uint32_t pid, AppContext& context, std::wstring& status) {
  KillCalls calls = {try_kill, nullptr, &context.driver, LastError};
  if (context.driver.loaded) calls.driver_kill = DriverKill;
  std::wstring killed = context.no_kill ? std::wstring() : UiText(context, kKilledText);
  return kill_process_with(calls, pid, context.no_kill, killed, context.log, status);
}

bool unload_module(std::uint32_t pid, std::uintptr_t module_base) {
  HMODULE kernel = GetModuleHandleW(L"Kernel32");
  FARPROC free_library = kernel != nullptr ? GetProcAddress(kernel, "FreeLibrary") : nullptr;
  if (free_library == nullptr) return false;
  HANDLE process = OpenProcess(GENERIC_ALL, FALSE, pid);
  if (process == nullptr) return false;
  HANDLE thread = CreateRemoteThread(process, nullptr, 0,
                                     reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(free_library)),
                                     reinterpret_cast<void*>(module_base), 0, nullptr);
  bool started = thread != nullptr;
  if (started) {
    WaitForSingleObject(thread, 1000);
    CloseHandle(thread);
  }
  CloseHandle(process);
  return started;
}

namespace {

struct PostTarget {
  DWORD pid;
};

BOOL CALLBACK PostEndMessages(HWND window, LPARAM parameter) {
  auto* target = reinterpret_cast<PostTarget*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == target->pid) {
    PostMessageW(window, WM_QUERYENDSESSION, 0, 1);
    PostMessageW(window, WM_QUIT, 0, 0);
  }
  return TRUE;
}

}  // namespace

void close_process_by_name(const std::wstring& name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  DWORD own = GetCurrentProcessId();
  DWORD found = 0;
  bool any = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == own) continue;
    if (equal_ignoring_case(entry.szExeFile, name)) {
      found = entry.th32ProcessID;
      any = true;
      break;
    }
  }
  CloseHandle(snapshot);
  if (!any) return;
  PostTarget target = {found};
  EnumWindows(PostEndMessages, reinterpret_cast<LPARAM>(&target));
  HANDLE threads = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (threads != INVALID_HANDLE_VALUE) {
    THREADENTRY32 thread = {};
    thread.dwSize = sizeof(thread);
    for (BOOL more = Thread32First(threads, &thread); more; more = Thread32Next(threads, &thread)) {
      if (thread.th32OwnerProcessID == found && PostThreadMessageW(thread.th32ThreadID, WM_QUIT, 0, 0)) break;
    }
    CloseHandle(threads);
  }
  try_kill(found);
}

bool start_program(const std::wstring& path) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                      &startup, &info)) {
    return false;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}
