/*
 * Lists, saves, deletes and restores scheduled tasks through two COM interfaces: the older
 * ITaskScheduler, whose tasks are .job files, and the newer ITaskService, whose tasks are XML
 * definitions in a tree of folders. EnumerateTasks stamps every TaskInfo with its kind, and the
 * later calls branch on it, because the path is a job file for one kind and a service folder for
 * the other. SystemTaskCalls hands out the four operations as a table. The operations that use COM
 * open their own scope, so they do not rely on the caller having initialised it.
 */
#include "reg/task_scheduler_win.h"

#include <windows.h>
#include <mstask.h>
#include <oleauto.h>
#include <taskschd.h>

#include "platform/com_scope_win.h"
#include "platform/debug_log.h"
#include "platform/file_backup_win.h"
#include "platform/handles_win.h"
#include "platform/text.h"
#include "platform/text_file_win.h"
#include "reg/reg_backup.h"

namespace {

constexpr HRESULT kTaskRunning = 0x00041301;  // SCHED_S_TASK_RUNNING
constexpr int kMaxFolderDepth = 64;           // a folder tree deeper than this is not the service's

// A BSTR released when it goes out of scope.
struct Bstr {
  // COM getters write straight into this through `&text`, so it must still be null at that point:
  // a string already held would be overwritten and leak.
  BSTR text = nullptr;
  Bstr() = default;
  explicit Bstr(const std::wstring& value) : text(SysAllocString(value.c_str())) {}
  ~Bstr() { SysFreeString(text); }
  // Two copies would free the same string twice.
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  // The length comes from the BSTR's own prefix, so embedded NULs survive; a null BSTR reads as
  // empty.
  std::wstring str() const { return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text)); }
};

// A task-scheduler string allocated by the callee, freed with the COM allocator.
std::wstring TakeCoString(LPWSTR text) {
  // Copied before the buffer is freed; a null pointer gives an empty string, and CoTaskMemFree
  // accepts null.
  std::wstring value = text == nullptr ? std::wstring() : std::wstring(text);
  CoTaskMemFree(text);
  return value;
}

// A Windows error where the failure carries one, else the failure code itself.
std::uint32_t ErrorOf(HRESULT result) {
  // For example 0x80070005 has the Win32 facility and becomes 5 (access denied), while 0x80004005
  // does not and is returned whole.
  return HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : static_cast<std::uint32_t>(result);
}

bool EndsWithJob(const std::wstring& name) { return ends_with_ignoring_case(name, L".job"); }

ComPtr<ITaskScheduler> OpenVersion1() {
  ComPtr<ITaskScheduler> scheduler;
  // The result is not kept: on failure the pointer stays null, and that is what callers test.
  CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                   reinterpret_cast<void**>(scheduler.put()));
  return scheduler;
}

ComPtr<ITask> ActivateTask(ITaskScheduler* scheduler, const std::wstring& name, HRESULT& result) {
  ComPtr<ITask> task;
  result = scheduler->Activate(name.c_str(), IID_ITask, reinterpret_cast<IUnknown**>(task.put()));
  return task;
}

