// The repair decision of a Driver tab row, one row of the table per deciding case, each on a fresh
// set of hook lists.
#include <gtest/gtest.h>

#include "kernel/hook_fix.h"

namespace {

// Both kinds of service entry carry the same module file, so only the index and the white-list
// flag tell them apart.
HookEntry Service(std::uint32_t index, bool whitelisted) {
  HookEntry entry;
  entry.index = index;
  entry.whitelisted = whitelisted;
  entry.module_file = L"rootkit.sys";
  return entry;
}

// The position goes into dispatch_index, not index, which keeps its default: an IRP row has to be
// matched by its slot.
HookEntry Irp(std::uint32_t dispatch_index, const wchar_t* module_file, const wchar_t* type, bool whitelisted) {
  HookEntry entry;
  entry.dispatch_index = dispatch_index;
  entry.module_file = module_file;
  entry.hook_type = type;
  entry.whitelisted = whitelisted;
  return entry;
}

// Three services in the true table; SSDT hooks at 1 and (white-listed) 2; inline hooks the same;
// IRP hooks of atapi.sys at 3 (INLINE), 14 (MAJOR) and 28 (INLINE, white-listed port driver).
KernelInfo Hooked() {
  KernelInfo kernel;
  // Three addresses make 0, 1 and 2 the indexes inside the table; the row with index 4 lies beyond
  // it.
  kernel.true_service_table = {0x80501000, 0x80502000, 0x80503000};
  kernel.kernel_file = L"ntkrnlpa.exe";
  kernel.ssdt_hooks = {Service(1, false), Service(2, true)};
  kernel.inline_hooks = {Service(1, false), Service(2, true)};
  // All three share one module file, so slot, type and flag have to decide between them.
  kernel.irp_hooks = {Irp(3, L"atapi.sys", L"INLINE", false), Irp(14, L"atapi.sys", L"MAJOR", false),
                      Irp(28, L"atapi.sys", L"INLINE", true)};
  return kernel;
}

// The whole text must be digits and fit a signed 32-bit value: 2147483647 passes and 2147483648
// gives -1. Since a sign is refused as well, "-3" gives -1 and not -3, and no valid index can be
// mistaken for the failure value.
TEST(HookRowIndex, DecimalOrMinusOne) {
  const std::pair<const wchar_t*, std::int32_t> cases[] = {
      {L"0", 0},   {L"12", 12}, {L"2147483647", 2147483647}, {L"2147483648", -1}, {L"99999999999", -1},
      {L"", -1},   {L"0x1A", -1}, {L"-3", -1},               {L" 5", -1},         {L"5a", -1},
  };
  for (const auto& [text, index] : cases) EXPECT_EQ(HookRowIndex(text), index) << testing::PrintToString(text);
}

TEST(PlanHookFix, OneDecidingCasePerRow) {
  struct Case {
    const char* name;
    const wchar_t* type;
    const wchar_t* index_text;
    const wchar_t* function;
    const wchar_t* module_file;
    HookFixAction action;
    // A pointer to member, because the lists it selects belong to a KernelInfo that is built only
    // later, inside the loop.
    std::vector<HookEntry> KernelInfo::*list;  // where the entry to mark lies; null: no entry
    std::size_t entry_position;
    // Both default to true, so only the rows about a missing table or kernel file have to mention
    // them.
    bool true_table_read = true;
    bool kernel_file_known = true;
  };
  using A = HookFixAction;
  // What a refusal is called depends on the type: an index that is not digits is kIndexIsLegit for
  // SSDT but kFixError for IRP, and an empty SSDT index is kNothing. The type is compared with
  // case, so "ssdt" is unknown, while the module file is not: ATAPI.SYS finds atapi.sys.
  const Case cases[] = {
      {"SSDT hook", L"SSDT", L"1", L"NtClose", L"rootkit.sys", A::kRestoreServiceEntry, &KernelInfo::ssdt_hooks, 0},
      {"SSDT index not hooked", L"SSDT", L"0", L"NtClose", L"rootkit.sys", A::kIndexIsLegit, nullptr, 0},
      {"SSDT white-listed entry", L"SSDT", L"2", L"NtClose", L"vendor.sys", A::kIndexIsLegit, nullptr, 0},
      {"SSDT index above the table", L"SSDT", L"4", L"x", L"rootkit.sys", A::kIndexIsLegit, nullptr, 0},
      {"SSDT index not digits", L"SSDT", L"1a", L"x", L"rootkit.sys", A::kIndexIsLegit, nullptr, 0},
      {"SSDT without the true table", L"SSDT", L"1", L"x", L"rootkit.sys", A::kIndexIsLegit, nullptr, 0, false},
      {"SSDT without index text", L"SSDT", L"", L"x", L"rootkit.sys", A::kNothing, nullptr, 0},
      {"shadow row", L"S_SSDT", L"1", L"NtGdiAbortPath", L"rootkit.sys", A::kCannotFixShadow, nullptr, 0},
      {"inline hook", L"INLINE", L"1", L"NtClose", L"rootkit.sys", A::kRestoreCode, &KernelInfo::inline_hooks, 0},
      {"inline white-listed only", L"INLINE", L"2", L"x", L"rootkit.sys", A::kIndexIsLegit, nullptr, 0},
      {"inline without kernel file", L"INLINE", L"1", L"x", L"rootkit.sys", A::kIndexIsLegit, nullptr, 0, true, false},
      {"inline without the true table", L"INLINE", L"1", L"x", L"rootkit.sys", A::kIndexIsLegit, nullptr, 0, false},
      {"IRP inline", L"IRP", L"3", L"INLINE : IRP_MJ_READ", L"atapi.sys", A::kRestoreDriverCode,
       &KernelInfo::irp_hooks, 0},
      {"IRP module file in other case", L"IRP", L"3", L"INLINE : IRP_MJ_READ", L"ATAPI.SYS", A::kRestoreDriverCode,
       &KernelInfo::irp_hooks, 0},
      {"IRP major", L"IRP", L"14", L"MAJOR : IRP_MJ_DEVICE_CONTROL", L"atapi.sys", A::kCannotFixIrp, nullptr, 0},
      {"IRP other module", L"IRP", L"3", L"INLINE : IRP_MJ_READ", L"disk.sys", A::kFixError, nullptr, 0},
      {"IRP white-listed", L"IRP", L"28", L"INLINE : DriverStartIo", L"atapi.sys", A::kFixError, nullptr, 0},
      {"IRP index not digits", L"IRP", L"x3", L"INLINE : IRP_MJ_READ", L"atapi.sys", A::kFixError, nullptr, 0},
      {"unknown type", L"ssdt", L"1", L"x", L"rootkit.sys", A::kNothing, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // It has to outlive the plan, whose entry points into these lists.
    KernelInfo kernel = Hooked();
    // An empty name is how an unknown kernel file is expressed; the true table stays filled.
    if (!c.kernel_file_known) kernel.kernel_file.clear();
    // Whether the true table was read is a separate argument. In the rows that pass false the
    // table still holds its three addresses, so the flag alone causes the refusal.
    HookFixPlan plan = PlanHookFix(kernel, c.true_table_read, c.type, c.index_text, c.function, c.module_file);
    EXPECT_EQ(plan.action, c.action);
    if (c.list == nullptr) {
      // A plan without a repair must not name an entry, or the wrong one could be marked.
      EXPECT_EQ(plan.entry, nullptr);
    } else {
      // Addresses are compared, not contents: the plan must point at the element in the list
      // itself, since a mark set on a copy would not reach it.
      EXPECT_EQ(plan.entry, &(kernel.*c.list)[c.entry_position]);
      // The index is the number from the row's text, not the position in the list: the IRP row "3"
      // plans index 3 for the entry at position 0.
      EXPECT_EQ(plan.index, static_cast<std::uint32_t>(HookRowIndex(c.index_text)));
    }
  }
}

}  // namespace
