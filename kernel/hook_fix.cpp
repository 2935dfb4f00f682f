/*
 * Decides from a row's texts and the hook lists what a repair should do, without calling the
 * driver or showing anything. PlanHookFix reads the index once through HookRowIndex, then branches
 * on the row type and searches the list that belongs to it. The entry in the plan points into the
 * caller's KernelInfo, so it holds only while that list is neither cleared nor added to.
 */
#include "kernel/hook_fix.h"

#include <limits>
#include <vector>

#include "platform/text.h"

namespace {

// True for an empty text as well; HookRowIndex tests for that itself, and its -1 stops the other
// callers.
bool AllDigits(const std::wstring& text) {
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

// The first entry of the list with this service index that is not white-listed.
HookEntry* ListedServiceHook(std::vector<HookEntry>& list, std::uint32_t index) {
  for (HookEntry& entry : list) {
    if (entry.index == index && !entry.whitelisted) return &entry;
  }
  return nullptr;
}

// The checks SSDT and INLINE rows share.
HookEntry* RepairableServiceHook(std::vector<HookEntry>& list, const KernelInfo& kernel, bool true_table_read,
                                 const std::wstring& index_text, std::int32_t index) {
  if (!AllDigits(index_text) || index == -1) return nullptr;
  if (static_cast<std::uint32_t>(index) > kernel.true_service_table.size() || !true_table_read) return nullptr;
  return ListedServiceHook(list, static_cast<std::uint32_t>(index));
}

}  // namespace

std::int32_t HookRowIndex(const std::wstring& index_text) {
  if (index_text.empty() || !AllDigits(index_text)) return -1;
  std::int64_t value = 0;
  for (wchar_t c : index_text) {
    value = value * 10 + (c - L'0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is:
    // 2147483648 already gives -1.
    if (value > std::numeric_limits<std::int32_t>::max()) return -1;
  }
  return static_cast<std::int32_t>(value);
}

HookFixPlan PlanHookFix(KernelInfo& kernel, bool true_table_read, const std::wstring& type,
                        const std::wstring& index_text, const std::wstring& function, const std::wstring& module_file) {
  const std::int32_t index = HookRowIndex(index_text);
  HookFixPlan plan;
  // A text that is no index leaves 0 here, which is also a real index, so the checks below must
  // look at `index` for -1.
  plan.index = index < 0 ? 0 : static_cast<std::uint32_t>(index);
  if (type == L"SSDT") {
    if (index_text.empty()) return plan;
    plan.entry = RepairableServiceHook(kernel.ssdt_hooks, kernel, true_table_read, index_text, index);
    plan.action = plan.entry != nullptr ? HookFixAction::kRestoreServiceEntry : HookFixAction::kIndexIsLegit;
    return plan;
  }
  if (type == L"S_SSDT") {
    plan.action = HookFixAction::kCannotFixShadow;
    return plan;
  }
  if (type == L"INLINE") {
    plan.entry = RepairableServiceHook(kernel.inline_hooks, kernel, true_table_read, index_text, index);
    // The original bytes come from the kernel's file: without its name there is nothing to read.
    if (kernel.kernel_file.empty()) plan.entry = nullptr;
    plan.action = plan.entry != nullptr ? HookFixAction::kRestoreCode : HookFixAction::kIndexIsLegit;
    return plan;
  }
  // The function column begins with the hook type, as in "INLINE : IRP_MJ_READ", so its first six
  // characters tell the two kinds apart.
  if (type == L"IRP") {
    // A replaced dispatch routine has no original bytes to put back; only a patched one has.
    if (function.compare(0, 6, L"INLINE") != 0) {
      plan.action = HookFixAction::kCannotFixIrp;
      return plan;
    }
    plan.action = HookFixAction::kFixError;
    if (!AllDigits(index_text) || index == -1) return plan;
    for (HookEntry& entry : kernel.irp_hooks) {
      if (entry.dispatch_index == plan.index && !entry.whitelisted && equal_ignoring_case(entry.module_file, module_file)) {
        plan.entry = &entry;
        plan.action = HookFixAction::kRestoreDriverCode;
        break;
      }
    }
    return plan;
  }
  return plan;
}
