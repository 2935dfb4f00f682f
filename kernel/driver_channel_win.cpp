#include "kernel/driver_channel_win.h"

#include <shlwapi.h>

#include <string>
#include <utility>

#include "platform/handles_win.h"
#include "platform/process_bits_win.h"

namespace {

struct CountedString {
  USHORT length;
  USHORT maximum_length;
  PWSTR buffer;
};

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

LONG NativeDriverCall(const char* function, const wchar_t* service_name) {
  std::wstring path = std::wstring(L"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\") + service_name;
  using NativeFn = LONG(WINAPI*)(CountedString*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto call = ntdll != nullptr ? reinterpret_cast<NativeFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, function)))
                               : nullptr;
  if (call == nullptr) return kStatusNotImplemented;
  CountedString name = {static_cast<USHORT>(path.size() * sizeof(wchar_t)),
                        static_cast<USHORT>(path.size() * sizeof(wchar_t)), path.data()};
  return call(&name);
}

void CloseDriverChannel(DriverChannel& channel) {
  Handle device(std::exchange(channel.device, INVALID_HANDLE_VALUE));
  channel.loaded = false;
}

bool UnloadAndUnregisterDriver(const wchar_t* service_name, const OwnerSid& /*owner*/) {
  // Otherwise the unload's status does not matter: the key goes either way.
  if (NativeDriverCall("NtUnloadDriver", service_name) == kStatusNotImplemented) StopThroughServiceManager(service_name);
  KeyHandle services;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services", 0,
                    KEY_ALL_ACCESS | ViewFlags(kView64), services.put()) != ERROR_SUCCESS) {
    return false;
  }
  // SHDeleteKeyW removes a whole tree on every Windows version the program supports.
  LSTATUS result = SHDeleteKeyW(services.get(), service_name);
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}
