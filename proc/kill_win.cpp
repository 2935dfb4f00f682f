/*
 * Supplies the Win32 and ntdll calls behind the kill ladder, and adds module unloading, closing by
 * name and program start. kill_process ties the ladder to the scan's driver, log and texts, while
 * close_process_by_name posts requests to quit and then runs the user-mode ladder alone. Each
 * method opens the process anew with only the rights it needs, so one refused access does not stop
 * the next method.
 */
#include "proc/kill_win.h"

#include <tlhelp32.h>

#include "kernel/driver_calls_win.h"
#include "platform/debug_log.h"
#include "platform/handles_win.h"
#include "platform/text.h"

namespace {

constexpr ULONG kDebugKillOnClose = 1;
constexpr ACCESS_MASK kDebugAllAccess = 0x1F000F;

using NtTerminateProcessFn = LONG(NTAPI*)(HANDLE, LONG);
using NtCreateDebugObjectFn = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, void*, ULONG);
using NtDebugActiveProcessFn = LONG(NTAPI*)(HANDLE, HANDLE);

// ntdll.dll is mapped in every Win32 process, so its handle is only looked up and needs no
// release. The result is null when the export does not exist, and callers must check it before the
// call.
template <typename Fn>
Fn NtdllExport(const char* name) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
}

bool ByTerminateProcess(std::uint32_t pid) {
  Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
  if (!process) return false;
  return TerminateProcess(process.get(), 0) != FALSE;
}

bool ByNtTerminateProcess(std::uint32_t pid) {
  auto terminate = NtdllExport<NtTerminateProcessFn>("NtTerminateProcess");
  if (terminate == nullptr) return false;
  Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
  if (!process) return false;
  // The native call returns a status in which 0 means success, the reverse of the BOOL that
  // TerminateProcess gives.
  return terminate(process.get(), 0) == 0;
}

bool ByJobObject(std::uint32_t pid) {
  Handle job(CreateJobObjectW(nullptr, L"KillJobObject"));
  if (!job) return false;
  // AssignProcessToJobObject requires both of these rights on the process.
  Handle process(OpenProcess(PROCESS_TERMINATE | PROCESS_SET_QUOTA, FALSE, pid));
  if (!process) return false;
  // The order matters: ending the job reaches the process only once it has been assigned to it.
  return AssignProcessToJobObject(job.get(), process.get()) != FALSE && TerminateJobObject(job.get(), 0) != FALSE;
}

// Ends a process by ending each of its threads. The first thread that cannot be opened or ended
// stops the loop: with three threads and the second refused, the first is already gone, the third
// is untouched and the result is false.
bool ByThreads(std::uint32_t pid) {
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return false;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  bool any = false;
  bool all = true;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more && all;
       more = Thread32Next(snapshot.get(), &entry)) {
    // A thread snapshot covers the whole system whatever id is passed, so other processes' threads
    // must be filtered out here.
    if (entry.th32OwnerProcessID != pid) continue;
    any = true;
    Handle thread(OpenThread(THREAD_TERMINATE, FALSE, entry.th32ThreadID));
    if (!thread) {
      all = false;
      break;
    }
    all = TerminateThread(thread.get(), 0) != FALSE;
  }
  // A process without a thread in the snapshot was not ended by this method.
  return any && all;
}

// Attaches a debug object to the process and then closes it. It works through the debugger
// interface and needs no terminate right.
bool ByDebugObject(std::uint32_t pid) {
  auto create = NtdllExport<NtCreateDebugObjectFn>("NtCreateDebugObject");
  auto attach = NtdllExport<NtDebugActiveProcessFn>("NtDebugActiveProcess");
  if (create == nullptr || attach == nullptr) return false;
  Handle process(OpenProcess(PROCESS_SUSPEND_RESUME | PROCESS_QUERY_INFORMATION, FALSE, pid));
  if (!process) return false;
  // Object attributes of 48 bytes (the 64-bit layout; 24 on 32-bit), zeroed but for their length.
  struct {
    // On 64-bit, four bytes of padding follow `length` and again `attributes`, which brings the
    // six fields to 48 bytes.
    ULONG length;
    HANDLE root;
    void* name;
    ULONG attributes;
    void* descriptor;
    void* quality;
  } attributes = {};
  attributes.length = sizeof(attributes);
  // The call writes through a plain pointer; the handle gets an owner only after success.
  HANDLE created = nullptr;
  if (create(&created, kDebugAllAccess, &attributes, kDebugKillOnClose) != 0) return false;
  Handle debug(created);
  // The result is saved before the reset, because the handle is gone afterwards. When the attach
  // failed, the object has no process and closing it ends nothing.
  const bool done = attach(process.get(), debug.get()) == 0;
  // Closing a kill-on-close debug object ends the process it is attached to.
  debug.reset();
  return done;
}

