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

// Closes the device handle when it is open.
void CloseDriverChannel(DriverChannel& channel);

// Unloads the driver service and deletes its service key (64-bit registry view). True when the key
// is gone afterwards.
bool UnloadAndUnregisterDriver(const wchar_t* service_name, const OwnerSid& owner);
