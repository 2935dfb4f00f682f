/*
 * Installs the kernel driver, opens its device and carries the requests made to it. Installation
 * runs in a fixed order: image file, service key, load, device, client registration. Every request
 * goes through CallDriver, which looks up the code's rule and lets that rule, not the system call
 * alone, decide between success and failure. The DriverChannel passed along holds the shared
 * state, the device handle and the loaded flag, so a request fails until OpenDriverDevice has
 * filled it.
 */
#include "kernel/driver_calls_win.h"

#include <windows.h>

#include <cstring>

#include "driver/driver_protocol.h"
#include "kernel/driver_request_rules.h"
#include "platform/handles_win.h"
#include "platform/program_resource_win.h"
#include "platform/process_bits_win.h"

namespace {

constexpr LONG kStatusImageAlreadyLoaded = static_cast<LONG>(0xC000010E);
constexpr std::uint32_t kDriverImageId = 199;

std::wstring DriverImagePath(const wchar_t* file_name, const std::wstring& system_folder) {
  return L"\\??\\" + system_folder + L"\\drivers\\" + file_name;
}

bool SetDword(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
}

// Where the native call is not implemented (Wine), the service manager starts the same driver.
bool StartThroughServiceManager(const wchar_t* service_name, const std::wstring& image_path) {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE | SC_MANAGER_CONNECT));
  if (!manager) return false;
  ServiceHandle service(CreateServiceW(manager.get(), service_name, service_name, SERVICE_START | SERVICE_QUERY_STATUS,
                                       SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       image_path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  // A service left under this name is opened and started instead of being created. The error code
  // is read straight after the failed creation, before another call can replace it.
  if (!service && GetLastError() == ERROR_SERVICE_EXISTS) {
    service.reset(OpenServiceW(manager.get(), service_name, SERVICE_START | SERVICE_QUERY_STATUS));
  }
  if (!service) return false;
  return StartServiceW(service.get(), 0, nullptr) != FALSE || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
}

bool WriteWholeFile(const std::wstring& path, std::span<const std::uint8_t> bytes) {
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  // A write that succeeds but stores fewer bytes than asked counts as a failure.
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
         written == bytes.size();
}

}  // namespace

// Sends one request and judges it by its rule. A code without a rule never reaches the driver, so
// a new request also needs a row in the rule table. For codes whose rule is kNotExamined, true
// means only that the channel was open, not that the driver did the work.
bool CallDriver(DriverChannel& channel, std::uint32_t code, const void* input, std::uint32_t input_size, void* output,
                std::uint32_t output_size, std::uint32_t* returned) {
  if (returned != nullptr) *returned = 0;
  const DriverRequestRule* rule = FindDriverRequestRule(code);
  if (rule == nullptr || channel.device == INVALID_HANDLE_VALUE) return false;
  DWORD count = 0;
  bool called = DeviceIoControl(channel.device, code, const_cast<void*>(input), input_size, output, output_size, &count,
                                nullptr) != FALSE;
  // Clearing the count after a failed call makes the rules that look only at the count fail as
  // well.
  if (!called) count = 0;
  if (returned != nullptr) *returned = count;
  return DriverRequestSucceeded(*rule, called, count);
}

// The values must all be in the key before the load, since NtLoadDriver is given only the key's
// path and reads the image path and type from there. The calling process needs the privilege to
// load drivers. Any failed registry write ends the attempt before something is loaded.
bool RegisterAndLoadDriver(const wchar_t* service_name, const wchar_t* file_name, const std::wstring& system_folder) {
  std::wstring key_path = std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\") + service_name;
  KeyHandle key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS | ViewFlags(kView64), nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  std::wstring image_path = DriverImagePath(file_name, system_folder);
  // Type 1 is a kernel driver, and Start 3 below means it is started on demand, not at boot.
  if (!SetDword(key.get(), L"Type", 1)) return false;
  // Without its terminating zero, as the loader reads it.
  if (RegSetValueExW(key.get(), L"ImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(image_path.c_str()),
                     static_cast<DWORD>(image_path.size() * sizeof(wchar_t))) != ERROR_SUCCESS) {
    return false;
  }
  if (!SetDword(key.get(), L"Start", 3)) return false;
  key.reset();
  LONG status = NativeDriverCall("NtLoadDriver", service_name);
  if (status == 0 || status == kStatusImageAlreadyLoaded) return true;
  // The service manager is tried only when the native call does not exist. Any other status is a
  // real refusal and is returned as failure.
  return status == kStatusNotImplemented && StartThroughServiceManager(service_name, image_path);
}

