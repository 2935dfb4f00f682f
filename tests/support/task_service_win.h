#pragma once
// Tasks of the task service's root folder, as the tests register, read and remove them (COM must
// be initialised on the calling thread).
#include <optional>
#include <string>

// Registers (or replaces) the task from its XML with the interactive user's token; false on failure.
bool RegisterTask(const std::wstring& name, const std::wstring& xml);
// Whether the root folder has a task of that name.
bool TaskRegistered(const std::wstring& name);
// The task's XML as the service gives it; nothing when there is no such task.
std::optional<std::wstring> RegisteredTaskXml(const std::wstring& name);
void UnregisterTask(const std::wstring& name);
