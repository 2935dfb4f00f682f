#include "platform/process_bits.h"

bool MachineIs64Bit(const ProcessBits& bits) { return bits.process_64bit || bits.wow64; }

std::uint32_t RegistryViewFlags(std::uint32_t view, const ProcessBits& bits) {
  // The flags arrived with the first 64-bit Windows (5.1 on Itanium, 5.2 on x64): older versions
  // refuse them. A version that could not be read (0) leaves the decision to the bitness.
  const bool too_old = bits.os_major != 0 && (bits.os_major < 5 || (bits.os_major == 5 && bits.os_minor == 0));
  if (too_old || !MachineIs64Bit(bits)) return 0;
  return view & (kView64 | kView32);
}