bool OpenDriverDevice(DriverChannel& channel) {
  channel.device = CreateFileW(L"\\\\.\\Deepglass", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Set before the registration because CallDriver already needs the open device. If the driver
  // refuses, CloseDriverChannel resets both the handle and this flag.
  channel.loaded = channel.device != INVALID_HANDLE_VALUE;
  if (!channel.loaded) return false;
  // The driver serves one process: this one, registered before anything else is asked.
  if (!CallDriver(channel, IOCTL_REGISTER_CLIENT, nullptr, 0, nullptr, 0)) {
    CloseDriverChannel(channel);
    return false;
  }
  return true;
}

bool InstallDriver(DriverChannel& channel, const std::wstring& system_folder, std::span<const std::uint8_t> image) {
  // Cleared first so that each early return leaves the channel marked as not loaded; only
  // OpenDriverDevice sets it again. An empty image returns before the disk or the registry is
  // touched.
  channel.loaded = false;
  if (image.empty()) return false;
  WriteWholeFile(system_folder + L"\\drivers\\" + kDriverFileName, image);
  if (!RegisterAndLoadDriver(kDriverServiceName, kDriverFileName, system_folder)) return false;
  return OpenDriverDevice(channel);
}

std::span<const std::uint8_t> ProgramDriverImage() { return ProgramResource(L"BINARY", kDriverImageId); }

bool SendServiceTable(DriverChannel& channel, const std::vector<std::uint32_t>& table, DebugLog& log) {
  log.Write(L"Orig Ki size : %d", static_cast<unsigned>(table.size()));
  // Input only: the driver refuses the request when it is given room for an answer.
  return CallDriver(channel, IOCTL_SET_SERVICE_TABLE, table.data(), static_cast<std::uint32_t>(table.size() * 4),
                    nullptr, 0);
}

// One variable serves as both input and output buffer. `base` is written only on success, so a
// failed request leaves the caller's value as it was.
bool GetKernelBase(DriverChannel& channel, std::uint32_t& base) {
  std::uint32_t value = 0;
  if (!CallDriver(channel, IOCTL_GET_KERNEL_BASE, &value, sizeof value, &value, sizeof value)) return false;
  base = value;
  return true;
}

bool GetKernelPath(DriverChannel& channel, std::wstring& path) {
  char text[512] = {};
  std::uint32_t returned = 0;
  if (!CallDriver(channel, IOCTL_GET_KERNEL_PATH, text, sizeof text, text, sizeof text, &returned)) return false;
  text[sizeof text - 1] = 0;  // the driver's text, whatever it sent, ends inside the buffer
  path.clear();
  // Going through unsigned char keeps bytes above 0x7F positive: 0xE9 becomes 0x00E9, where a
  // signed char would give 0xFFE9.
  for (const char* c = text; *c != 0; ++c) path.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
  return true;
}

bool KillProcessByDriver(DriverChannel& channel, std::uint32_t process_id) {
  std::uint32_t id = process_id;
  return CallDriver(channel, IOCTL_KILL_PROCESS, &id, sizeof id, nullptr, 0);
}

bool RestoreServiceEntry(DriverChannel& channel, std::uint32_t index) {
  std::uint32_t value = index;
  return CallDriver(channel, IOCTL_SSDT_RESTORE, &value, sizeof value, nullptr, 0);
}

std::vector<std::uint32_t> ForeignThreads(DriverChannel& channel) {
  std::uint32_t result[11] = {};
  std::vector<std::uint32_t> ids;
  if (!CallDriver(channel, IOCTL_GET_THREADS, nullptr, 0, result, sizeof result)) return ids;
  // Slots 0 to 9 hold thread ids and slot 10 holds their number. The number is capped at 10, so an
  // answer of 12 copies ten ids and never reads the count slot as an id.
  std::uint32_t count = result[10] < 10 ? result[10] : 10;
  ids.assign(result, result + count);
  return ids;
}
