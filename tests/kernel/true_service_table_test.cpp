// The true-service-table reader on a stand-in kernel image linked by MinGW (its routine addresses
// from the linker's symbols), then on copies of it with one thing broken each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/true_service_table.h"
#include "platform/little_endian.h"

namespace {

constexpr std::uint32_t kPreferredBase = 0x10000000;  // the fixture's --image-base

std::vector<std::uint8_t> ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "10001000 T _NtFirst" lines of nm -> address by name (without the leading underscore).
std::map<std::string, std::uint32_t> ReadSymbols(const char* path) {
  std::map<std::string, std::uint32_t> symbols;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string address, kind, name;
    if (!(fields >> address >> kind >> name) || name.empty() || name[0] != '_') continue;
    symbols[name.substr(1)] = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
  }
  return symbols;
}

std::vector<std::uint8_t> Le32(std::uint32_t value) {
  std::vector<std::uint8_t> bytes(4);
  write_le32(bytes.data(), value);
  return bytes;
}

std::size_t Find(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& pattern) {
  auto at = std::search(file.begin(), file.end(), pattern.begin(), pattern.end());
  return at == file.end() ? std::string::npos : static_cast<std::size_t>(at - file.begin());
}

class TrueServiceTable : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = ReadBytes(OX_KERNEL_FIXTURE);
    symbols_ = ReadSymbols(OX_KERNEL_FIXTURE_SYMBOLS);
    ASSERT_GT(file_.size(), 1024u);
    for (const char* name : {"KeServiceDescriptorTable", "KiServiceTable", "NtFirst", "NtFifth"}) {
      ASSERT_TRUE(symbols_.count(name)) << name;
    }
  }

  // Where the real store "C7 05 <descriptor> <table>" lies in the file.
  std::size_t StoreOffset() const {
    std::vector<std::uint8_t> store = {0xC7, 0x05};
    for (std::uint32_t address : {symbols_.at("KeServiceDescriptorTable"), symbols_.at("KiServiceTable")}) {
      std::vector<std::uint8_t> bytes = Le32(address);
      store.insert(store.end(), bytes.begin(), bytes.end());
    }
    return Find(file_, store);
  }

  // Where the table lies in the file: its five routine addresses in a row.
  std::size_t TableOffset() const {
    std::vector<std::uint8_t> table;
    for (const char* name : {"NtFirst", "NtSecond", "NtThird", "NtFourth", "NtFifth"}) {
      std::vector<std::uint8_t> bytes = Le32(symbols_.at(name));
      table.insert(table.end(), bytes.begin(), bytes.end());
    }
    return Find(file_, table);
  }

  std::uint32_t NtHeaders() const { return read_le32(file_.data() + 0x3C); }

  std::vector<std::uint8_t> file_;
  std::map<std::string, std::uint32_t> symbols_;
};

TEST_F(TrueServiceTable, ReadsTheRoutinesMovedToTheLoadAddress) {
  const char* const kRoutines[] = {"NtFirst", "NtSecond", "NtThird", "NtFourth", "NtFifth"};
  // At the preferred base, above it, and below it (the difference wraps).
  for (std::uint32_t load : {kPreferredBase, 0x804D7000u, 0x00400000u}) {
    std::vector<std::uint32_t> table;
    ASSERT_EQ(ReadTrueServiceTableFromFile(file_, load, table), TrueTableStatus::kRead) << std::hex << load;
    ASSERT_EQ(table.size(), std::size(kRoutines));
    for (std::size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(table[i], symbols_.at(kRoutines[i]) - kPreferredBase + load) << kRoutines[i] << " at " << std::hex << load;
    }
  }
}

// The fixture holds the decoys it claims, before the real store: without them the broken-store
// case below would prove nothing.
TEST_F(TrueServiceTable, FixtureHoldsTheDecoys) {
  const std::uint32_t descriptor = symbols_.at("KeServiceDescriptorTable");
  std::vector<std::uint8_t> load = {0xA1};
  std::vector<std::uint8_t> bytes = Le32(descriptor);
  load.insert(load.end(), bytes.begin(), bytes.end());
  std::vector<std::uint8_t> other_field = {0xC7, 0x05};
  bytes = Le32(descriptor + 12);
  other_field.insert(other_field.end(), bytes.begin(), bytes.end());
  const std::size_t store = StoreOffset();
  ASSERT_NE(store, std::string::npos);
  EXPECT_LT(Find(file_, load), store);
  EXPECT_LT(Find(file_, other_field), store);
}

