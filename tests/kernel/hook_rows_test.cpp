// The Driver tab's rows and the report's hooks section, from entries built as a scan builds them.
#include <gtest/gtest.h>

#include "hook_test_support.h"
#include "kernel/hook_rows.h"

// A failing comparison shows the rows' fields.
void PrintTo(const HookRow& r, std::ostream* os) {
  *os << testing::PrintToString(r.type) << " " << r.index << " " << testing::PrintToString(r.function) << " "
      << testing::PrintToString(r.module_file) << " " << testing::PrintToString(r.module_name) << " 0x" << std::hex
      << r.address << std::dec << " " << r.whitelisted;
}

namespace {

class HookRows : public HookTest {
 protected:
  // One entry of each kind hooked into an unknown module, and one of each white-listed, added in
  // the reverse of the tab's order.
  KernelInfo Scanned() {
    KernelInfo kernel;
    kernel.true_service_table = {0x80501000, 0x80502000, 0x80503000};
    kernel.shadow_names = ShadowNamesForOs(5);
    const char* rootkit = "\\SystemRoot\\System32\\DRIVERS\\rootkit.sys";
    kernel.irp_hooks.push_back(IrpHookEntry(
        lookups_, {"\\Driver\\atapi.sys", 0xF9900000, rootkit, 0xF7000000, 28, 0xF7001234, "INLINE", 0xF7005678}));
    kernel.irp_hooks.push_back(IrpHookEntry(
        lookups_, {"\\Driver\\listedport.sys", 0xF9A00000, rootkit, 0xF7000000, 3, 0xF7002000, "MAJOR", 0}));
    kernel.inline_hooks.push_back(InlineHookEntry(lookups_, {0x25, 0x805C1234, 0xCC, "NtCreateFile", rootkit}));
    kernel.shadow_hooks.push_back(ShadowHookEntry(lookups_, kernel.shadow_names, {1, 0xBF812345, "", rootkit}));
    kernel.ssdt_hooks.push_back(SsdtHookEntry(lookups_, {2, 0xF7A01000, "unknown", rootkit}));
    kernel.ssdt_hooks.push_back(SsdtHookEntry(lookups_, {1, 0xF8B02000, "NtClose", "vendorav.sys"}));
    kernel.ssdt_hooks.push_back(SsdtHookEntry(lookups_, {9, 0xF7A03000, "NtPastTheTable", rootkit}));
    return kernel;
  }
};

TEST_F(HookRows, TabShowsEveryListInItsOrder) {
  const std::wstring rootkit = L"\\SystemRoot\\System32\\DRIVERS\\rootkit.sys";
  const std::vector<HookRow> expected = {
      {L"SSDT", 2, L"NtdllName2", L"rootkit.sys", rootkit, 0xF7A01000, false},
      {L"SSDT", 1, L"NtClose", L"vendorav.sys", L"vendorav.sys", 0xF8B02000, true},
      {L"SSDT", 9, L"NtPastTheTable", L"rootkit.sys", rootkit, 0xF7A03000, false},
      {L"S_SSDT", 1, L"NtGdiAbortPath", L"rootkit.sys", rootkit, 0xBF812345, false},
      // An inline row shows the jump target: the breakpoint marker here.
      {L"INLINE", 0x25, L"NtCreateFile", L"rootkit.sys", rootkit, 0xCC, false},
      // An IRP row: dispatch index, type and slot name, the port driver's file, the handler's module
      // and address.
      {L"IRP", 28, L"INLINE : DriverStartIo", L"atapi.sys", rootkit, 0xF7001234, false},
      {L"IRP", 3, L"MAJOR : IRP_MJ_READ", L"listedport.sys", rootkit, 0xF7002000, true},
  };
  EXPECT_EQ(DriverTabRows(Scanned()), expected);
}

TEST_F(HookRows, ReportListsWhatIsNotWhiteListed) {
  const std::wstring expected =
      L"SSDT[2] : NtdllName2 @ 0x80503000 -> HOOKED (\\SystemRoot\\System32\\DRIVERS\\rootkit.sys @ 0xF7A01000)\n"
      // An index the true table does not have shows address 0.
      L"SSDT[9] : NtPastTheTable @ 0x00000000 -> HOOKED (\\SystemRoot\\System32\\DRIVERS\\rootkit.sys @ 0xF7A03000)\n"
      L"S_SSDT[1] : NtGdiAbortPath -> HOOKED (\\SystemRoot\\System32\\DRIVERS\\rootkit.sys @ 0xBF812345)\n"
      L"_INLINE_ : NtCreateFile -> HOOKED (\\SystemRoot\\System32\\DRIVERS\\rootkit.sys @ 0x000000CC)\n"
      L"IRP[DriverStartIo] : \\Driver\\atapi.sys -> HOOKED ([INLINE] \\SystemRoot\\System32\\DRIVERS\\rootkit.sys @ "
      L"0xF7001234)\n";
  EXPECT_EQ(HookReportSection(Scanned()), expected);
}

TEST_F(HookRows, NothingHookedShowsNothing) {
  KernelInfo kernel;
  kernel.true_service_table = {0x80501000, 0x80502000};
  EXPECT_TRUE(DriverTabRows(kernel).empty());
  EXPECT_EQ(HookReportSection(kernel), L"");
  // A scan's start empties the lists.
  KernelInfo scanned = Scanned();
  ClearHookLists(scanned);
  EXPECT_TRUE(DriverTabRows(scanned).empty());
  EXPECT_EQ(scanned.true_service_table.size(), 3u);
}

}  // namespace
