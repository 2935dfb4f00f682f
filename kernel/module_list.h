#pragma once
// The system's module list (NtQuerySystemInformation class 11) as the program reads it: the
// kernel's load address and file name from its first entry.
#include <cstdint>
#include <span>
#include <string>

// One entry, as the system lays it out for a process of each bitness (the driver's DgModule is the
// same record):
//   offset 32-bit | 64-bit | size     | meaning
//   0             | 0      | 4 / 8    | section handle
//   4             | 8      | 4 / 8    | mapped base
//   8             | 16     | 4 / 8    | image base (the load address)
//   12            | 24     | 4        | image size
//   16            | 28     | 4        | flags
//   20..27        | 32..39 | 4 x 2    | load order, init order, load count, file-name offset
//   28            | 40     | 256      | full path, ANSI, NUL-terminated; the file name starts at
//                 |        |          | the file-name offset
// The list starts with a 32-bit count; the first entry follows at 4 (32-bit) or 8 (64-bit, aligned).
constexpr std::size_t kModuleEntrySize32 = 284;
constexpr std::size_t kModuleEntrySize64 = 296;

struct KernelModule {
  std::uint64_t image_base = 0;
  std::wstring file_name;  // "ntoskrnl.exe", "ntkrnlpa.exe"
};

// The first entry of a module list in the layout of a 32-bit or a 64-bit process. False (and
// `module` untouched) when the buffer is too short for one entry, the count is 0, the name offset
// points outside the path or the file name is empty.
bool ParseKernelModule(std::span<const std::uint8_t> list, bool layout_64bit, KernelModule& module);
