#pragma once
// The scheduled tasks of both task-scheduler interfaces: listing them with the program each runs,
// saving a task's definition into the quarantine folder, and deleting it.
#include <cstdint>
#include <string>
#include <vector>

struct DebugLog;

enum TaskKind : std::uint32_t { kTaskVersion1 = 0, kTaskVersion2 = 1 };

struct TaskInfo {
  std::wstring name;
  // Version 1: the Windows folder + "\Tasks\" + the job name; version 2: the task's folder ("\",
  // "\Microsoft\Windows\Defrag").
  std::wstring path;
  std::wstring application;  // the program the task runs
  std::wstring parameters;   // its command-line arguments
  std::uint32_t kind = kTaskVersion1;
};

// The task-scheduler calls of the task scanner. The system's are SystemTaskCalls(); a test gives
// its own listing where the platform lists no tasks.
struct TaskCalls {
  std::vector<TaskInfo> (*enumerate)(const std::wstring& windows_folder, DebugLog& log);
  // Writes the task's definition into `folder` under a name no other file has; 0 with the path
  // written, or the error (nothing left behind then).
  std::uint32_t (*save)(const TaskInfo& task, const std::wstring& folder, std::wstring& saved_path);
  // Stops a running version-1 task, then deletes the task. 0 or the error.
  std::uint32_t (*remove)(const TaskInfo& task, DebugLog& log);
  // Puts a task back from the definition `save` wrote; an existing task of that name is replaced
  // only when `replace` is set (else ERROR_ALREADY_EXISTS). 0 or the error.
  std::uint32_t (*restore)(const TaskInfo& task, const std::wstring& saved_path, bool replace);
};

const TaskCalls& SystemTaskCalls();

// The version-1 work items (activated one by one; a task whose program or arguments cannot be read
// is left out), then the version-2 tasks of every folder, hidden ones included. An interface the
// system lacks adds nothing.
std::vector<TaskInfo> EnumerateTasks(const std::wstring& windows_folder, DebugLog& log);

// Version 1: a copy of the task's .job file; version 2: the task's XML as the task service gives
// it, in UTF-16 with its byte-order mark.
std::uint32_t SaveTaskDefinition(const TaskInfo& task, const std::wstring& folder, std::wstring& saved_path);

std::uint32_t DeleteScheduledTask(const TaskInfo& task, DebugLog& log);

// Version 1: the saved .job file copied back to the task's path; version 2: the saved XML
// registered again in the task's folder through the task service.
std::uint32_t RestoreTaskDefinition(const TaskInfo& task, const std::wstring& saved_path, bool replace);
