// The driver's control channel under Wine: the x86-64 build of the driver is installed as a kernel
// service, started, asked every request with right and wrong buffers, stopped and removed.
// Wine has no service table (KeServiceDescriptorTable is all zeros), so every request that needs
// the kernel walks must fail cleanly here.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver_protocol.h"

namespace {

constexpr DWORD kFailed = ERROR_GEN_FAILURE;  // what 0xC0000001 becomes
const wchar_t kService[] = L"Deepglass";

std::wstring AppDir() {
  wchar_t dir[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(L"OX_APP_DIR", dir, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(dir) : std::wstring(L"C:\\ostrivex");
}

std::wstring DriverFile() {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  return std::wstring(system) + L"\\drivers\\Deepglass.sys";
}

bool EnableLoadDriverPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return false;
  }
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  bool ok = LookupPrivilegeValueW(nullptr, L"SeLoadDriverPrivilege",
                                  &privileges.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
            GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return ok;
}

// Stops and deletes the service if it is there; true when no service of that name remains.
bool RemoveService() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return false;
  SC_HANDLE service = OpenServiceW(manager, kService, SERVICE_ALL_ACCESS);
  if (service != nullptr) {
    SERVICE_STATUS status = {};
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    for (int i = 0; i < 50 && QueryServiceStatus(service, &status) &&
                    status.dwCurrentState != SERVICE_STOPPED;
         ++i) {
      Sleep(100);
    }
    DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return true;
}

std::string InstallAndStart() {
  std::wstring source = AppDir() + L"\\Deepglass.sys";
  if (!CopyFileW(source.c_str(), DriverFile().c_str(), FALSE)) {
    return "copy of the driver failed: " + std::to_string(GetLastError());
  }
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return "no service manager";
  std::wstring image = L"\\??\\" + DriverFile();
  SC_HANDLE service = CreateServiceW(manager, kService, kService, SERVICE_ALL_ACCESS,
                                     SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                                     SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
  std::string error;
  if (service == nullptr) {
    error = "CreateServiceW failed: " + std::to_string(GetLastError());
  } else {
    if (!StartServiceW(service, 0, nullptr)) {
      error = "StartServiceW failed: " + std::to_string(GetLastError());
    }
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return error;
}

HANDLE OpenDevice() {
  return CreateFileW(L"\\\\.\\Deepglass", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     0, nullptr);
}

// The transfer count is only defined for a success: after a failure Windows and Wine leave the
// caller's variable as they please, so a failure is judged by its error and an untouched output.
struct Reply {
  bool ok;
  DWORD error;     // GetLastError() after a failure, else 0
  DWORD returned;  // the transfer count of a success
};

Reply Ask(HANDLE device, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size) {
  DWORD returned = 0xDEADu;
  SetLastError(0);
  BOOL ok = DeviceIoControl(device, code, in, in_size, out, out_size, &returned, nullptr);
  return Reply{ok != FALSE, ok ? 0u : GetLastError(), returned};
}

// One handle to the device, registered as the client, for one test.
class Client {
 public:
  Client() : device_(OpenDevice()) {
    if (device_ != INVALID_HANDLE_VALUE) {
      registered_ = Ask(device_, IOCTL_REGISTER_CLIENT, nullptr, 0, nullptr, 0).ok;
    }
  }
  ~Client() {
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  HANDLE device() const { return device_; }
  bool registered() const { return registered_; }

 private:
  HANDLE device_;
  bool registered_ = false;
};

class DeepglassDriver : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RemoveService();
    privilege_ok_ = EnableLoadDriverPrivilege();
    start_error_ = InstallAndStart();
  }
  static void TearDownTestSuite() {
    RemoveService();
    DeleteFileW(DriverFile().c_str());
  }
  void SetUp() override {
    ASSERT_TRUE(privilege_ok_) << "SeLoadDriverPrivilege could not be enabled";
    ASSERT_EQ(start_error_, "");
  }
  static inline bool privilege_ok_ = false;
  static inline std::string start_error_;
};

TEST_F(DeepglassDriver, RefusesEveryRequestBeforeRegistration) {
  HANDLE device = OpenDevice();
  ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD base = 0;
  Reply reply = Ask(device, IOCTL_GET_KERNEL_BASE, &base, 4, &base, 4);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(base, 0u) << "a refused request wrote its output";
  reply = Ask(device, IOCTL_SSDT_RESET, nullptr, 0, nullptr, 0);
  EXPECT_EQ(reply.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Registration with a buffer is a malformed request, not a registration.
  reply = Ask(device, IOCTL_REGISTER_CLIENT, &base, 4, nullptr, 0);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, kFailed);
  CloseHandle(device);
}

TEST_F(DeepglassDriver, RegistersOnceAndServesOnlyItsClient) {
  Client client;
  ASSERT_TRUE(client.registered()) << GetLastError();
  Reply again = Ask(client.device(), IOCTL_REGISTER_CLIENT, nullptr, 0, nullptr, 0);
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // Another handle of the same process is not the client either.
  HANDLE other = OpenDevice();
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  Reply reply = Ask(other, IOCTL_SSDT_RESET, nullptr, 0, nullptr, 0);
  EXPECT_EQ(reply.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  reply = Ask(other, IOCTL_REGISTER_CLIENT, nullptr, 0, nullptr, 0);
  EXPECT_EQ(reply.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(other);

  // Another process: every request refused, registration included.
  std::wstring helper = AppDir() + L"\\deepglass_other_client.exe";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::vector<wchar_t> command(helper.begin(), helper.end());
  command.push_back(L'\0');
  ASSERT_TRUE(CreateProcessW(helper.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process))
      << GetLastError();
  ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 999;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(code, 0u) << "requests of another process not refused (100: device not opened)";

  // The client itself is still served.
  reply = Ask(client.device(), IOCTL_SSDT_RESET, nullptr, 0, nullptr, 0);
  EXPECT_TRUE(reply.ok) << reply.error;
}

TEST_F(DeepglassDriver, ClientCannotBeMovedToAnotherProcess) {
  Client client;
  ASSERT_TRUE(client.registered());
  DWORD own = GetCurrentProcessId();
  DWORD other = own + 4;
  Reply reply = Ask(client.device(), IOCTL_SET_CLIENT_PID, &other, 4, nullptr, 0);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, kFailed);
  reply = Ask(client.device(), IOCTL_SET_CLIENT_PID, &own, 4, nullptr, 0);
  EXPECT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.returned, 1u);
}

// One request with one buffer shape, and what must come of it.
struct Case {
  const char* what;
  DWORD code;
  DWORD in_size;
  DWORD out_size;
  bool ok;
  DWORD returned;  // when ok
};

constexpr DWORD kHook = sizeof(OxHookRecord);
constexpr DWORD kInline = sizeof(OxInlineRecord);
constexpr DWORD kPort = sizeof(OxPortRecord);
constexpr DWORD kWrite = sizeof(OxWriteRecord);
constexpr DWORD kPath = sizeof(OxKernelPath);
constexpr DWORD kThreads = sizeof(OxThreadsResult);

const Case kCases[] = {
    // Resets: no buffers at all.
    {"ssdt reset", IOCTL_SSDT_RESET, 0, 0, true, 1},
    {"shadow reset", IOCTL_SHADOW_RESET, 0, 0, true, 1},
    {"inline reset", IOCTL_INLINE_RESET, 0, 0, true, 1},
    {"irp reset", IOCTL_IRP_RESET, 0, 0, true, 1},
    {"ssdt reset with input", IOCTL_SSDT_RESET, 4, 0, false, 0},
    {"irp reset with output", IOCTL_IRP_RESET, 0, 4, false, 0},
    // Kernel base: 4 in, 4 or more out.
    {"base exact", IOCTL_GET_KERNEL_BASE, 4, 4, true, 4},
    {"base long output", IOCTL_GET_KERNEL_BASE, 4, 8, true, 4},
    {"base short output", IOCTL_GET_KERNEL_BASE, 4, 3, false, 0},
    {"base no output", IOCTL_GET_KERNEL_BASE, 4, 0, false, 0},
    {"base long input", IOCTL_GET_KERNEL_BASE, 5, 4, false, 0},
    {"base no input", IOCTL_GET_KERNEL_BASE, 0, 4, false, 0},
    // Kernel path: 512 both ways, exactly.
    {"path exact", IOCTL_GET_KERNEL_PATH, kPath, kPath, true, kPath},
    {"path short", IOCTL_GET_KERNEL_PATH, kPath, kPath - 1, false, 0},
    {"path long", IOCTL_GET_KERNEL_PATH, kPath, kPath + 1, false, 0},
    {"path no input", IOCTL_GET_KERNEL_PATH, 0, kPath, false, 0},
    // Hook enumerations: no service table under Wine, so even the right shapes fail.
    {"ssdt next exact", IOCTL_SSDT_NEXT, kHook, kHook, false, 0},
    {"ssdt next long", IOCTL_SSDT_NEXT, kHook, kHook + 16, false, 0},
    {"ssdt next short", IOCTL_SSDT_NEXT, kHook, kHook - 1, false, 0},
    {"ssdt next odd", IOCTL_SSDT_NEXT, 16, 16, false, 0},
    {"shadow next exact", IOCTL_SHADOW_NEXT, kHook, kHook, false, 0},
    {"inline next exact", IOCTL_INLINE_NEXT, kInline, kInline, false, 0},
    {"inline next short", IOCTL_INLINE_NEXT, kInline - 1, kInline, false, 0},
    {"irp next exact", IOCTL_IRP_NEXT, kPort, kPort, false, 0},
    {"irp next odd", IOCTL_IRP_NEXT, 32, 32, false, 0},
    // Repairs and kills: no service table, no true table.
    {"restore", IOCTL_SSDT_RESTORE, 4, 0, false, 0},
    {"restore short", IOCTL_SSDT_RESTORE, 3, 0, false, 0},
    {"kill", IOCTL_KILL_PROCESS, 4, 0, false, 0},
    {"kill long", IOCTL_KILL_PROCESS, 8, 0, false, 0},
    {"write code", IOCTL_WRITE_CODE, kWrite, 0, false, 0},
    {"write code as 12 bytes", IOCTL_WRITE_CODE, 12, 0, false, 0},
    {"write driver code", IOCTL_WRITE_DRIVER_CODE, kWrite, 0, false, 0},
    {"service table", IOCTL_SET_SERVICE_TABLE, 4 * 64, 0, false, 0},
    {"service table empty", IOCTL_SET_SERVICE_TABLE, 0, 0, false, 0},
    {"threads exact", IOCTL_GET_THREADS, 0, kThreads, false, 0},
    {"threads short", IOCTL_GET_THREADS, 0, kThreads - 1, false, 0},
    {"client pid short", IOCTL_SET_CLIENT_PID, 3, 0, false, 0},
    {"client pid long", IOCTL_SET_CLIENT_PID, 5, 0, false, 0},
    // The requests the program does not send: no service table, no true table under Wine.
    {"service count", IOCTL_GET_SERVICE_COUNT, 0, 4, false, 0},
    {"service count short", IOCTL_GET_SERVICE_COUNT, 0, 3, false, 0},
    {"read code", IOCTL_READ_CODE, kWrite, kWrite, false, 0},
    {"read code long", IOCTL_READ_CODE, kWrite, kWrite + 4, false, 0},
    {"delete key tree", IOCTL_DELETE_KEY_TREE, 64, 0, false, 0},
    {"delete key tree odd size", IOCTL_DELETE_KEY_TREE, 63, 0, false, 0},
    {"delete key tree too long", IOCTL_DELETE_KEY_TREE, OX_DRIVER_KEY_PATH_MAX_SIZE + 2, 0, false,
     0},
    // A code the driver does not have.
    {"unknown code", OX_DRIVER_CODE(0x830u), 0, 0, false, 0},
};

TEST_F(DeepglassDriver, ChecksEveryRequestsBuffers) {
  Client client;
  ASSERT_TRUE(client.registered());
  for (const Case& c : kCases) {
    // The buffer starts as the client's own request: its pid where a pid goes, hostile
    // values (index past every table, dispatch index 29) where an index goes.
    std::vector<unsigned char> in(c.in_size + 1, 0xA5);
    DWORD pid = GetCurrentProcessId();
    if (c.code == IOCTL_SET_CLIENT_PID && c.in_size >= 4) std::memcpy(in.data(), &pid, 4);
    if (c.code == IOCTL_DELETE_KEY_TREE && c.in_size >= 4) {
      const wchar_t key[] = L"\\Registry\\Machine\\Software\\OxNone";
      std::size_t size = c.in_size < sizeof key ? c.in_size : sizeof key;
      std::memcpy(in.data(), key, size);
    }
    if (c.code == IOCTL_WRITE_CODE || c.code == IOCTL_WRITE_DRIVER_CODE ||
        c.code == IOCTL_READ_CODE) {
      OxWriteRecord record = {};
      record.index = c.code == IOCTL_WRITE_DRIVER_CODE ? 29u : 0xFFFFu;
      record.length = OX_DRIVER_CODE_BYTES;
      std::memcpy(in.data(), &record, c.in_size < sizeof record ? c.in_size : sizeof record);
    }
    std::vector<unsigned char> out(c.out_size + 1, 0x5A);
    Reply reply = Ask(client.device(), c.code, c.in_size ? in.data() : nullptr, c.in_size,
                      c.out_size ? out.data() : nullptr, c.out_size);
    EXPECT_EQ(reply.ok, c.ok) << c.what << ": error " << reply.error;
    if (c.ok) {
      EXPECT_EQ(reply.returned, c.returned) << c.what;
    } else {
      EXPECT_EQ(reply.error, kFailed) << c.what;
      for (std::size_t i = 0; i < c.out_size; ++i) {
        ASSERT_EQ(out[i], 0x5A) << c.what << ": a failed request wrote byte " << i;
      }
    }
    EXPECT_EQ(out[c.out_size], 0x5A) << c.what << ": written past the output";
  }
}

TEST_F(DeepglassDriver, HostileBuffersFailWithoutHarm) {
  Client client;
  ASSERT_TRUE(client.registered());
  // A declared output with no buffer behind it, and an input with none.
  Reply reply = Ask(client.device(), IOCTL_GET_KERNEL_PATH, nullptr, kPath, nullptr, kPath);
  EXPECT_FALSE(reply.ok);
  reply = Ask(client.device(), IOCTL_GET_KERNEL_BASE, nullptr, 4, nullptr, 4);
  EXPECT_FALSE(reply.ok);
  // The driver still answers after them.
  DWORD base = 0;
  reply = Ask(client.device(), IOCTL_GET_KERNEL_BASE, &base, 4, &base, 4);
  EXPECT_TRUE(reply.ok) << reply.error;
}

TEST_F(DeepglassDriver, NamesTheKernel) {
  Client client;
  ASSERT_TRUE(client.registered());
  DWORD base = 0;
  Reply reply = Ask(client.device(), IOCTL_GET_KERNEL_BASE, &base, 4, &base, 4);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_NE(base, 0u) << "the module list's first entry has a base";

  OxKernelPath path;
  std::memset(&path, 0x77, sizeof path);
  path.path[0] = '\0';
  reply = Ask(client.device(), IOCTL_GET_KERNEL_PATH, &path, sizeof path, &path, sizeof path);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.returned, sizeof path);
  std::size_t length = strnlen(path.path, sizeof path.path);
  ASSERT_LT(length, sizeof path.path) << "not terminated";
  std::string text(path.path, length);
  EXPECT_NE(text.find("ntoskrnl.exe"), std::string::npos) << text;
  for (std::size_t i = length; i < sizeof path.path; ++i) {
    ASSERT_EQ(path.path[i], '\0') << "byte " << i << " after the text is not zero";
  }
}

TEST_F(DeepglassDriver, ReadsAndWritesTheDevice) {
  Client client;
  ASSERT_TRUE(client.registered());
  DWORD done = 0;
  const char no_nul[] = {'a', 'b', 'c'};
  EXPECT_TRUE(WriteFile(client.device(), no_nul, sizeof no_nul, &done, nullptr));
  EXPECT_EQ(done, sizeof no_nul);
  const char text[] = "Deepglass test line\n";
  EXPECT_TRUE(WriteFile(client.device(), text, sizeof text, &done, nullptr));
  EXPECT_EQ(done, sizeof text);
  char buffer[16];
  EXPECT_TRUE(ReadFile(client.device(), buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(done, 0u);
}

// Last: stopping and deleting the service leaves no device, no key and (after the delete) no file.
TEST_F(DeepglassDriver, RemovalLeavesNothing) {
  ASSERT_TRUE(RemoveService());
  HANDLE device = OpenDevice();
  EXPECT_EQ(device, INVALID_HANDLE_VALUE) << "the device outlived its driver";
  if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\Deepglass",
                              0, KEY_READ, &key);
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
  if (status == ERROR_SUCCESS) RegCloseKey(key);
  EXPECT_TRUE(DeleteFileW(DriverFile().c_str())) << GetLastError();
  EXPECT_EQ(GetFileAttributesW(DriverFile().c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
