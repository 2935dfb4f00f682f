// The driver's decisions over code bytes and names, built on the host as they are in the driver.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "code_rules.h"
#include "driver_protocol.h"

namespace {

// `routine` is the address the five code bytes are taken to start at, which a relative jump needs
// to work out its target.
struct JumpCase {
  const char* what;
  uint8_t code[5];
  uint32_t routine;
  uint32_t target;
};

// A relative jump or call lands at routine + 5 + displacement in 32-bit arithmetic: 0x80501000 + 5
// + 0x10 = 0x80501015, and a sum past 4 GiB wraps, as 0x80000005 + 0x80000000 gives 5. The far
// jump carries its target as it stands. 0 means that no such instruction comes first.
const JumpCase kJumps[] = {
    {"jump forward", {0xE9, 0x10, 0x00, 0x00, 0x00}, 0x80501000u, 0x80501015u},
    {"jump to itself", {0xE9, 0xFB, 0xFF, 0xFF, 0xFF}, 0x1000u, 0x1000u},
    {"call backward", {0xE8, 0x00, 0xF0, 0xFF, 0xFF}, 0x80502000u, 0x80501005u},
    {"call out of the kernel", {0xE8, 0x00, 0x00, 0x00, 0x10}, 0x80500000u, 0x90500005u},
    {"jump wrapping past 4 GiB", {0xE9, 0x00, 0x00, 0x00, 0x80}, 0x80000000u, 0x00000005u},
    {"far jump", {0xEA, 0x78, 0x56, 0x34, 0x12}, 0x80500000u, 0x12345678u},
    {"breakpoint", {0xCC, 0x90, 0x90, 0x90, 0x90}, 0x80500000u, DG_BREAKPOINT_MARKER},
    {"mov edi, edi", {0x8B, 0xFF, 0x55, 0x8B, 0xEC}, 0x80500000u, 0u},
    {"mov eax, index (a stub)", {0xB8, 0x25, 0x00, 0x00, 0x00}, 0x7C900000u, 0u},
    {"short jump is not looked at", {0xEB, 0x05, 0x90, 0x90, 0x90}, 0x80500000u, 0u},
};

TEST(DriverCodeRules, FirstInstructionTargets) {
  for (const JumpCase& c : kJumps) {
    EXPECT_EQ(dg_first_jump(c.code, c.routine), c.target) << c.what;
  }
}

TEST(DriverCodeRules, CopyTextCutsAndZeroFills) {
  char field[16];
  // The 0x7F fill makes a byte that dg_copy_text failed to write show up, as zeros would hide it.
  std::memset(field, 0x7F, sizeof field);
  dg_copy_text(field, sizeof field, "ntoskrnl.exe");
  EXPECT_STREQ(field, "ntoskrnl.exe");
  for (std::size_t i = std::strlen("ntoskrnl.exe"); i < sizeof field; ++i) {
    EXPECT_EQ(field[i], '\0') << "byte " << i;
  }

  std::memset(field, 0x7F, sizeof field);
  dg_copy_text(field, sizeof field, "\\SystemRoot\\system32\\ntkrnlpa.exe");
  EXPECT_EQ(std::string(field), "\\SystemRoot\\sys") << "cut to the field, terminated";

  // A text field of the protocol never holds more than 511 characters.
  char record_field[OX_DRIVER_TEXT_SIZE + 8];
  std::memset(record_field, 0x7F, sizeof record_field);
  std::string long_text(700, 'x');
  dg_copy_text(record_field, sizeof record_field, long_text.c_str());
  EXPECT_EQ(std::strlen(record_field), OX_DRIVER_TEXT_MAX);

  char untouched = 0x7F;
  dg_copy_text(&untouched, 0, "abc");
  EXPECT_EQ(untouched, 0x7F) << "a field of size 0 gets nothing";
}

// `own` is the driver's own file name, or null when there is none.
struct ModuleCase {
  const char* file;
  const char* own;
  bool expected;
};

// Names are compared whole and without regard to case, so an added ".bak" or a missing first
// letter fails. "atapi.sys" is accepted only as the driver's own name: with a null `own` it is
// refused.
const ModuleCase kModules[] = {
    {"ntoskrnl.exe", "atapi.sys", true},
    {"NTKRNLPA.EXE", "atapi.sys", true},
    {"ndis.sys", "atapi.sys", true},
    {"ataport.SYS", "atapi.sys", true},
    {"ATAPI.SYS", "atapi.sys", true},
    {"atapi.sys", nullptr, false},
    {"rootkit.sys", "atapi.sys", false},
    {"ntoskrnl.exe.bak", "atapi.sys", false},
    {"toskrnl.exe", "atapi.sys", false},
    {"", "atapi.sys", false},
};

TEST(DriverCodeRules, DispatchHandlerModules) {
  for (const ModuleCase& c : kModules) {
    EXPECT_EQ(dg_expected_handler_module(c.file, c.own) != 0, c.expected)
        << c.file << " (own " << (c.own ? c.own : "none") << ")";
  }
}

}  // namespace