void ListVersion1(const std::wstring& windows_folder, std::vector<TaskInfo>& tasks) {
  ComPtr<ITaskScheduler> scheduler = OpenVersion1();
  if (!scheduler) return;
  ComPtr<IEnumWorkItems> items;
  if (FAILED(scheduler.get()->Enum(items.put())) || !items) return;
  // A version-1 task's path is the full path of its job file, such as C:\Windows\Tasks\a.job,
  // which SaveVersion1 and RestoreVersion1 open directly.
  const std::wstring tasks_folder = windows_folder + L"\\Tasks\\";
  for (;;) {
    LPWSTR* names = nullptr;
    ULONG fetched = 0;
    // Next returns S_OK for a full batch of ten and S_FALSE for a shorter one, so the batch is
    // handled before `next` is tested below. With 23 tasks the batches are 10, 10 and 3, and the
    // third ends the loop.
    HRESULT next = items.get()->Next(10, &names, &fetched);
    if (FAILED(next) || names == nullptr) break;
    for (ULONG i = 0; i < fetched; ++i) {
      // Taken before anything can skip the task, so each fetched name is freed.
      const std::wstring name = TakeCoString(names[i]);
      HRESULT activated = S_OK;
      ComPtr<ITask> task = ActivateTask(scheduler.get(), name, activated);
      if (FAILED(activated) || !task) continue;
      LPWSTR application = nullptr;
      LPWSTR parameters = nullptr;
      HRESULT read_application = task.get()->GetApplicationName(&application);
      HRESULT read_parameters = task.get()->GetParameters(&parameters);
      TaskInfo info;
      // Both strings are taken over before the results are checked; skipping the task first would
      // leak whichever one had been returned.
      info.application = TakeCoString(application);
      info.parameters = TakeCoString(parameters);
      if (FAILED(read_application) || FAILED(read_parameters)) continue;
      info.name = name;
      info.path = tasks_folder + name;
      info.kind = kTaskVersion1;
      tasks.push_back(info);
    }
    // The array is an allocation of its own, apart from the names in it.
    CoTaskMemFree(names);
    if (next != S_OK || fetched == 0) break;
  }
}

ComPtr<ITaskService> ConnectVersion2() {
  ComPtr<ITaskService> service;
  if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                              reinterpret_cast<void**>(service.put())))) {
    return {};
  }
  // Four empty variants (server, user, domain, password) connect to the local computer as the
  // current user.
  VARIANT empty;
  VariantInit(&empty);
  if (FAILED(service.get()->Connect(empty, empty, empty, empty))) return {};
  return service;
}

ComPtr<ITaskFolder> OpenFolder(ITaskService* service, const std::wstring& path) {
  ComPtr<ITaskFolder> folder;
  Bstr folder_path(path);
  if (FAILED(service->GetFolder(folder_path.text, folder.put()))) return {};
  return folder;
}

// The version-2 task and folder collections take their index as a VARIANT. A VT_I4 owns no memory,
// so nobody has to clear it.
VARIANT IndexVariant(LONG index) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = index;
  return value;
}

// The program and arguments of the task's first program action; a task that runs no program
// (a COM handler, a message) keeps both empty.
void ReadFirstProgram(IRegisteredTask* task, TaskInfo& info) {
  ComPtr<ITaskDefinition> definition;
  if (FAILED(task->get_Definition(definition.put())) || !definition) return;
  ComPtr<IActionCollection> actions;
  if (FAILED(definition.get()->get_Actions(actions.put())) || !actions) return;
  LONG count = 0;
  if (FAILED(actions.get()->get_Count(&count))) return;
  // Task Scheduler collections count from 1, so the last index is `count` itself.
  for (LONG i = 1; i <= count; ++i) {
    ComPtr<IAction> action;
    if (FAILED(actions.get()->get_Item(i, action.put())) || !action) continue;
    ComPtr<IExecAction> exec;
    // Only a program action answers to IExecAction; any other kind fails here and the loop moves
    // on. With a message first and a program second, the second one is recorded.
    if (FAILED(action.get()->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(exec.put()))) || !exec) continue;
    Bstr program;
    Bstr arguments;
    exec.get()->get_Path(&program.text);
    exec.get()->get_Arguments(&arguments.text);
    info.application = program.str();
    info.parameters = arguments.str();
    return;
  }
}

