// Boot sectors written by real tools of the host system, and our own stored images: each named as
// the rules say, and none called malicious. Host only: it runs the partitioning tools and reads
// their files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mbr/boot_code_rules.h"
#include "mbr/boot_sector.h"

namespace {

namespace fs = std::filesystem;

// The first 512 bytes of a file; a shorter file (boot code without table) is padded with zeros
// and given the boot signature, as an installer would. Empty when the file cannot be read.
std::vector<std::uint8_t> FirstSector(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return bytes;
  bool short_file = bytes.size() < 512;
  bytes.resize(512);
  if (short_file) {
    bytes[510] = 0x55;
    bytes[511] = 0xAA;
  }
  return bytes;
}

MbrView Identify(const std::vector<std::uint8_t>& bytes) {
  std::array<std::uint8_t, 512> sector{};
  std::copy(bytes.begin(), bytes.end(), sector.begin());
  DebugLog log;
  MbrView view = ParseBootSector(sector, 0, log);
  IdentifyBootCode(view);
  ApplyHiddenPartitionRule(view);
  return view;
}

class ToolSectors : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("ox_mbr_tools_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // An empty 8 MiB disk image that `command` (with {} for its path) partitions.
  fs::path Partitioned(const char* name, const std::string& command) {
    fs::path disk = folder_ / name;
    { std::ofstream(disk, std::ios::binary).put(0); }
    fs::resize_file(disk, 8 << 20);
    std::string line = command;
    for (std::size_t at = line.find("{}"); at != std::string::npos; at = line.find("{}", at)) {
      line.replace(at, 2, "'" + disk.string() + "'");
    }
    EXPECT_EQ(std::system((line + " >/dev/null 2>&1").c_str()), 0) << line;
    return disk;
  }

  fs::path folder_;
};

TEST_F(ToolSectors, LoadersOfTheHostsToolsAreNamedAndNoneIsMalicious) {
  struct Case {
    const char* what;
    fs::path file;
    const wchar_t* name;
    int verdict;
  };
  fs::path sfdisk = Partitioned("sfdisk.img", "echo 'start=2048, type=7, bootable' | sfdisk -q {}");
  fs::path installed = Partitioned("install-mbr.img", "echo 'start=2048, type=7, bootable' | sfdisk -q {} && install-mbr -f {}");
  const Case cases[] = {
      {"GRUB's boot.img", "/usr/lib/grub/i386-pc/boot.img", L"Linux MBR Code", 1},
      {"syslinux mbr.bin", "/usr/lib/syslinux/mbr/mbr.bin", L"Standard MBR Code", 1},
      {"parted's own boot code", Partitioned("parted.img", "parted -s {} mklabel msdos mkpart primary ntfs 1MiB 100% set 1 boot on"),
       L"Legit1 MBR Code", 1},  // the classic CHS loader
      {"sfdisk on an empty disk", sfdisk, L"MBR Code unknown", -1},
      {"install-mbr", installed, L"MBR Code unknown", -1},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = FirstSector(c.file);
    ASSERT_EQ(bytes.size(), 512u) << c.what << ": " << c.file;
    MbrView view = Identify(bytes);
    EXPECT_EQ(view.code_name, c.name) << c.what;
    EXPECT_EQ(view.verdict, c.verdict) << c.what;
  }
  // install-mbr's own loader is there, not the empty code sfdisk left.
  std::vector<std::uint8_t> loader = FirstSector(installed);
  ASSERT_EQ(loader.size(), 512u);
  EXPECT_NE(std::count(loader.begin(), loader.begin() + 440, 0), 440);
  // The tools' tables: one active NTFS partition from sector 2048.
  for (const fs::path& disk : {sfdisk, installed}) {
    MbrView view = Identify(FirstSector(disk));
    EXPECT_EQ(view.partition_count, 1);
    EXPECT_TRUE(view.partitions[0].active);
    EXPECT_EQ(view.partitions[0].start_sector, 2048u);
    EXPECT_EQ(view.partitions[0].type_name, L"NTFS");
  }
}

TEST(StoredImages, EachIsNamedAsItsWindowsGeneration) {
  const fs::path folder = OX_BOOT_IMAGE_DIR;
  struct Case {
    const char* file;
    const wchar_t* name;
  };
  const Case cases[] = {
      {"mbr_xp.bin", L"Windows XP MBR Code"},
      {"mbr_vista.bin", L"Windows Vista MBR Code"},
      {"mbr_win7.bin", L"Windows 7/8 MBR Code"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = FirstSector(folder / c.file);
    ASSERT_EQ(fs::file_size(folder / c.file), 512u) << c.file;
    MbrView view = Identify(bytes);
    EXPECT_EQ(view.code_name, c.name) << c.file;
    EXPECT_EQ(view.verdict, 1) << c.file;
    EXPECT_TRUE(view.signature_valid) << c.file;
  }
}

}  // namespace
