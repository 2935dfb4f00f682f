#include "kernel/driver_setup_win.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "detect/path_rules_win.h"
#include "driver/driver_protocol.h"
#include "kernel/driver_calls_win.h"
#include "kernel/hook_entries.h"
#include "kernel/kernel_info.h"
#include "kernel/true_service_table.h"
#include "platform/system_info.h"
#include "platform/text_file_win.h"

namespace {

// The kernel's load address and the file-name part of its path: the first module of the system's
// module list (information class 11: a count, then 284-byte entries).
bool KernelModule(std::uint32_t& load_address, std::wstring& file_name) {
  using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto query = ntdll != nullptr ? reinterpret_cast<QueryFn>(
                                      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")))
                                : nullptr;
  if (query == nullptr) return false;
  ULONG needed = 0;
  std::vector<std::uint8_t> buffer(4096);
  LONG status = query(11, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
  if (status != 0 && needed > buffer.size()) {
    buffer.resize(needed);  // grown once, to what the first call asked for
    status = query(11, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
  }
  if (status != 0) return false;
  // The entry's layout differs by bitness: image base at 12 (32-bit) or 16 (64-bit), the name's
  // offset word and the 256-byte name at the end.
  constexpr std::size_t kEntry = sizeof(void*) == 8 ? 296 : 284;
  constexpr std::size_t kFirst = sizeof(void*) == 8 ? 8 : 4;
  constexpr std::size_t kBase = sizeof(void*) == 8 ? 24 : 12;
  constexpr std::size_t kNameOffset = kEntry - 258;
  constexpr std::size_t kName = kEntry - 256;
  if (buffer.size() < kFirst + kEntry || *reinterpret_cast<const ULONG*>(buffer.data()) == 0) return false;
  const std::uint8_t* entry = buffer.data() + kFirst;
  std::uintptr_t base = 0;
  std::memcpy(&base, entry + kBase, sizeof base);
  load_address = static_cast<std::uint32_t>(base);
  std::uint16_t offset = 0;
  std::memcpy(&offset, entry + kNameOffset, sizeof offset);
  if (offset >= 256) return false;
  file_name.clear();
  for (const std::uint8_t* c = entry + kName + offset; c < entry + kName + 256 && *c != 0; ++c) {
    file_name.push_back(static_cast<wchar_t>(*c));
  }
  return !file_name.empty();
}

}  // namespace

bool InstallAndOpenDriver(ScanContext& scan) {
  return InstallDriver(*scan.driver, scan.system->folders[kFolderSystem], ProgramDriverImage());
}

bool LoadTrueServiceTable(ScanContext& scan) {
  if (scan.kernel == nullptr) return false;
  std::uint32_t load_address = 0;
  std::wstring file_name;
  if (!KernelModule(load_address, file_name)) return false;
  std::string bytes;
  if (!ReadWholeFile(scan.system->folders[kFolderSystem] + L"\\" + file_name, bytes)) return false;
  std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  TrueTableStatus status = ReadTrueServiceTableFromFile(file, load_address, scan.kernel->true_service_table);
  std::string text = TrueTableStatusText(status);
  scan.log->Write(L"True SSDT : %s", std::wstring(text.begin(), text.end()).c_str());
  return status == TrueTableStatus::kRead;
}

void SendServiceTable(ScanContext& scan) {
  if (scan.kernel == nullptr) return;
  ::SendServiceTable(*scan.driver, scan.kernel->true_service_table, *scan.log);
}

void LocateKernel(ScanContext& scan) {
  if (scan.kernel == nullptr) return;
  KernelInfo& kernel = *scan.kernel;
  scan.log->Write(L"Get kernel base");
  GetKernelBase(*scan.driver, kernel.kernel_base);
  scan.log->Write(L"Kernel base : 0x%x", kernel.kernel_base);
  scan.log->Write(L"Get kernel name");
  std::wstring path;
  if (GetKernelPath(*scan.driver, path)) kernel.kernel_file = ModuleFileOf(WindowsFileSystemCalls(), path);
  scan.log->Write(L"Kernel name : %s", kernel.kernel_file.c_str());
  scan.log->Write(L"Get ShadowTablePointer");
  kernel.shadow_names = ShadowNamesForOs(scan.system->os_id);
}

void SendClientPid(ScanContext& scan) {
  std::uint32_t pid = scan.system->process_id;
  CallDriver(*scan.driver, IOCTL_SET_CLIENT_PID, &pid, sizeof pid, nullptr, 0);
}
