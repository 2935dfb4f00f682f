#include <gtest/gtest.h>

#include "platform/process_bits.h"

namespace {

// One row per kind of system the program meets: the view flags an open passes and whether the
// machine counts as 64-bit.
TEST(ProcessBits, ViewFlagsAndMachineBitnessTable) {
  struct Case {
    const char* system;
    ProcessBits bits;
    bool machine_64bit;
    std::uint32_t flags_64, flags_32;  // for kView64 and kView32
  };
  const Case cases[] = {
      // No WOW64 flag may reach Windows 2000: it refuses the open.
      {"2000", {5, 0, false, false}, false, 0, 0},
      {"XP 32-bit, no IsWow64Process", {5, 1, false, false}, false, 0, 0},
      {"Vista 32-bit", {6, 0, false, false}, false, 0, 0},
      {"7 32-bit", {6, 1, false, false}, false, 0, 0},
      {"XP x64 / 2003, 32-bit program", {5, 2, false, true}, true, kView64, kView32},
      {"7 x64, 32-bit program", {6, 1, false, true}, true, kView64, kView32},
      {"7 x64, 64-bit program", {6, 1, true, false}, true, kView64, kView32},
      {"8 x64, 64-bit program", {6, 2, true, false}, true, kView64, kView32},
      // A WOW64 answer on a system that says 5.0 cannot be trusted with the flags.
      {"5.0 claiming WOW64", {5, 0, false, true}, true, 0, 0},
      {"version unread, 32-bit under WOW64", {0, 0, false, true}, true, kView64, kView32},
      {"version unread, native 32-bit", {0, 0, false, false}, false, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MachineIs64Bit(c.bits), c.machine_64bit) << c.system;
    EXPECT_EQ(RegistryViewFlags(kView64, c.bits), c.flags_64) << c.system;
    EXPECT_EQ(RegistryViewFlags(kView32, c.bits), c.flags_32) << c.system;
    EXPECT_EQ(RegistryViewFlags(kViewDefault, c.bits), 0u) << c.system;
    // Only the view bits pass through, whatever else a caller's value carries.
    EXPECT_EQ(RegistryViewFlags(kView64 | 0x20019, c.bits), c.flags_64) << c.system;
  }
}

}  // namespace
