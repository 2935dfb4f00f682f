/*
 * Lists processes and modules from Toolhelp snapshots and adds what those lack: the image path
 * from the first module and the command line from WMI. list_processes opens one WMI connection,
 * uses it for every row and closes it on the same thread. find_hidden_processes takes its own
 * snapshot and hands the ids to hidden_among, with probe_process asking each remaining id.
 * Whatever open_wmi returns must go to close_wmi, even without a service, since it may still hold
 * a COM initialisation.
 */
#include "proc/process_list_win.h"

#include <oleauto.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <wbemidl.h>

#include <algorithm>
#include <string>

#include "platform/handles_win.h"
#include "proc/hidden_processes.h"

namespace {

constexpr DWORD kQueryAndRead = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;  // 0x410

// GetProcessImageFileNameW came with Windows XP: looked up at run time, so that the program still
// starts on Windows 2000, where the fall-back simply finds nothing.
DWORD ProcessImageFileName(HANDLE process, wchar_t* buffer, DWORD size) {
  using GetProcessImageFileNameFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD);
  HMODULE psapi = LoadLibraryW(L"psapi.dll");
  if (psapi == nullptr) return 0;
  auto get_name = reinterpret_cast<GetProcessImageFileNameFn>(
      reinterpret_cast<void*>(GetProcAddress(psapi, "GetProcessImageFileNameW")));
  DWORD length = get_name == nullptr ? 0 : get_name(process, buffer, size);
  // The name is already in the caller's buffer, so the library can go; this gives back the count
  // that LoadLibraryW added on each call.
  FreeLibrary(psapi);
  return length;
}

// Takes the path of the first module, which is the executable itself. The two fall-backs run only
// when the module snapshot is refused; a snapshot that opens but yields no module gives an empty
// path.
std::wstring FirstModulePath(DWORD pid) {
  Handle modules(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
  if (modules) {
    MODULEENTRY32W module = {};
    module.dwSize = sizeof(module);
    std::wstring path;
    if (Module32FirstW(modules.get(), &module)) path = module.szExePath;
    return path;
  }
  Handle opened(OpenProcess(kQueryAndRead, FALSE, pid));
  HANDLE process = opened.get();  // the image-name probes below take the plain handle
  if (process == nullptr) return {};
  // Zeroed and one element longer than the size passed on, so a terminator remains even when a
  // path fills all MAX_PATH characters.
  wchar_t buffer[MAX_PATH + 1] = {};
  std::wstring path;
  if (GetModuleFileNameExW(process, nullptr, buffer, MAX_PATH) != 0) {
    path = buffer;
  } else if (ProcessImageFileName(process, buffer, MAX_PATH) != 0) {
    path = buffer;  // an NT device path; normalize_path makes a drive path of it
  }
  return path;
}

// The real probe of one id: opens it and names it after its main module.
bool probe_process(std::uint32_t pid, ProcessEntry& entry) {
  Handle process(OpenProcess(kQueryAndRead, FALSE, pid));
  if (!process) return false;
  HMODULE first = nullptr;
  DWORD needed = 0;
  // Room for one handle is enough: the call stores as many as fit, and the main module comes
  // first. On any failure up to here the entry is left untouched.
  if (!EnumProcessModules(process.get(), &first, sizeof(first), &needed) || first == nullptr) return false;
  wchar_t name[256] = {};
  wchar_t path[MAX_PATH + 1] = {};
  // The results are not checked: the buffers start out zeroed, and an id whose modules can be
  // listed counts as found even without a name.
  GetModuleBaseNameW(process.get(), first, name, 255);
  GetModuleFileNameExW(process.get(), first, path, MAX_PATH);
  entry.name = name;
  entry.path = path;
  return true;
}

}  // namespace

// Connects to the local ROOT\CIMV2 namespace. A failure at any step returns early with `services`
// empty, while `uninitialize` already tells whether a COM count is owed.
WmiConnection open_wmi() {
  WmiConnection connection;
  HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // S_FALSE: already initialised the same way, still one count to give back.
  connection.uninitialize = init == S_OK || init == S_FALSE;
  // RPC_E_CHANGED_MODE means that this thread already runs COM in another mode: COM can be used,
  // but this call took no count, so `uninitialize` stays false.
  if (FAILED(init) && init != RPC_E_CHANGED_MODE) return connection;
  // Fails with RPC_E_TOO_LATE when the process set it before; the earlier setting then holds.
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                       EOAC_NONE, nullptr);
  ComPtr<IWbemLocator> locator;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(locator.put())))) {
    return connection;
  }
  ComPtr<IWbemServices> services;
  // ConnectServer expects a BSTR, which carries its length in front of the text; a plain wide
  // literal does not. The caller keeps ownership and frees it after the call.
  BSTR space = SysAllocString(L"ROOT\\CIMV2");
  HRESULT connected =
      locator.get()->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.put());
  SysFreeString(space);
  locator.reset();
  if (FAILED(connected) || !services) return connection;
  // Sets authentication and impersonation on this proxy itself, because WMI acts under the
  // caller's identity and the process-wide settings may have been fixed earlier with other values.
  CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  connection.services = std::move(services);
  return connection;
}