struct Damage {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&)> apply;
  TrueTableStatus expected;
};

TEST_F(TrueServiceTable, OneBrokenThingPerCase) {
  const std::uint32_t optional = NtHeaders() + 0x18;
  const std::vector<Damage> cases = {
      {"no MZ", [](std::vector<std::uint8_t>& f) { f[0] = 'X'; }, TrueTableStatus::kNotImage},
      {"no PE signature", [&](std::vector<std::uint8_t>& f) { f[NtHeaders() + 1] = 'X'; }, TrueTableStatus::kNotImage},
      {"64-bit optional header", [&](std::vector<std::uint8_t>& f) { write_le16(f.data() + optional, 0x20B); },
       TrueTableStatus::kNotImage},
      {"export renamed",
       [](std::vector<std::uint8_t>& f) {
         const std::string name = "KeServiceDescriptorTable";
         std::size_t at = Find(f, std::vector<std::uint8_t>(name.begin(), name.end()));
         ASSERT_NE(at, std::string::npos);
         f[at] = 'k';
       },
       TrueTableStatus::kNoExport},
      {"export directory zeroed", [&](std::vector<std::uint8_t>& f) { std::fill_n(f.begin() + optional + 0x60, 8, 0); },
       TrueTableStatus::kNoExport},
      {"marked relocation-stripped", [&](std::vector<std::uint8_t>& f) { f[NtHeaders() + 0x16] |= 0x01; },
       TrueTableStatus::kNoRelocations},
      {"relocation directory zeroed",
       [&](std::vector<std::uint8_t>& f) { std::fill_n(f.begin() + optional + 0x60 + 5 * 8, 8, 0); },
       TrueTableStatus::kNoRelocations},
      {"store opcode changed (only decoys left)", [&](std::vector<std::uint8_t>& f) { f[StoreOffset() + 1] = 0x04; },
       TrueTableStatus::kNoStore},
      {"table pointer past the image",
       [&](std::vector<std::uint8_t>& f) {
         const std::uint32_t image_size = read_le32(f.data() + optional + 0x38);
         write_le32(f.data() + StoreOffset() + 6, kPreferredBase + image_size + 0x100);
       },
       TrueTableStatus::kBadTable},
      {"first routine outside the image", [&](std::vector<std::uint8_t>& f) { write_le32(f.data() + TableOffset(), 0); },
       TrueTableStatus::kBadTable},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> copy = file_;  // a fresh copy per case
    c.apply(copy);
    std::vector<std::uint32_t> table = {42};
    EXPECT_EQ(ReadTrueServiceTableFromFile(copy, 0x804D7000, table), c.expected);
    EXPECT_EQ(table, std::vector<std::uint32_t>{42}) << "a failed read leaves the table as it was";
  }
}

// A file cut anywhere is no image, and nothing past its end is read (the sanitizers watch).
TEST_F(TrueServiceTable, TruncatedFileIsNoImage) {
  for (std::size_t keep = 0; keep < file_.size(); keep += 61) {
    std::vector<std::uint8_t> cut(file_.begin(), file_.begin() + static_cast<std::ptrdiff_t>(keep));
    std::vector<std::uint32_t> table;
    EXPECT_EQ(ReadTrueServiceTableFromFile(cut, 0x804D7000, table), TrueTableStatus::kNotImage) << keep;
    EXPECT_TRUE(table.empty());
  }
}

// The table ends at the first value outside the image: a routine address moved past the image's end
// cuts it there.
TEST_F(TrueServiceTable, TableEndsAtTheFirstValueOutsideTheImage) {
  std::vector<std::uint8_t> copy = file_;
  const std::size_t table_at = TableOffset();
  ASSERT_NE(table_at, std::string::npos);
  const std::uint32_t image_size = read_le32(copy.data() + NtHeaders() + 0x18 + 0x38);
  write_le32(copy.data() + table_at + 3 * 4, kPreferredBase + image_size);
  std::vector<std::uint32_t> table;
  ASSERT_EQ(ReadTrueServiceTableFromFile(copy, kPreferredBase, table), TrueTableStatus::kRead);
  EXPECT_EQ(table.size(), 3u);
  // The last address inside the image still counts.
  write_le32(copy.data() + table_at + 3 * 4, kPreferredBase + image_size - 1);
  ASSERT_EQ(ReadTrueServiceTableFromFile(copy, kPreferredBase, table), TrueTableStatus::kRead);
  EXPECT_EQ(table.size(), 5u);
}

}  // namespace