// Adds the folder's own tasks, then descends into each subfolder. A folder whose tasks cannot be
// listed still has its subfolders walked, and a single item that cannot be opened is skipped.
void WalkVersion2Folder(ITaskFolder* folder, int depth, std::vector<TaskInfo>& tasks) {
  Bstr folder_path;
  folder->get_Path(&folder_path.text);
  ComPtr<IRegisteredTaskCollection> collection;
  LONG count = 0;
  // Hidden tasks too: hiding is what a malicious task would ask for.
  if (SUCCEEDED(folder->GetTasks(TASK_ENUM_HIDDEN, collection.put())) && collection &&
      SUCCEEDED(collection.get()->get_Count(&count))) {
    for (LONG i = 1; i <= count; ++i) {
      ComPtr<IRegisteredTask> task;
      if (FAILED(collection.get()->get_Item(IndexVariant(i), task.put())) || !task) continue;
      Bstr name;
      task.get()->get_Name(&name.text);
      TaskInfo info;
      info.name = name.str();
      info.path = folder_path.str();
      info.kind = kTaskVersion2;
      // The outcome is not reported: a task whose definition cannot be read is still listed, with
      // an empty program.
      ReadFirstProgram(task.get(), info);
      tasks.push_back(info);
    }
  }
  // The root is depth 0, so tasks at depth 64 are still listed but nothing below them; this bounds
  // the recursion.
  if (depth >= kMaxFolderDepth) return;
  ComPtr<ITaskFolderCollection> subfolders;
  count = 0;
  if (FAILED(folder->GetFolders(0, subfolders.put())) || !subfolders ||
      FAILED(subfolders.get()->get_Count(&count))) {
    return;
  }
  for (LONG i = 1; i <= count; ++i) {
    ComPtr<ITaskFolder> subfolder;
    if (FAILED(subfolders.get()->get_Item(IndexVariant(i), subfolder.put())) || !subfolder) continue;
    WalkVersion2Folder(subfolder.get(), depth + 1, tasks);
  }
}

void ListVersion2(std::vector<TaskInfo>& tasks) {
  ComPtr<ITaskService> service = ConnectVersion2();
  if (!service) return;
  ComPtr<ITaskFolder> root = OpenFolder(service.get(), L"\\");
  if (root) WalkVersion2Folder(root.get(), 0, tasks);
}

// Packet privacy and impersonation, as the task service asks; when the process set its security
// earlier (RPC_E_TOO_LATE) that setting holds.
void SetVersion2Security() {
  // COM must already be initialised on this thread, so callers open their ComScope first. Process
  // security can be set only once, hence repeated calls fail harmlessly and the result is ignored.
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE,
                       nullptr, 0, nullptr);
}

// Writes the definition as "Task_<name>.<ext>" into the folder, "(n)" added when a name is taken.
std::uint32_t SaveBytes(const std::wstring& folder, const std::wstring& name, const wchar_t* extension,
                        const std::string& bytes, std::wstring& saved_path) {
  // The lambda turns a number into a candidate path, so WriteToFreeName can try names without
  // knowing how they are built.
  return WriteToFreeName(
      bytes, [&](std::uint32_t n) { return folder + L"\\" + SavedTaskFileName(name, n, extension); }, saved_path);
}

// The job file's name without the ".job" the first interface shows.
std::wstring JobBaseName(const std::wstring& name) {
  // "Backup.job" loses its last 4 characters and becomes "Backup", which keeps the saved name from
  // ending in ".job.job".
  if (EndsWithJob(name)) return name.substr(0, name.size() - 4);
  return name;
}

std::uint32_t SaveVersion1(const TaskInfo& task, const std::wstring& folder, std::wstring& saved_path) {
  // The job file is copied byte for byte without COM, so its path needs the extension that the
  // task name may lack.
  std::wstring job_path = task.path;
  if (!EndsWithJob(job_path)) job_path += L".job";
  std::string bytes;
  if (!ReadWholeFile(job_path, bytes)) return GetLastError();
  // A task file is a few kilobytes; anything this large is not one.
  if (bytes.size() > (16u << 20)) return ERROR_FILE_TOO_LARGE;
  return SaveBytes(folder, JobBaseName(task.name), L"job", bytes, saved_path);
}

// The service and the task's folder, for one call on a version-2 task; COM must be initialised
// while they are held.
struct TaskFolderAccess {
  // Members are destroyed in reverse order, so the folder is released before the service it came
  // from.
  ComPtr<ITaskService> service;
  ComPtr<ITaskFolder> folder;
};

