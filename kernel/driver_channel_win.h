#pragma once
// The program's side of its kernel driver: the device handle and whether the driver loaded.
#include <windows.h>

#include "platform/privileges_win.h"

inline constexpr const wchar_t* kDriverServiceName = L"Deepglass";
inline constexpr const wchar_t* kDriverFileName = L"Deepglass.sys";

struct DriverChannel {
  HANDLE device = INVALID_HANDLE_VALUE;
  bool loaded = false;
};

// The status of a native call the system does not implement (Wine's driver calls).
inline constexpr LONG kStatusNotImplemented = static_cast<LONG>(0xC0000002);
// NtLoadDriver / NtUnloadDriver ("function") on the service's registry path; its status, or
// kStatusNotImplemented when the system has no such call.
LONG NativeDriverCall(const char* function, const wchar_t* service_name);

// Closes the device handle when it is open.
void CloseDriverChannel(DriverChannel& channel);

// Unloads the driver service and deletes its service key (64-bit registry view). True when the key
// is gone afterwards.
bool UnloadAndUnregisterDriver(const wchar_t* service_name, const OwnerSid& owner);
