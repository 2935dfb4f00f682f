#pragma once
// From what the driver reports for one hook to the entry the program keeps: the service's name, the
// hooking module's file name, and whether DRIVERS_WL vouches for that module. The channel requests
// live in the Win32 part; these take the driver's values as plain data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "detect/path_rules.h"
#include "kernel/kernel_info.h"

struct SignatureDb;

// A hooked entry of the system-call or the shadow table, as the driver reports it.
struct DriverServiceHook {
  std::uint32_t index = 0;
  std::uint32_t address = 0;  // the routine address found in the table
  std::string function_name;  // the driver's 8-bit texts
  std::string module_name;
};

// A service routine whose first instruction leads out of the kernel.
struct DriverInlineHook {
  std::uint32_t index = 0;
  std::uint32_t routine_address = 0;
  std::uint32_t jump_target = 0;  // 0xCC for a breakpoint byte
  std::string function_name;
  std::string module_name;  // the module that holds the jump target
};

// A dispatch routine of the disk port driver that was taken over.
struct DriverIrpHook {
  std::string driver_module_name;  // the disk port driver's module
  std::uint32_t driver_module_base = 0;
  std::string handler_module_name;
  std::uint32_t handler_module_base = 0;
  std::uint32_t dispatch_index = 0;
  std::uint32_t handler_address = 0;
  std::string hook_type;  // "MAJOR" or "INLINE"
  std::uint32_t jump_target = 0;
};

// What building an entry may ask.
struct HookLookups {
  SignatureDb* db = nullptr;                // DRIVERS_WL; null: nothing is white-listed
  const FileSystemCalls* files = nullptr;   // split_command_line's questions; must be set
  // The ntdll export whose stub loads `index` (`LookupNtdllServiceName`), "unknown" when none. Null:
  // an "unknown" name stays.
  std::wstring (*ntdll_service_name)(std::uint32_t index) = nullptr;
};

// A zero-terminated 8-bit text of a driver buffer: the bytes before the first zero, or all `size`
// when there is none.
std::string DriverBufferText(const char* buffer, std::size_t size);

// One character per byte, as the driver's texts are widened.
std::wstring WidenDriverText(const std::string& text);

// The file name of a module the driver names: the name of the first record split_command_line gives
// for it (the text as it is, not normalised), or the text itself when it gives none.
// "\SystemRoot\System32\DRIVERS\atapi.sys" -> "atapi.sys".
std::wstring ModuleFileOf(const FileSystemCalls& files, const std::wstring& module_name);

// `IsWhitelistedDriver`: some DRIVERS_WL pattern matches the module file (LIKE); false without a
// database.
bool IsWhitelistedDriver(SignatureDb* db, const std::wstring& module_file);

// The entries, fixed 0. An SSDT entry named "unknown" (any case) takes the ntdll name of its index;
// a shadow entry's name is always the chosen shadow list's ("Unknown" when none or not listed). An
// IRP entry's address is the handler module's base, its white-listing goes by the disk port
// driver's file.
HookEntry SsdtHookEntry(const HookLookups& lookups, const DriverServiceHook& hook);
HookEntry ShadowHookEntry(const HookLookups& lookups, ShadowNameList shadow_names, const DriverServiceHook& hook);
HookEntry InlineHookEntry(const HookLookups& lookups, const DriverInlineHook& hook);
HookEntry IrpHookEntry(const HookLookups& lookups, const DriverIrpHook& hook);