// Needs an open ComScope in the caller. No service gives ERROR_NOT_SUPPORTED; every failure to
// open the folder gives ERROR_PATH_NOT_FOUND, because OpenFolder drops the COM code.
std::uint32_t OpenTaskFolder(const TaskInfo& task, TaskFolderAccess& access) {
  SetVersion2Security();
  access.service = ConnectVersion2();
  if (!access.service) return ERROR_NOT_SUPPORTED;
  access.folder = OpenFolder(access.service.get(), task.path);
  return access.folder ? 0 : ERROR_PATH_NOT_FOUND;
}

std::uint32_t SaveVersion2(const TaskInfo& task, const std::wstring& folder, std::wstring& saved_path) {
  // Declared before the COM pointers so that it is destroyed after them on every return; releasing
  // an interface after COM has shut down is not allowed.
  ComScope com(COINIT_MULTITHREADED);
  if (!com.usable) return ERROR_NOT_SUPPORTED;
  TaskFolderAccess access;
  if (std::uint32_t error = OpenTaskFolder(task, access); error != 0) return error;
  ComPtr<IRegisteredTask> registered;
  Bstr name(task.name);
  HRESULT found = access.folder.get()->GetTask(name.text, registered.put());
  if (FAILED(found) || !registered) return FAILED(found) ? ErrorOf(found) : ERROR_FILE_NOT_FOUND;
  Bstr xml;
  HRESULT read = registered.get()->get_Xml(&xml.text);
  if (FAILED(read)) return ErrorOf(read);
  const std::wstring text = xml.str();
  // An empty definition would be saved as a bare byte-order mark, which RestoreVersion2 rejects,
  // so it fails here before the task can be deleted on the strength of it.
  if (text.empty()) return ERROR_INVALID_DATA;
  // The service's own encoding, with the byte-order mark its XML declares.
  std::string bytes("\xFF\xFE", 2);
  // wchar_t is two little-endian bytes on Windows, so the text is already UTF-16LE in memory: 1000
  // characters make a 2002-byte file with the mark.
  bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  return SaveBytes(folder, task.name, L"xml", bytes, saved_path);
}

std::uint32_t DeleteVersion1(const TaskInfo& task, DebugLog& log) {
  ComScope com(COINIT_MULTITHREADED);
  if (!com.usable) return ERROR_NOT_SUPPORTED;
  ComPtr<ITaskScheduler> scheduler = OpenVersion1();
  if (!scheduler) return ERROR_NOT_SUPPORTED;
  HRESULT activated = S_OK;
  // Activated only to find out whether the task is running; if that fails, the deletion below is
  // still tried.
  ComPtr<ITask> job = ActivateTask(scheduler.get(), task.name, activated);
  if (job) {
    HRESULT status = S_OK;
    // A running task is stopped first: the program it started keeps running otherwise.
    if (SUCCEEDED(job.get()->GetStatus(&status)) && status == kTaskRunning) {
      // The result is only logged, and the deletion goes ahead whatever it is.
      log.Write(L"[TASK] Terminate : 0x%x", static_cast<unsigned>(job.get()->Terminate()));
    }
  }
  // Drops this function's hold on the task object before the task is deleted.
  job.reset();
  HRESULT deleted = scheduler.get()->Delete(task.name.c_str());
  return SUCCEEDED(deleted) ? 0 : ErrorOf(deleted);
}

std::uint32_t DeleteVersion2(const TaskInfo& task) {
  ComScope com(COINIT_MULTITHREADED);
  if (!com.usable) return ERROR_NOT_SUPPORTED;
  TaskFolderAccess access;
  if (std::uint32_t error = OpenTaskFolder(task, access); error != 0) return error;
  Bstr name(task.name);
  HRESULT deleted = access.folder.get()->DeleteTask(name.text, 0);
  return SUCCEEDED(deleted) ? 0 : ErrorOf(deleted);
}

std::uint32_t RestoreVersion1(const TaskInfo& task, const std::wstring& saved_path, bool replace) {
  std::wstring job_path = task.path;
  if (!EndsWithJob(job_path)) job_path += L".job";
  // CopyFileW's last argument means "fail if the file exists", the opposite of `replace`.
  if (CopyFileW(saved_path.c_str(), job_path.c_str(), replace ? FALSE : TRUE)) return 0;
  const DWORD error = GetLastError();
  // A taken name is reported as 183 instead of CopyFileW's 80, matching what ErrorOf makes of
  // 0x800700B7 for a version-2 task.
  return error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error;
}

