// The program's side of its kernel driver under Wine, against the 64-bit test build of the driver
// (the shipped driver is 32-bit): installation over a file left by an earlier run, the service key,
// the load (the service manager where the native call is not implemented), this process registered
// as the only client, each request judged by its rule, and an unload that leaves no service, key
// or file behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/driver_calls_win.h"
#include "kernel/driver_channel_win.h"
#include "kernel/driver_request_rules.h"
#include "driver/driver_protocol.h"
#include "platform/privileges_win.h"

namespace {

std::wstring SystemFolder() {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  return system;
}

std::wstring DriverFile() { return SystemFolder() + L"\\drivers\\" + kDriverFileName; }

// The first entry of the system's module list (information class 11), the kernel, as this process
// reads it: what the driver reads in kernel mode, to check its answers against. False when the
// list cannot be read or is empty.
struct ListedModule {
  std::uint64_t base = 0;
  std::wstring path;
};
bool FirstListedModule(ListedModule& kernel) {
  struct Entry {  // RTL_PROCESS_MODULE_INFORMATION
    HANDLE section;
    PVOID mapped_base;
    PVOID image_base;
    ULONG image_size;
    ULONG flags;
    USHORT load_order_index;
    USHORT init_order_index;
    USHORT load_count;
    USHORT file_name_offset;
    CHAR full_path[256];
  };
  struct List {
    ULONG count;
    Entry modules[1];
  };
  using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  std::vector<std::uint8_t> buffer(1 << 20);
  ULONG needed = 0;
  if (query == nullptr || query(11, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) != 0) return false;
  const auto* list = reinterpret_cast<const List*>(buffer.data());
  if (list->count == 0) return false;
  kernel.base = reinterpret_cast<std::uintptr_t>(list->modules[0].image_base);
  const Entry& first = list->modules[0];
  for (std::size_t i = 0; i < sizeof first.full_path && first.full_path[i] != 0; ++i) {
    kernel.path.push_back(static_cast<wchar_t>(static_cast<unsigned char>(first.full_path[i])));
  }
  return true;
}

std::vector<std::uint8_t> ReadBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> TestDriverImage() {
  wchar_t dir[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(L"OX_APP_DIR", dir, MAX_PATH);
  std::wstring folder = n > 0 && n < MAX_PATH ? std::wstring(dir) : std::wstring(L"C:\\ostrivex");
  return ReadBytes(folder + L"\\Deepglass.sys");
}

bool ServiceKnown() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return false;
  SC_HANDLE service = OpenServiceW(manager, kDriverServiceName, SERVICE_QUERY_STATUS);
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return service != nullptr;
}

bool KeyExists() {
  HKEY key = nullptr;
  std::wstring path = std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\") + kDriverServiceName;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

TEST(DriverRequestRules, EachCodeIsJudgedByItsOwnRule) {
  struct Case {
    std::uint32_t code;
    bool called;
    std::uint32_t returned;
    bool done;
  };
  const Case cases[] = {
      {IOCTL_SSDT_NEXT, true, 16, true},        {IOCTL_SSDT_NEXT, true, 0, false},
      {IOCTL_SSDT_NEXT, false, 16, false},      {IOCTL_SSDT_RESTORE, false, 1, true},
      {IOCTL_SSDT_RESTORE, true, 0, false},     {IOCTL_SET_CLIENT_PID, false, 0, true},
      {IOCTL_GET_THREADS, true, 44, true},      {IOCTL_GET_THREADS, true, 40, false},
      {IOCTL_GET_KERNEL_BASE, true, 4, true},   {IOCTL_SET_SERVICE_TABLE, true, 0, false},
  };
  for (const Case& c : cases) {
    const DriverRequestRule* rule = FindDriverRequestRule(c.code);
    ASSERT_NE(rule, nullptr) << std::hex << c.code;
    EXPECT_EQ(DriverRequestSucceeded(*rule, c.called, c.returned), c.done) << std::hex << c.code << " " << c.returned;
  }
  EXPECT_EQ(FindDriverRequestRule(0x22E020), nullptr) << "a code the program never sends";
}

TEST(DriverCalls, InstalledOverAnOldFileServesThisProcessAndLeavesNothingBehind) {
  std::vector<std::uint8_t> image = TestDriverImage();
  ASSERT_FALSE(image.empty()) << "the test build of the driver is staged beside the program";
  EnablePrivilege(L"SeLoadDriverPrivilege");
  {
    std::ofstream old(DriverFile().c_str(), std::ios::binary);
    old << "left by an earlier run";
  }

  DriverChannel channel;
  ASSERT_TRUE(InstallDriver(channel, SystemFolder(), image));
  EXPECT_TRUE(channel.loaded);
  EXPECT_EQ(ReadBytes(DriverFile()), image);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\Deepglass", 0,
                          KEY_READ | KEY_WOW64_64KEY, &key),
            ERROR_SUCCESS);
  DWORD type = 0, size = sizeof(DWORD), value = 0;
  EXPECT_EQ(RegQueryValueExW(key, L"Type", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);
  wchar_t path[MAX_PATH] = {};
  size = sizeof path;
  EXPECT_EQ(RegQueryValueExW(key, L"ImagePath", nullptr, &type, reinterpret_cast<BYTE*>(path), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(path), L"\\??\\" + DriverFile());
  RegCloseKey(key);

  // Requests are judged by their rules against what the driver answers here. The kernel is the
  // first module of the system's list, as this process reads the same list.
  ListedModule listed;
  ASSERT_TRUE(FirstListedModule(listed));
  std::uint32_t base = 0;
  EXPECT_TRUE(GetKernelBase(channel, base));
  EXPECT_NE(base, 0u);
  EXPECT_EQ(base, static_cast<std::uint32_t>(listed.base)) << "the low 32 bits of the kernel's base";
  std::wstring kernel;
  EXPECT_TRUE(GetKernelPath(channel, kernel));
  EXPECT_EQ(kernel, listed.path);
  EXPECT_FALSE(RestoreServiceEntry(channel, 0)) << "no true table was sent";
  EXPECT_FALSE(KillProcessByDriver(channel, GetCurrentProcessId())) << "no true table: nothing is killed";
  // The stack walk over the System threads exists in the 32-bit driver only: here the request
  // fails, and the list of foreign threads is empty rather than made up.
  std::uint8_t threads[sizeof(OxThreadsResult)] = {};
  EXPECT_FALSE(CallDriver(channel, IOCTL_GET_THREADS, nullptr, 0, threads, sizeof threads));
  EXPECT_TRUE(ForeignThreads(channel).empty());

  // A second client, even this process through another handle, is refused.
  DriverChannel second;
  EXPECT_FALSE(OpenDriverDevice(second));
  EXPECT_FALSE(second.loaded);
  EXPECT_EQ(second.device, INVALID_HANDLE_VALUE);

  // Loading again over the running driver counts as loaded.
  EXPECT_TRUE(RegisterAndLoadDriver(kDriverServiceName, kDriverFileName, SystemFolder()));

  CloseDriverChannel(channel);
  EXPECT_FALSE(channel.loaded);
  OwnerSid owner;
  EXPECT_TRUE(UnloadAndUnregisterDriver(kDriverServiceName, owner));
  EXPECT_FALSE(KeyExists());
  EXPECT_FALSE(ServiceKnown());
  EXPECT_TRUE(DeleteFileW(DriverFile().c_str())) << "the driver is no longer in use";
}

TEST(DriverCalls, NoImageOrClosedChannelMeansNotLoaded) {
  DriverChannel channel;
  EXPECT_FALSE(InstallDriver(channel, SystemFolder(), {}));
  EXPECT_FALSE(channel.loaded);
  std::uint32_t base = 0;
  EXPECT_FALSE(GetKernelBase(channel, base));
  EXPECT_TRUE(ForeignThreads(channel).empty());
  EXPECT_TRUE(ProgramDriverImage().empty()) << "a test program carries no driver";
}

}  // namespace
