/*
 * Carries out the driver steps at the start of a scan, taking what they need from the ScanContext
 * and leaving the results in its KernelInfo. The driver has to be installed and opened before
 * anything is sent to it. The service table has to be loaded from the kernel file before it can be
 * sent. Steps that use KernelInfo do nothing when the scan has none.
 */
#include "kernel/driver_setup_win.h"

#include <windows.h>

#include <string>
#include <vector>

#include "detect/path_rules_win.h"
#include "driver/driver_protocol.h"
#include "kernel/driver_calls_win.h"
#include "kernel/hook_entries.h"
#include "kernel/kernel_info.h"
#include "kernel/module_list.h"
#include "kernel/true_service_table.h"
#include "platform/system_info.h"
#include "platform/text_file_win.h"

namespace {

// The kernel's load address and the file-name part of its path: the first module of the system's
// module list, in the layout of this process's bitness.
bool ReadKernelModule(KernelModule& module) {
  using QueryFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto query = ntdll != nullptr ? reinterpret_cast<QueryFn>(
                                      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")))
                                : nullptr;
  if (query == nullptr) return false;
  ULONG needed = 0;
  // The first guess of 4096 bytes may be too small for the module list. The failed call then
  // reports the size needed, and the query is repeated once. If the list has outgrown that size in
  // the meantime, the function returns false.
  std::vector<std::uint8_t> buffer(4096);
  LONG status = query(11, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
  if (status != 0 && needed > buffer.size()) {
    buffer.resize(needed);  // grown once, to what the first call asked for
    status = query(11, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
  }
  if (status != 0) return false;
  return ParseKernelModule(buffer, sizeof(void*) == 8, module);
}

}  // namespace

bool InstallAndOpenDriver(ScanContext& scan) {
  return InstallDriver(*scan.driver, scan.system->folders[kFolderSystem], ProgramDriverImage());
}

bool LoadTrueServiceTable(ScanContext& scan) {
  if (scan.kernel == nullptr) return false;
  KernelModule module;
  // The running kernel is asked for its file name and address first, because both select and place
  // the file read below.
  if (!ReadKernelModule(module)) return false;
  // The kernel of a 32-bit Windows, the only one the table is read for, lies below 4 GB.
  const auto load_address = static_cast<std::uint32_t>(module.image_base);
  scan.log->Write(L"Kernel : %s @ 0x%x", module.file_name.c_str(), load_address);
  std::string bytes;
  if (!ReadWholeFile(scan.system->folders[kFolderSystem] + L"\\" + module.file_name, bytes)) return false;
  // The span only views `bytes`, so that string must stay alive and unchanged until the table has
  // been read.
  std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  TrueTableStatus status = ReadTrueServiceTableFromFile(file, load_address, scan.kernel->true_service_table);
  std::string text = TrueTableStatusText(status);
  // The status is logged on success and failure alike, and only kRead makes the function return
  // true.
  scan.log->Write(L"True SSDT : %s", std::wstring(text.begin(), text.end()).c_str());
  return status == TrueTableStatus::kRead;
}

bool SendServiceTable(ScanContext& scan) {
  if (scan.kernel == nullptr) return false;
  // Calls the three-argument overload that talks to the driver. The table it sends is the one
  // LoadTrueServiceTable stored in the scan's KernelInfo, so that step has to come first.
  if (::SendServiceTable(*scan.driver, scan.kernel->true_service_table, *scan.log)) return true;
  scan.log->Write(L"Send KiServiceTable : refused by the driver (error %d)", static_cast<unsigned>(GetLastError()));
  return false;
}

void LocateKernel(ScanContext& scan) {
  if (scan.kernel == nullptr) return;
  KernelInfo& kernel = *scan.kernel;
  scan.log->Write(L"Get kernel base");
  // A failed request does not stop this function: kernel_base keeps its earlier value, and that
  // value is what the next line logs. The kernel file is handled the same way, while the shadow
  // names depend only on the system's id and are set even when the driver gives no answer.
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
  // The result is dropped because the rule for this code is kNotExamined, so it would not show
  // whether the driver accepted the id.
  CallDriver(*scan.driver, IOCTL_SET_CLIENT_PID, &pid, sizeof pid, nullptr, 0);
}
