#pragma once
// The program's requests to its kernel driver, each judged by its code's rule, and the driver's
// installation: file, service key, load (the native call, or the service manager where the system
// does not implement it), device, and this process registered as the driver's only client.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kernel/driver_channel_win.h"
#include "platform/debug_log.h"

// One request; `returned` receives the byte count. False when the channel is closed, the code
// unknown or its rule says the request failed.
bool CallDriver(DriverChannel& channel, std::uint32_t code, const void* input, std::uint32_t input_size, void* output,
                std::uint32_t output_size, std::uint32_t* returned = nullptr);

// Writes the service key (Type 1, ImagePath "\??\<system>\drivers\<file>", Start 3) and loads the
// driver; an image already loaded counts as loaded.
bool RegisterAndLoadDriver(const wchar_t* service_name, const wchar_t* file_name, const std::wstring& system_folder);

// Opens "\\.\Deepglass" and registers this process as the driver's client; true when both worked
// (the device is closed again when the driver refuses the registration).
bool OpenDriverDevice(DriverChannel& channel);

// Writes the driver image over <system>\drivers\Deepglass.sys (a file left by an earlier run is
// replaced), registers and loads it, and opens its device; sets and returns `loaded`.
bool InstallDriver(DriverChannel& channel, const std::wstring& system_folder, std::span<const std::uint8_t> image);

// The driver image carried in the program (BINARY 199); empty when the program has none.
std::span<const std::uint8_t> ProgramDriverImage();

bool SendServiceTable(DriverChannel& channel, const std::vector<std::uint32_t>& table, DebugLog& log);
bool GetKernelBase(DriverChannel& channel, std::uint32_t& base);
// The kernel image's path as the driver reports it (8-bit text widened one character per byte).
bool GetKernelPath(DriverChannel& channel, std::wstring& path);
bool KillProcessByDriver(DriverChannel& channel, std::uint32_t process_id);
bool RestoreServiceEntry(DriverChannel& channel, std::uint32_t index);
// The ids of System threads that run code outside every loaded module (at most ten); none unless
// the driver answered with exactly the 44-byte result.
std::vector<std::uint32_t> ForeignThreads(DriverChannel& channel);
