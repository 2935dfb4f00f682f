/*
 * Turns the four hook lists into rows for the Driver tab and into text for the report. Both walk
 * the lists in the same order, but the tab keeps white-listed entries and the report leaves them
 * out. PlanHookFix works from the type, index, function and module file of a row, so a change to
 * those here must be matched there.
 */
#include "kernel/hook_rows.h"

#include "report/report_format.h"

namespace {

HookRow Row(const wchar_t* type, std::uint32_t index, const std::wstring& function, const HookEntry& entry,
            const std::wstring& module_name, std::uint32_t address) {
  return {type, static_cast<std::int32_t>(index), function, entry.module_file, module_name, address, entry.whitelisted};
}

// The hook type must stay in front: PlanHookFix looks for "INLINE" at the start of this text.
std::wstring IrpRowFunction(const HookEntry& entry) {
  return entry.hook_type + L" : " + IrpFunctionName(entry.dispatch_index);
}

}  // namespace

std::vector<HookRow> DriverTabRows(const KernelInfo& kernel) {
  std::vector<HookRow> rows;
  for (const HookEntry& e : kernel.ssdt_hooks) {
    rows.push_back(Row(L"SSDT", e.index, e.function_name, e, e.module_name, e.address));
  }
  for (const HookEntry& e : kernel.shadow_hooks) {
    rows.push_back(Row(L"S_SSDT", e.index, e.function_name, e, e.module_name, e.address));
  }
  for (const HookEntry& e : kernel.inline_hooks) {
    // The jump target is shown because the module name beside it is that of the module holding the
    // target.
    rows.push_back(Row(L"INLINE", e.index, e.function_name, e, e.module_name, e.jump_target));
  }
  for (const HookEntry& e : kernel.irp_hooks) {
    // The module name is the handler's, while Row still takes the module file from the entry,
    // which is the port driver's; the repair matches on that file.
    rows.push_back(Row(L"IRP", e.dispatch_index, IrpRowFunction(e), e, e.handler_module_name, e.handler_address));
  }
  return rows;
}

std::wstring HookReportSection(const KernelInfo& kernel) {
  std::wstring out;
  for (const HookEntry& e : kernel.ssdt_hooks) {
    if (e.whitelisted) continue;
    const std::uint32_t true_address =
        e.index < kernel.true_service_table.size() ? kernel.true_service_table[e.index] : 0;
    out += SsdtHookLine(static_cast<std::int32_t>(e.index), e.function_name, true_address, e.module_name, e.address);
  }
  for (const HookEntry& e : kernel.shadow_hooks) {
    if (!e.whitelisted) out += ShadowHookLine(static_cast<std::int32_t>(e.index), e.function_name, e.module_name, e.address);
  }
  for (const HookEntry& e : kernel.inline_hooks) {
    if (!e.whitelisted) out += InlineHookLine(e.function_name, e.module_name, e.jump_target);
  }
  for (const HookEntry& e : kernel.irp_hooks) {
    if (!e.whitelisted) {
      out += IrpHookLine(IrpFunctionName(e.dispatch_index), e.module_name, e.hook_type, e.handler_module_name,
                         e.handler_address);
    }
  }
  return out;
}
