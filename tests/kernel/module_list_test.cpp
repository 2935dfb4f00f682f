#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/module_list.h"
#include "platform/little_endian.h"

namespace {

// A module list as NtQuerySystemInformation(11) fills it: a count, then entries with the handle,
// mapped base, image base, size, flags, four words and the 256-byte path. The fields around the
// image base hold values a wrong offset would read instead.
std::vector<std::uint8_t> ModuleList(bool layout_64bit, std::uint64_t base, const char* path, std::uint16_t name_at) {
  const std::size_t pointer = layout_64bit ? 8 : 4;
  const std::size_t first = layout_64bit ? 8 : 4;
  const std::size_t entry_size = layout_64bit ? kModuleEntrySize64 : kModuleEntrySize32;
  std::vector<std::uint8_t> list(first + 2 * entry_size, 0);
  write_le32(list.data(), 2);
  std::uint8_t* entry = list.data() + first;
  for (std::size_t i = 0; i < pointer; ++i) {
    entry[i] = 0x11;                                           // section
    entry[pointer + i] = 0x22;                                 // mapped base
    entry[2 * pointer + i] = static_cast<std::uint8_t>(base >> (8 * i));  // image base
  }
  std::uint8_t* after = entry + 3 * pointer;
  write_le32(after, 0x00214600);      // image size
  write_le32(after + 4, 0x08804000);  // flags
  write_le16(after + 8, 0);           // load order
  write_le16(after + 10, 0);          // init order
  write_le16(after + 12, 1);          // load count
  write_le16(after + 14, name_at);    // file-name offset
  std::memcpy(after + 16, path, std::strlen(path));
  // The second entry, a driver, must not be read.
  std::memcpy(entry + entry_size + (entry_size - 256), "\\SystemRoot\\system32\\hal.dll", 28);
  return list;
}

TEST(ModuleList, KernelOfEachLayout) {
  struct Case {
    bool layout_64bit;
    std::uint64_t base;
    const char* path;
    std::uint16_t name_at;
    const wchar_t* name;
  };
  const Case cases[] = {
      {false, 0x804D7000, "\\WINDOWS\\system32\\ntkrnlpa.exe", 18, L"ntkrnlpa.exe"},
      {false, 0x80400000, "\\WINNT\\System32\\ntoskrnl.exe", 16, L"ntoskrnl.exe"},
      {true, 0xFFFFF80002A4F000ull, "\\SystemRoot\\system32\\ntoskrnl.exe", 21, L"ntoskrnl.exe"},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> list = ModuleList(c.layout_64bit, c.base, c.path, c.name_at);
    KernelModule module;
    ASSERT_TRUE(ParseKernelModule(list, c.layout_64bit, module)) << c.path;
    EXPECT_EQ(module.image_base, c.base) << c.path;
    EXPECT_EQ(module.file_name, c.name) << c.path;
  }
}

TEST(ModuleList, OneBrokenFieldPerCase) {
  struct Case {
    const char* broken;
    void (*damage)(std::vector<std::uint8_t>&);
  };
  const Case cases[] = {
      {"count 0", [](std::vector<std::uint8_t>& l) { write_le32(l.data(), 0); }},
      {"cut inside the first entry", [](std::vector<std::uint8_t>& l) { l.resize(4 + kModuleEntrySize32 - 1); }},
      {"empty buffer", [](std::vector<std::uint8_t>& l) { l.clear(); }},
      {"name offset past the path", [](std::vector<std::uint8_t>& l) { write_le16(l.data() + 4 + 26, 256); }},
      {"name offset on the terminator", [](std::vector<std::uint8_t>& l) { write_le16(l.data() + 4 + 26, 40); }},
      {"empty path", [](std::vector<std::uint8_t>& l) { std::memset(l.data() + 4 + 28, 0, 256); }},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> list = ModuleList(false, 0x804D7000, "\\WINDOWS\\system32\\ntkrnlpa.exe", 18);
    c.damage(list);
    KernelModule module;
    module.image_base = 7;
    EXPECT_FALSE(ParseKernelModule(list, false, module)) << c.broken;
    EXPECT_EQ(module.image_base, 7u) << c.broken;
    EXPECT_TRUE(module.file_name.empty()) << c.broken;
  }
  // A path that fills all 256 bytes without a terminator stops at the entry's end.
  std::vector<std::uint8_t> full = ModuleList(false, 0x804D7000, "", 250);
  std::memset(full.data() + 4 + 28, 'a', 256);
  KernelModule module;
  ASSERT_TRUE(ParseKernelModule(full, false, module));
  EXPECT_EQ(module.file_name, L"aaaaaa");
}

}  // namespace
