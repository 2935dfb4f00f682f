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
  if (unload != nullptr) {
    UnicodeString name = {static_cast<USHORT>(registry_path.size() * sizeof(wchar_t)),
                          static_cast<USHORT>(registry_path.size() * sizeof(wchar_t)), registry_path.data()};
    unload(&name);  // its status does not matter: the key goes either way
  }
  KeyHandle services;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services", 0,
                    KEY_ALL_ACCESS | KEY_WOW64_64KEY, services.put()) != ERROR_SUCCESS) {
    return false;
  }
  // SHDeleteKeyW removes a whole tree on every Windows version the program supports.
  LSTATUS result = SHDeleteKeyW(services.get(), service_name);
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}