void close_wmi(WmiConnection& connection) {
  // The service goes before COM is given back on this thread.
  connection.services.reset();
  if (connection.uninitialize) CoUninitialize();
  // Cleared so that a second call does not give back a COM count it does not own.
  connection.uninitialize = false;
}

std::wstring process_command_line(const WmiConnection& connection, std::uint32_t pid) {
  // A failed WMI connection costs only the command lines; the processes are still listed.
  if (!connection.services) return {};
  IWbemServices* services = connection.services.get();
  std::wstring query = L"SELECT CommandLine FROM Win32_Process WHERE ProcessId = " + std::to_wstring(pid);
  BSTR language = SysAllocString(L"WQL");
  BSTR text = SysAllocString(query.c_str());
  ComPtr<IEnumWbemClassObject> rows;
  // With these flags the call returns before the query has finished, so the wait and later errors
  // fall to Next. Forward-only rows can be read just once, which is enough for the single row an
  // id can give.
  HRESULT asked = services->ExecQuery(language, text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                      rows.put());
  SysFreeString(language);
  SysFreeString(text);
  if (FAILED(asked) || !rows) return {};
  std::wstring command_line;
  ComPtr<IWbemClassObject> row;
  ULONG returned = 0;
  // WBEM_S_FALSE (1) with no row means the process is gone: only S_OK carries a row.
  if (rows.get()->Next(WBEM_INFINITE, 1, row.put(), &returned) == S_OK && returned == 1 && row) {
    VARIANT value;
    VariantInit(&value);
    // The property is null rather than text when WMI cannot read the command line, so the type is
    // tested before the string is used.
    if (SUCCEEDED(row.get()->Get(L"CommandLine", 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR &&
        value.bstrVal != nullptr) {
      // Copied with the BSTR's own length, before VariantClear frees the string.
      command_line.assign(value.bstrVal, SysStringLen(value.bstrVal));
    }
    VariantClear(&value);
  }
  return command_line;
}

bool list_processes(std::vector<ProcessEntry>& processes, bool skip_own) {
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0));
  if (!snapshot) return false;
  WmiConnection wmi = open_wmi();
  DWORD own = GetCurrentProcessId();
  // Rows are gathered apart and moved over at the end, so a failed snapshot leaves the caller's
  // list as it was and a success replaces it.
  std::vector<ProcessEntry> found;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (skip_own && entry.th32ProcessID == own) continue;
    ProcessEntry process;
    process.name = entry.szExeFile;
    process.pid = entry.th32ProcessID;
    process.parent_pid = entry.th32ParentProcessID;
    process.path = FirstModulePath(entry.th32ProcessID);
    // This is one WMI query per process, the reason the connection is opened once outside the
    // loop.
    process.command_line = process_command_line(wmi, entry.th32ProcessID);
    found.push_back(std::move(process));
  }
  close_wmi(wmi);
  snapshot.reset();
  processes = std::move(found);
  return true;
}

// Returns the first process whose name matches exactly, letter case included. The value for "not
// found" equals kNoProcessId, which judge_process takes as an unknown service manager.
std::uint32_t find_process_id(const std::wstring& name) {
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0xFFFFFFFFu;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (name == entry.szExeFile) return entry.th32ProcessID;
  }
  return 0xFFFFFFFFu;
}

// An empty list can mean that the snapshot was refused as well as that there was nothing to list.
std::vector<ModuleInfo> list_modules(std::uint32_t pid) {
  std::vector<ModuleInfo> modules;
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
  if (!snapshot) return modules;
  MODULEENTRY32W module = {};
  module.dwSize = sizeof(module);
  for (BOOL more = Module32FirstW(snapshot.get(), &module); more; more = Module32NextW(snapshot.get(), &module)) {
    // The base address is valid only inside the listed process; it is the form in which
    // unload_module takes a module.
    modules.push_back({module.szModule, module.szExePath, reinterpret_cast<std::uintptr_t>(module.modBaseAddr)});
  }
  return modules;
}

// Adds to `hidden` and keeps what it already holds.
void find_hidden_processes(std::vector<ProcessEntry>& hidden) {
  std::vector<std::uint32_t> listed;
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  // Without a snapshot there is nothing to compare with: every process would read as hidden.
  if (!snapshot) return;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    // This program's own id is listed too, so it is not probed.
    listed.push_back(entry.th32ProcessID);
  }
  std::vector<ProcessEntry> found = hidden_among(listed, probe_process);
  // The entries are moved, strings included, since `found` is dropped right after.
  hidden.insert(hidden.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}
