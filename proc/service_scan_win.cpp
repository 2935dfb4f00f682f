/*
 * Lists the services, matches each name and image path against the black list, and stops and
 * reports the matches. stop_service_tree opens a service and hands it to StopOpenService, which
 * calls stop_service_tree again for each active dependent before stopping the service itself.
 * Failure reasons travel through GetLastError, so the order of calls around it matters in every
 * one of these functions.
 */
#include "proc/service_scan_win.h"

#include <windows.h>

#include <memory>

#include "db/signature_lookups.h"
#include "detect/path_rules_win.h"
#include "platform/debug_log.h"
#include "platform/handles_win.h"
#include "proc/kill_ladder.h"
#include "proc/process_scan_win.h"
#include "proc/scan_support_win.h"
#include "proc/service_rules.h"
#include "report/scan_objects.h"

namespace {

std::uint32_t QueryState(void* service) {
  SERVICE_STATUS status = {};
  // A failed query counts as stopped, which ends the wait.
  if (!QueryServiceStatus(static_cast<SC_HANDLE>(service), &status)) return SERVICE_STOPPED;
  return status.dwCurrentState;
}

void SleepFor(std::uint32_t ms) { Sleep(ms); }

// The stop itself on an open service: its active dependents first, then the service, then the
// bounded wait. False with the reason in GetLastError (ERROR_SERVICE_REQUEST_TIMEOUT when the
// service was still pending when the wait ran out).
bool StopOpenService(SC_HANDLE service, const std::wstring& name, DebugLog& log) {
  // Zeroed, so after a failed query the state is not SERVICE_STOPPED and the stop request is still
  // sent.
  SERVICE_STATUS status = {};
  QueryServiceStatus(service, &status);

  bool dependents_listed = true;
  DWORD needed = 0;
  DWORD count = 0;
  // The call without a buffer succeeds only when there are no active dependents; otherwise it
  // fails with ERROR_MORE_DATA and gives the size needed.
  if (!EnumDependentServicesW(service, SERVICE_ACTIVE, nullptr, 0, &needed, &count)) {
    dependents_listed = false;
    if (GetLastError() == ERROR_MORE_DATA) {
      auto buffer = std::make_unique<std::uint8_t[]>(needed);
      auto* dependents = reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.get());
      if (EnumDependentServicesW(service, SERVICE_ACTIVE, dependents, needed, &needed, &count)) {
        dependents_listed = true;
        // The results are not looked at: if a dependent is still running, the stop request below
        // fails and gives the reason.
        for (DWORD i = 0; i < count; ++i) stop_service_tree(dependents[i].lpServiceName, log);
      }
    }
  }
  if (status.dwCurrentState == SERVICE_STOPPED) {
    // Clears an error left by an earlier call. If the dependents could not be listed, that error
    // stays for the caller.
    if (dependents_listed) SetLastError(ERROR_SUCCESS);
    return dependents_listed;
  }
  if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) return false;
  const std::uint32_t error = wait_for_stop(status.dwCurrentState, QueryState, service, SleepFor);
  if (error != 0) {
    log.Write(L"[Check Services] %s still pending after %d s: ERROR %u", name.c_str(),
              kStopPendingPolls * kStopPollInterval / 1000, error);
  }
  // Set after the log line, which could change the last error on its way.
  SetLastError(error);
  return error == 0;
}

}  // namespace

std::vector<std::wstring> list_services() {
  std::vector<std::wstring> names;
  ServiceHandle manager(OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ENUMERATE_SERVICE));
  if (!manager) return names;
  DWORD needed = 0;
  DWORD count = 0;
  DWORD resume = 0;
  if (EnumServicesStatusW(manager.get(), SERVICE_WIN32 | SERVICE_DRIVER, SERVICE_STATE_ALL, nullptr, 0, &needed,
                          &count, &resume)) {
    return names;  // nothing to list
  }
  // Services come and go between the two calls: ask again with the size that was missing.
  for (int attempt = 0; attempt < 3 && GetLastError() == ERROR_MORE_DATA; ++attempt) {
    // The extra 4096 bytes leave room for services added since the size was asked.
    DWORD size = needed + 4096;
    auto buffer = std::make_unique<std::uint8_t[]>(size);
    auto* services = reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.get());
    // Starts again at the first service, as nothing from a failed attempt is kept.
    resume = 0;
    count = 0;
    if (EnumServicesStatusW(manager.get(), SERVICE_WIN32 | SERVICE_DRIVER, SERVICE_STATE_ALL, services, size,
                            &needed, &count, &resume)) {
      // The name pointers lead into the buffer, so the names are copied before it is freed.
      for (DWORD i = 0; i < count; ++i) names.emplace_back(services[i].lpServiceName);
      break;
    }
  }
  return names;
}

std::optional<std::wstring> service_image_path(const std::wstring& name) {
  ServiceHandle manager(OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT));
  if (!manager) return std::nullopt;
  ServiceHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG));
  if (!service) return std::nullopt;
  DWORD needed = 0;
  // Asking with no buffer is expected to fail with ERROR_INSUFFICIENT_BUFFER; any other outcome
  // gives no size to work with.
  if (QueryServiceConfigW(service.get(), nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return std::nullopt;
  }
  auto buffer = std::make_unique<std::uint8_t[]>(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.get());
  if (!QueryServiceConfigW(service.get(), config, needed, &needed)) return std::nullopt;
  return std::wstring(config->lpBinaryPathName != nullptr ? config->lpBinaryPathName : L"");
}

bool stop_service_tree(const std::wstring& name, DebugLog& log) {
  bool stopped = false;
  DWORD error = ERROR_SUCCESS;
  {
    ServiceHandle manager(OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS));
    // Declared after the manager, so it is closed first.
    ServiceHandle service;
    if (manager) service.reset(OpenServiceW(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
    stopped = service && StopOpenService(service.get(), name, log);
    // Read while both handles are still open, because closing them can overwrite it.
    error = GetLastError();
  }
  // Closing the handles must not replace the error the caller is about to read.
  SetLastError(error);
  return stopped;
}

void ScanServices(ScanContext& scan) {
  DebugLog& log = *scan.log;
  std::vector<std::wstring> services = list_services();
  const std::uint32_t total = static_cast<std::uint32_t>(services.size());
  for (std::uint32_t i = 0; i < total; ++i) {
    const std::wstring& name = services[i];
    log.Write(L"[Check Services] [%d/%d] %s", i + 1, total, name.c_str());
    ShowCheckStatus(scan, kTextCheckingServices, L"... ->\t\t", name);
    std::optional<std::wstring> image = service_image_path(name);
    // A service whose configuration cannot be read is skipped, while one with an empty image path
    // is still matched, with kPathNotFound as its path.
    if (!image) continue;
    ProcessEntry entry;
    entry.name = name;
    entry.tag = L"SERVICE";
    entry.path = service_record_path(*image);
    normalize_path(*scan.system, entry.path);
    log.Write(L"[Check Services] %s", entry.path.c_str());
    if (!check_list(*scan.db, *scan.lists, ListKind::ServicesBlack, name, entry.path, entry.tag2)) {
      continue;
    }
    log.Write(L"[Check Services] _FOUND_ %s", name.c_str());
    // GetLastError has to be read straight after the failed stop, before any other call.
    entry.status = stop_service_tree(name, log) ? ScanText(scan, kTextStopped) : error_status(GetLastError());
    // Tests the configured path and not entry.path, which is never empty here: the placeholder
    // text must not be queued as a file.
    ReportProcess(scan, std::move(entry), !image->empty());
  }
}
