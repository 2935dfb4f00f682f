/*
 * Gathers the process's bitness, WOW64 state and system version once, then serves registry view
 * flags from that cached record.
 */
#include "platform/process_bits_win.h"

#include <windows.h>

namespace {

bool UnderWow64() {
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  // Adds no reference to the module, so there is nothing to free.
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  if (kernel == nullptr) return false;
  auto is_wow64_process =
      reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
  BOOL under_wow64 = FALSE;
  // Missing (2000, early XP) or failing: a 32-bit system has no WOW64 to run under.
  if (is_wow64_process == nullptr || !is_wow64_process(GetCurrentProcess(), &under_wow64)) return false;
  return under_wow64 != FALSE;
}

ProcessBits ReadProcessBits() {
  ProcessBits bits;
  bits.process_64bit = sizeof(void*) == 8;
  // A 64-bit process skips the query: wow64 stays false, and MachineIs64Bit relies on
  // process_64bit instead.
  bits.wow64 = !bits.process_64bit && UnderWow64();
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  // On failure the version stays 0, which RegistryViewFlags treats as unknown.
  if (GetVersionExW(&version)) {
    bits.os_major = version.dwMajorVersion;
    bits.os_minor = version.dwMinorVersion;
  }
  return bits;
}

}  // namespace

const ProcessBits& RunningProcessBits() {
  // Initialized on the first call, once even when threads race.
  static const ProcessBits bits = ReadProcessBits();
  return bits;
}

std::uint32_t ViewFlags(std::uint32_t view) { return RegistryViewFlags(view, RunningProcessBits()); }
