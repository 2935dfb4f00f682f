#include "kernel/driver_channel_win.h"

#include <shlwapi.h>

#include <string>
#include <utility>

#include "platform/handles_win.h"

namespace {

struct UnicodeString {
  USHORT length;
  USHORT maximum_length;
  PWSTR buffer;
};

constexpr LONG kStatusNotImplemented = static_cast<LONG>(0xC0000002);

// Where the native unload is not implemented (Wine) the driver was started by the service manager:
// stopped and deleted there, or the manager would keep a service whose key is gone.
void StopThroughServiceManager(const wchar_t* service_name) {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return;
  ServiceHandle service(OpenServiceW(manager.get(), service_name, SERVICE_STOP | DELETE));
  if (!service) return;
  SERVICE_STATUS status = {};
  ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
  DeleteService(service.get());
}

}  // namespace

void CloseDriverChannel(DriverChannel& channel) {
  Handle device(std::exchange(channel.device, INVALID_HANDLE_VALUE));
  channel.loaded = false;
}

bool UnloadAndUnregisterDriver(const wchar_t* service_name, const OwnerSid& /*owner*/) {
  std::wstring registry_path = std::wstring(L"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\") + service_name;
  using NtUnloadDriverFn = LONG(WINAPI*)(UnicodeString*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto unload = ntdll != nullptr ? reinterpret_cast<NtUnloadDriverFn>(
                                       reinterpret_cast<void*>(GetProcAddress(ntdll, "NtUnloadDriver")))
                                 : nullptr;
  LONG status = kStatusNotImplemented;
  if (unload != nullptr) {
    UnicodeString name = {static_cast<USHORT>(registry_path.size() * sizeof(wchar_t)),
                          static_cast<USHORT>(registry_path.size() * sizeof(wchar_t)), registry_path.data()};
    status = unload(&name);  // otherwise its status does not matter: the key goes either way
  }
  if (status == kStatusNotImplemented) StopThroughServiceManager(service_name);
  KeyHandle services;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services", 0,
                    KEY_ALL_ACCESS | KEY_WOW64_64KEY, services.put()) != ERROR_SUCCESS) {
    return false;
  }
  // SHDeleteKeyW removes a whole tree on every Windows version the program supports.
  LSTATUS result = SHDeleteKeyW(services.get(), service_name);
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}
