#pragma once
// The services of the service manager: listing them, their image path, and stopping one with the
// services that depend on it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DebugLog;

// The names of every Win32 service and driver in any state; empty when the manager cannot be
// asked.
std::vector<std::wstring> list_services();

// The image path of the service's configuration (may be empty); nothing when the manager or the
// service cannot be opened or the configuration cannot be read.
std::optional<std::wstring> service_image_path(const std::wstring& name);

// Stops the active services that depend on this one, then this one, and waits while it is pending
// (at most 30 s, see wait_for_stop). True when the service left its pending state after the stop
// request, or was already stopped and its dependents could be listed. On false, GetLastError holds
// the reason: ERROR_SERVICE_REQUEST_TIMEOUT (logged) when it was still pending when the wait ran
// out.
bool stop_service_tree(const std::wstring& name, DebugLog& log);