// Has the shape of KillCalls::driver_kill, so the channel comes in untyped. Both null and
// INVALID_HANDLE_VALUE count as a device that is not open.
bool DriverKill(void* channel, std::uint32_t pid) {
  auto* driver = static_cast<DriverChannel*>(channel);
  if (driver == nullptr || !driver->loaded || driver->device == INVALID_HANDLE_VALUE || driver->device == nullptr) {
    return false;
  }
  return KillProcessByDriver(*driver, pid);
}

// GetLastError itself does not fit the function pointer: its return type differs, and on 32-bit
// its calling convention too.
std::uint32_t LastError() { return GetLastError(); }

}  // namespace

const KillSteps& WindowsKillSteps() {
  // Filled by position, so the order must follow the fields of KillSteps. All five have the same
  // type, and the compiler would not notice a swap.
  static const KillSteps steps = {ByTerminateProcess, ByNtTerminateProcess, ByJobObject, ByThreads, ByDebugObject};
  return steps;
}

KillMethod try_kill(std::uint32_t pid) { return try_kill_with(WindowsKillSteps(), pid); }

bool kill_process(std::uint32_t pid, ScanContext& scan, std::wstring& status) {
  KillCalls calls = {try_kill, nullptr, scan.driver, LastError};
  // The pointer stays null without a loaded driver, which makes the ladder skip that step and keep
  // the user-mode error.
  if (scan.driver != nullptr && scan.driver->loaded) calls.driver_kill = DriverKill;
  // With no_kill the ladder returns before it uses this text, so none is looked up.
  std::wstring killed = scan.no_kill ? std::wstring() : ScanText(scan, kTextKilled);
  return kill_process_with(calls, pid, scan.no_kill, killed, *scan.log, status);
}

bool unload_module(std::uint32_t pid, std::uintptr_t module_base) {
  HMODULE kernel = GetModuleHandleW(L"Kernel32");
  // System libraries such as kernel32 sit at the same address in processes of the same bitness, so
  // the address found here also holds in the target. FreeLibrary takes one pointer-sized argument,
  // as a thread routine does, and so can serve as the thread's start.
  FARPROC free_library = kernel != nullptr ? GetProcAddress(kernel, "FreeLibrary") : nullptr;
  if (free_library == nullptr) return false;
  Handle process(OpenProcess(GENERIC_ALL, FALSE, pid));
  if (!process) return false;
  Handle thread(CreateRemoteThread(process.get(), nullptr, 0,
                                   reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(free_library)),
                                   reinterpret_cast<void*>(module_base), 0, nullptr));
  if (!thread) return false;
  // The wait's result is not looked at: a timeout and a finished thread both give true.
  WaitForSingleObject(thread.get(), 1000);
  return true;
}

namespace {

struct PostTarget {
  DWORD pid;
};

BOOL CALLBACK PostEndMessages(HWND window, LPARAM parameter) {
  auto* target = reinterpret_cast<PostTarget*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // A process can own several top-level windows; each one gets the messages, and TRUE keeps the
  // enumeration going.
  if (owner == target->pid) {
    PostMessageW(window, WM_QUERYENDSESSION, 0, 1);
    PostMessageW(window, WM_QUIT, 0, 0);
  }
  return TRUE;
}

}  // namespace

bool close_process_by_name(const std::wstring& name) {
  DWORD found = 0;
  // A separate flag, because 0 is itself an id that a snapshot lists and cannot stand for "not
  // found".
  bool any = false;
  {
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    DWORD own = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
      if (entry.th32ProcessID == own) continue;
      if (equal_ignoring_case(entry.szExeFile, name)) {
        found = entry.th32ProcessID;
        any = true;
        break;
      }
    }
  }
  if (!any) return false;
  PostTarget target = {found};
  // EnumWindows returns only after the last callback, so a pointer to the local target stays valid
  // throughout.
  EnumWindows(PostEndMessages, reinterpret_cast<LPARAM>(&target));
  Handle threads(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (threads) {
    THREADENTRY32 thread = {};
    thread.dwSize = sizeof(thread);
    for (BOOL more = Thread32First(threads.get(), &thread); more; more = Thread32Next(threads.get(), &thread)) {
      // Posting fails for a thread without a message queue, so the loop goes on until one thread
      // of the process accepts the message.
      if (thread.th32OwnerProcessID == found && PostThreadMessageW(thread.th32ThreadID, WM_QUIT, 0, 0)) break;
    }
    threads.reset();
  }
  if (try_kill(found) != kKillNone) return true;
  // Gone already (it heeded the requests), or still there.
  Handle process(OpenProcess(SYNCHRONIZE, FALSE, found));
  // A zero timeout only asks for the state. An ended process can still be opened while someone
  // holds a handle to it, and its handle is then signalled.
  return !process || WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

bool start_program(const std::wstring& path) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // The path goes in as the application name, not as a command line, so spaces in it need no
  // quotes and no search path applies.
  if (!CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                      &startup, &info)) {
    return false;
  }
  // Nothing waits for the program: both handles go at once.
  Handle thread(info.hThread);
  // Closing these handles does not end the program.
  Handle process(info.hProcess);
  return true;
}
