#pragma once
// What the running process is (its own bitness, whether it runs under WOW64, the system's version)
// and the two decisions that follow from it: whether the machine is 64-bit, and which access flags
// ask the registry for a given view.
#include <cstdint>

// The registry view a key lives in. The values are those of KEY_WOW64_64KEY and KEY_WOW64_32KEY,
// but a view is a fact about the key kept in the result records; the flags an open passes come
// from RegistryViewFlags.
constexpr std::uint32_t kViewDefault = 0;
constexpr std::uint32_t kView64 = 0x100;  // KEY_WOW64_64KEY
constexpr std::uint32_t kView32 = 0x200;  // KEY_WOW64_32KEY

struct ProcessBits {
  std::uint32_t os_major = 0;  // 0 when the version could not be read
  std::uint32_t os_minor = 0;
  bool process_64bit = false;  // the program itself is a 64-bit image
  bool wow64 = false;          // IsWow64Process exists, succeeds and says yes
};

// A 64-bit process runs only on a 64-bit Windows; a 32-bit one is on a 64-bit Windows exactly when
// it runs under WOW64. Windows 2000 and XP before x64 lack IsWow64Process: 32-bit.
bool MachineIs64Bit(const ProcessBits& bits);

// The access flags that select `view` (kView64, kView32, anything else: none). Only a process
// that is 64-bit or runs under WOW64, on XP or later, passes them: Windows 2000 refuses an open
// carrying them (access denied) and a 32-bit XP has one view only. Example: (kView64, 5.0, 32-bit, no WOW64) -> 0;
// (kView32, 6.1, 32-bit, WOW64) -> 0x200.
std::uint32_t RegistryViewFlags(std::uint32_t view, const ProcessBits& bits);
