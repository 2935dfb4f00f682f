#pragma once
// What the program knows of the running kernel: the system-call table as the kernel file defines it,
// the window-system call names for this system, where the kernel is, and the hooks the driver found.
// One per process; the pre-scan fills the first part, each scan refills the hook lists.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kernel/shadow_names.h"

// One hook. Which fields a kind uses:
//   SSDT, shadow | index, address (routine found in the table), function_name, module_file, module_name
//   inline       | index, address (the routine), jump_target (where its first instruction leads, 0xCC
//                | for a breakpoint byte), function_name, module_file, module_name
//   IRP          | address (base of the handler's module), module_name (the disk port driver's module),
//                | module_file (from module_name), dispatch_index, handler_address, handler_module_name,
//                | jump_target (type "INLINE" only), hook_type ("MAJOR" or "INLINE"); index 0
struct HookEntry {
  std::uint32_t index = 0;
  std::uint32_t address = 0;
  std::wstring function_name;
  std::wstring module_file;  // file name without folder, from module_name
  std::wstring module_name;  // as the driver names the module
  bool fixed = false;        // set after a successful repair
  bool whitelisted = false;  // module_file matches a DRIVERS_WL pattern
  std::uint32_t dispatch_index = 0;  // 0-27 the major function code, 28 the start-I/O routine
  std::uint32_t handler_address = 0;
  std::wstring handler_module_name;
  std::uint32_t jump_target = 0;
  std::wstring hook_type;
};

inline constexpr std::size_t kIrpFunctionCount = 29;
inline constexpr std::uint32_t kDispatchStartIo = 28;

// Names of the disk port driver's dispatch slots by dispatch index: the 28 major function codes,
// then "DriverStartIo".
extern const wchar_t* const kIrpFunctionNames[kIrpFunctionCount];

// The name of a dispatch index; empty past 28.
std::wstring IrpFunctionName(std::uint32_t dispatch_index);

struct KernelInfo {
  // The system-call table of the kernel file, relocated to the running kernel's base; empty until
  // read.
  std::vector<std::uint32_t> true_service_table;
  // The five per-system name lists of the window-system calls, and the one chosen for the running
  // system (empty when it has none).
  std::array<ShadowNameList, kShadowTableCount> shadow_name_tables = ShadowNameTables();
  ShadowNameList shadow_names;
  std::uint32_t kernel_base = 0;
  std::wstring kernel_file;  // the kernel image's file name, without folder
  std::vector<HookEntry> ssdt_hooks;
  std::vector<HookEntry> shadow_hooks;
  std::vector<HookEntry> inline_hooks;
  std::vector<HookEntry> irp_hooks;
  std::span<const wchar_t* const> irp_function_names{kIrpFunctionNames};
};

// Empties the four hook lists (the start of a scan).
void ClearHookLists(KernelInfo& kernel);
