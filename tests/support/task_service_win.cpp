/*
 * Registers, reads and removes scheduled tasks through the task service's COM interface. Each
 * public function passes its work as a lambda to WithRootTaskFolder, which connects anew for that
 * one call and releases everything afterwards. When the service cannot be reached the lambda does
 * not run, so the result keeps the failure value it was given beforehand.
 */
#include "tests/support/task_service_win.h"

#include <windows.h>
#include <oleauto.h>
#include <taskschd.h>

#include <functional>

namespace {

// Runs `use` on the connected service's root folder; false when the service cannot be reached.
bool WithRootTaskFolder(const std::function<void(ITaskFolder*)>& use) {
  ITaskService* service = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                              reinterpret_cast<void**>(&service)))) {
    return false;
  }
  // Empty variants for all four arguments mean the local computer and the current user's token.
  VARIANT empty;
  VariantInit(&empty);
  ITaskFolder* folder = nullptr;
  BSTR root = SysAllocString(L"\\");
  const bool reached =
      SUCCEEDED(service->Connect(empty, empty, empty, empty)) && SUCCEEDED(service->GetFolder(root, &folder));
  if (reached) {
    // The folder is valid only during this call; `use` must not keep the pointer.
    use(folder);
    folder->Release();
  }
  SysFreeString(root);
  service->Release();
  return reached;
}

// The registered task of that name, or null (the caller releases it).
IRegisteredTask* FindTask(ITaskFolder* folder, const std::wstring& name) {
  BSTR task_name = SysAllocString(name.c_str());
  IRegisteredTask* task = nullptr;
  if (FAILED(folder->GetTask(task_name, &task))) task = nullptr;
  SysFreeString(task_name);
  return task;
}

}  // namespace

bool RegisterTask(const std::wstring& name, const std::wstring& xml) {
  bool ok = false;
  WithRootTaskFolder([&](ITaskFolder* folder) {
    VARIANT empty;
    VariantInit(&empty);
    BSTR task_name = SysAllocString(name.c_str());
    BSTR text = SysAllocString(xml.c_str());
    IRegisteredTask* task = nullptr;
    // The user and password stay empty: with the interactive token the task runs as the user who
    // is logged on.
    ok = SUCCEEDED(folder->RegisterTask(task_name, text, TASK_CREATE_OR_UPDATE, empty, empty,
                                        TASK_LOGON_INTERACTIVE_TOKEN, empty, &task));
    // The call hands back a reference to the new task, which is released although only its success
    // matters.
    if (task != nullptr) task->Release();
    SysFreeString(task_name);
    SysFreeString(text);
  });
  return ok;
}

bool TaskRegistered(const std::wstring& name) {
  bool found = false;
  WithRootTaskFolder([&](ITaskFolder* folder) {
    IRegisteredTask* task = FindTask(folder, name);
    found = task != nullptr;
    if (task != nullptr) task->Release();
  });
  return found;
}

std::optional<std::wstring> RegisteredTaskXml(const std::wstring& name) {
  std::optional<std::wstring> xml;
  WithRootTaskFolder([&](ITaskFolder* folder) {
    IRegisteredTask* task = FindTask(folder, name);
    if (task == nullptr) return;
    BSTR text = nullptr;
    // The length is taken from the BSTR itself, not from a search for a terminator.
    if (SUCCEEDED(task->get_Xml(&text)) && text != nullptr) xml = std::wstring(text, SysStringLen(text));
    // Accepts null, so a failed get_Xml needs no branch of its own.
    SysFreeString(text);
    task->Release();
  });
  return xml;
}

void UnregisterTask(const std::wstring& name) {
  WithRootTaskFolder([&](ITaskFolder* folder) {
    BSTR task_name = SysAllocString(name.c_str());
    // The result is not looked at, so a task that does not exist is no error and the function
    // suits clean-up code.
    folder->DeleteTask(task_name, 0);
    SysFreeString(task_name);
  });
}
