#include "kernel/hook_entries.h"

#include <cstring>
#include <vector>

#include "db/signature_lookups.h"
#include "platform/text.h"

std::string DriverBufferText(const char* buffer, std::size_t size) {
  if (buffer == nullptr) return {};
  const void* end = std::memchr(buffer, 0, size);
  return std::string(buffer, end != nullptr ? static_cast<const char*>(end) - buffer : size);
}

std::wstring WidenDriverText(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return wide;
}

std::wstring ModuleFileOf(const FileSystemCalls& files, const std::wstring& module_name) {
  std::vector<FileRecord> records;
  split_command_line_with(files, module_name, records);
  return records.empty() ? module_name : records.front().name;
}

bool IsWhitelistedDriver(SignatureDb* db, const std::wstring& module_file) {
  return db != nullptr && driver_whitelisted(*db, module_file);
}

namespace {

// The module and white-list fields every kind fills the same way.
void SetModule(const HookLookups& lookups, HookEntry& entry, const std::string& module_name) {
  entry.module_name = WidenDriverText(module_name);
  entry.module_file = ModuleFileOf(*lookups.files, entry.module_name);
  entry.whitelisted = IsWhitelistedDriver(lookups.db, entry.module_file);
}

}  // namespace

HookEntry SsdtHookEntry(const HookLookups& lookups, const DriverServiceHook& hook) {
  HookEntry entry;
  entry.index = hook.index;
  entry.address = hook.address;
  entry.function_name = WidenDriverText(hook.function_name);
  // The driver names only the services it finds exported; ntdll's stubs name the rest.
  if (equal_ignoring_case(entry.function_name, L"unknown") && lookups.ntdll_service_name != nullptr) {
    entry.function_name = lookups.ntdll_service_name(hook.index);
  }
  SetModule(lookups, entry, hook.module_name);
  return entry;
}

HookEntry ShadowHookEntry(const HookLookups& lookups, ShadowNameList shadow_names, const DriverServiceHook& hook) {
  HookEntry entry;
  entry.index = hook.index;
  entry.address = hook.address;
  // The window system exports none of its services, so the driver cannot name them.
  entry.function_name = ShadowServiceName(shadow_names, hook.index);
  SetModule(lookups, entry, hook.module_name);
  return entry;
}

HookEntry InlineHookEntry(const HookLookups& lookups, const DriverInlineHook& hook) {
  HookEntry entry;
  entry.index = hook.index;
  entry.address = hook.routine_address;
  entry.jump_target = hook.jump_target;
  entry.function_name = WidenDriverText(hook.function_name);
  SetModule(lookups, entry, hook.module_name);
  return entry;
}

HookEntry IrpHookEntry(const HookLookups& lookups, const DriverIrpHook& hook) {
  HookEntry entry;
  entry.address = hook.handler_module_base;
  entry.dispatch_index = hook.dispatch_index;
  entry.handler_address = hook.handler_address;
  entry.handler_module_name = WidenDriverText(hook.handler_module_name);
  entry.jump_target = hook.jump_target;
  entry.hook_type = WidenDriverText(hook.hook_type);
  // White-listed by the port driver, not by the handler's module: a listed port driver marks every
  // entry of the scan.
  SetModule(lookups, entry, hook.driver_module_name);
  return entry;
}