std::uint32_t RestoreVersion2(const TaskInfo& task, const std::wstring& saved_path, bool replace) {
  std::string bytes;
  // A last error of 0 would read as success to the caller, so a read fault stands in for it.
  if (!ReadWholeFile(saved_path, bytes)) return GetLastError() != 0 ? GetLastError() : ERROR_READ_FAULT;
  // As SaveVersion2 wrote it: UTF-16LE after its byte-order mark.
  if (bytes.size() < 4 || bytes.size() % 2 != 0 || bytes.size() > (16u << 20) ||
      static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE) {
    // Four bytes are the mark plus one character, the least that can hold any text; an odd size
    // means a character was cut in half.
    return ERROR_INVALID_DATA;
  }
  std::wstring xml;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    // Low byte first: 3C 00 gives 0x003C, "<". The unsigned casts stop bytes from 0x80 up being
    // sign-extended into the other half.
    xml.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  ComScope com(COINIT_MULTITHREADED);
  if (!com.usable) return ERROR_NOT_SUPPORTED;
  TaskFolderAccess access;
  if (std::uint32_t error = OpenTaskFolder(task, access); error != 0) return error;
  Bstr name(task.name);
  Bstr text(xml);
  VARIANT empty;
  VariantInit(&empty);
  ComPtr<IRegisteredTask> registered;
  // TASK_CREATE fails when the name is taken, while TASK_CREATE_OR_UPDATE overwrites that task.
  // The interactive-token logon needs no password, so the credentials stay empty.
  HRESULT result = access.folder.get()->RegisterTask(name.text, text.text, replace ? TASK_CREATE_OR_UPDATE : TASK_CREATE,
                                                     empty, empty, TASK_LOGON_INTERACTIVE_TOKEN, empty,
                                                     registered.put());
  return SUCCEEDED(result) ? 0 : ErrorOf(result);
}

}  // namespace

std::vector<TaskInfo> EnumerateTasks(const std::wstring& windows_folder, DebugLog&) {
  std::vector<TaskInfo> tasks;
  // One scope covers both interfaces. If COM cannot be used the list is empty, just as when there
  // are no tasks.
  ComScope com(COINIT_MULTITHREADED);
  if (!com.usable) return tasks;
  ListVersion1(windows_folder, tasks);
  SetVersion2Security();
  // Appended after the version-1 tasks without comparing the two lists; either interface may be
  // unavailable and the other still contributes.
  ListVersion2(tasks);
  return tasks;
}

std::uint32_t SaveTaskDefinition(const TaskInfo& task, const std::wstring& folder, std::wstring& saved_path) {
  // Cleared first, so an early failure does not leave a path from a previous call behind.
  saved_path.clear();
  if (folder.empty()) return ERROR_PATH_NOT_FOUND;
  return task.kind == kTaskVersion1 ? SaveVersion1(task, folder, saved_path) : SaveVersion2(task, folder, saved_path);
}

std::uint32_t DeleteScheduledTask(const TaskInfo& task, DebugLog& log) {
  return task.kind == kTaskVersion1 ? DeleteVersion1(task, log) : DeleteVersion2(task);
}

std::uint32_t RestoreTaskDefinition(const TaskInfo& task, const std::wstring& saved_path, bool replace) {
  return task.kind == kTaskVersion1 ? RestoreVersion1(task, saved_path, replace)
                                    : RestoreVersion2(task, saved_path, replace);
}

const TaskCalls& SystemTaskCalls() {
  // The initialisers are positional and must follow the member order of TaskCalls. The table is
  // built once and lasts for the whole run, so the returned reference stays valid.
  static const TaskCalls calls{&EnumerateTasks, &SaveTaskDefinition, &DeleteScheduledTask, &RestoreTaskDefinition};
  return calls;
}
