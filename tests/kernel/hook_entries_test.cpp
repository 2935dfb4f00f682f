// From the driver's reports to the kept entries: names, module files, the white list.
#include <gtest/gtest.h>

#include "hook_test_support.h"
#include "kernel/hook_entries.h"

namespace {

// The read stops at whichever comes first, the zero byte or the given size, so a full buffer needs
// no terminator.
TEST(DriverTexts, BufferTextEndsAtItsZeroOrItsSize) {
  // The x and y behind the zero would show in the result if the size alone ended the text.
  const char with_zero[8] = {'a', 't', 'a', 'p', 'i', 0, 'x', 'y'};
  EXPECT_EQ(DriverBufferText(with_zero, sizeof with_zero), "atapi");
  // No zero lies in these four bytes, so only the size keeps the read inside the array.
  const char without_zero[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(DriverBufferText(without_zero, sizeof without_zero), "abcd");
  // A null buffer gives empty text even though the size claims 8 bytes.
  EXPECT_EQ(DriverBufferText(nullptr, 8), "");
  // One character per byte, above 0x7F too: the driver's text is not UTF-8.
  EXPECT_EQ(WidenDriverText("caf\xE9.sys"), std::wstring(L"caf\u00E9.sys"));
}

// Only the module text changes from row to row; index, address and function name are fixed, so a
// differing file name or white-list flag can come only from that text. An empty text gives an
// empty file name and is not white-listed.
TEST_F(HookTest, ModuleFileAndWhiteList) {
  struct Case {
    const char* module_name;
    const wchar_t* module_file;
    bool whitelisted;
  };
  const Case cases[] = {
      {"\\SystemRoot\\System32\\DRIVERS\\rootkit.sys", L"rootkit.sys", false},
      {"\\??\\C:\\WINDOWS\\system32\\ntoskrnl.exe", L"ntoskrnl.exe", true},
      {"\\SystemRoot\\System32\\Drivers\\VENDORFW.SYS", L"VENDORFW.SYS", true},  // LIKE ignores case
      {"vendor.sys.bak", L"vendor.sys.bak", false},                         // the pattern is the whole name
      {"ntoskrnl.exe", L"ntoskrnl.exe", true},
      // Kept whole because the file exists; otherwise it would be cut at its blanks.
      {"C:\\Program Files\\Acme Tools\\acme guard.sys", L"acme guard.sys", false},
      {"", L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module_name);
    HookEntry entry = SsdtHookEntry(lookups_, {7, 0xF7001000, "NtOpenProcess", c.module_name});
    EXPECT_EQ(entry.module_name, WidenDriverText(c.module_name));
    EXPECT_EQ(entry.module_file, c.module_file);
    EXPECT_EQ(entry.whitelisted, c.whitelisted);
    // An entry starts as not repaired, white-listed or not.
    EXPECT_FALSE(entry.fixed);
  }
}

// The same ntoskrnl.exe is white-listed when the fixture's database is set, so the false result
// here comes from the null pointer alone. The fixture still closes db_ itself, so clearing the
// pointer loses nothing.
TEST_F(HookTest, WithoutDatabaseNothingIsWhiteListed) {
  lookups_.db = nullptr;
  EXPECT_FALSE(SsdtHookEntry(lookups_, {7, 1, "NtOpenProcess", "ntoskrnl.exe"}).whitelisted);
}

// The placeholder is matched as a whole word and in either case: index 122 with "UNKNOWN" goes to
// the stub and becomes NtdllName122, while "unknownx" is kept as the driver gave it.
TEST_F(HookTest, SsdtEntryNamedUnknownTakesTheNtdllName) {
  struct Case {
    const char* driver_name;
    const wchar_t* kept_name;
  };
  const Case cases[] = {
      {"NtOpenProcess", L"NtOpenProcess"},
      {"unknown", L"NtdllName122"},
      {"UNKNOWN", L"NtdllName122"},
      {"unknownx", L"unknownx"},
  };
  for (const Case& c : cases) {
    HookEntry entry = SsdtHookEntry(lookups_, {122, 0xF7A01000, c.driver_name, "rootkit.sys"});
    EXPECT_EQ(entry.function_name, c.kept_name) << c.driver_name;
    EXPECT_EQ(entry.index, 122u);
    EXPECT_EQ(entry.address, 0xF7A01000u);
  }
  // With no lookup function to ask, the placeholder itself stays as the name.
  lookups_.ntdll_service_name = nullptr;
  EXPECT_EQ(SsdtHookEntry(lookups_, {122, 1, "unknown", "rootkit.sys"}).function_name, L"unknown");
}

TEST_F(HookTest, ShadowEntryIsNamedByTheChosenList) {
  const ShadowNameList xp = ShadowNamesForOs(2);
  // The driver's text never names a shadow service.
  EXPECT_EQ(ShadowHookEntry(lookups_, xp, {2, 0xBF801000, "whatever", "rootkit.sys"}).function_name,
            L"NtGdiAddFontResourceW");
  // This list has no name for index 667, and the driver's own text is still not used in its place.
  EXPECT_EQ(ShadowHookEntry(lookups_, xp, {667, 1, "NtGdiAbortDoc", "rootkit.sys"}).function_name, L"Unknown");
  // Index 2 had a name in the list chosen above; in this one it has none, so the result depends on
  // the list passed in.
  EXPECT_EQ(ShadowHookEntry(lookups_, ShadowNamesForOs(8), {2, 1, "NtGdiAbortDoc", "rootkit.sys"}).function_name,
            L"Unknown");
}

TEST_F(HookTest, InlineEntryKeepsRoutineAndJumpTarget) {
  // The stub that renames SSDT placeholders is set here too, so the unchanged "unknown" shows that
  // inline entries do not go through it.
  HookEntry entry = InlineHookEntry(lookups_, {0x7A, 0x805C1234, 0xF8D02000, "unknown", "\\??\\C:\\x\\evil.sys"});
  EXPECT_EQ(entry.index, 0x7Au);
  EXPECT_EQ(entry.address, 0x805C1234u);
  EXPECT_EQ(entry.jump_target, 0xF8D02000u);
  EXPECT_EQ(entry.function_name, L"unknown") << "an inline name is never replaced";
  EXPECT_EQ(entry.module_file, L"evil.sys");
  EXPECT_FALSE(entry.whitelisted);
}

// The second row is white-listed although its handler lies in rootkit.sys; the third is not,
// although its handler is ntoskrnl.exe, a name the white list accepts for an SSDT entry.
TEST_F(HookTest, IrpEntryIsWhiteListedByThePortDriverNotTheHandler) {
  struct Case {
    const char* port_module;
    const char* handler_module;
    bool whitelisted;
  };
  const Case cases[] = {
      {"\\SystemRoot\\System32\\DRIVERS\\atapi.sys", "\\SystemRoot\\System32\\DRIVERS\\rootkit.sys", false},
      {"\\SystemRoot\\System32\\DRIVERS\\listedport.sys", "\\SystemRoot\\System32\\DRIVERS\\rootkit.sys", true},
      {"\\SystemRoot\\System32\\DRIVERS\\atapi.sys", "ntoskrnl.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port_module);
    // The three addresses differ, so a field taken from the wrong place fails: 0xF7000000 must
    // arrive as the address and 0xF7001234 as the handler's.
    DriverIrpHook hook{c.port_module, 0xF9900000, c.handler_module, 0xF7000000, 14, 0xF7001234, "MAJOR", 0};
    HookEntry entry = IrpHookEntry(lookups_, hook);
    EXPECT_EQ(entry.whitelisted, c.whitelisted);
    EXPECT_EQ(entry.address, 0xF7000000u) << "the handler module's base";
    // The slot number 14 goes to dispatch_index, so the service index stays 0 and the function
    // name stays empty.
    EXPECT_EQ(entry.index, 0u);
    EXPECT_TRUE(entry.function_name.empty());
    EXPECT_EQ(entry.dispatch_index, 14u);
    EXPECT_EQ(entry.handler_address, 0xF7001234u);
    EXPECT_EQ(entry.handler_module_name, WidenDriverText(c.handler_module));
    EXPECT_EQ(entry.module_name, WidenDriverText(c.port_module));
    EXPECT_EQ(entry.hook_type, L"MAJOR");
  }
}

}  // namespace
