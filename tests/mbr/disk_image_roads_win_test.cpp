// The disk images that stand in for the physical drives: real image files written by each case.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/exe/disk_image_roads_win.h"
#include "mbr/pass_through_request.h"
#include "scratch_folder_win.h"

namespace {

// Cuts each wide character down to one char, so only ASCII text comes through intact; that is
// enough for the error texts compared and printed here.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A sector whose every byte depends on `seed` and its offset, with the boot signature.
std::vector<std::uint8_t> Sector(std::uint8_t seed) {
  // Byte i is seed + i * 7 modulo 256: Sector(0x10) starts 0x10, 0x17, 0x1E. Two different seeds
  // differ at each offset before the signature, so a mixed-up sector can't pass a comparison.
  // kSectorSize must be at least 512 for the two fixed offsets below.
  std::vector<std::uint8_t> bytes(kSectorSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  bytes[510] = 0x55;
  bytes[511] = 0xAA;
  return bytes;
}

// `first` is taken by value, so appending to it leaves the caller's constants alone. The order is
// disk order: `second` begins at byte offset kSectorSize.
std::vector<std::uint8_t> Joined(std::vector<std::uint8_t> first, const std::vector<std::uint8_t>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

const std::vector<std::uint8_t> kClean = Sector(0x10);
const std::vector<std::uint8_t> kInfected = Sector(0xE0);
const std::vector<std::uint8_t> kSecond = Sector(0x77);
// Prefill for read buffers. It has no boot signature and so equals none of the Sector() results,
// which lets a case prove that a failed read wrote nothing.
const std::vector<std::uint8_t> kUntouched(kSectorSize, 0x41);

enum class Road { kUser, kScsi, kAta };

// Drive 0 as a boot-sector rootkit shows it: user mode sees the clean sector, the ATA road the
// infected one followed by the disk's second sector; no SCSI image. Drive 12 checks the number's
// spelling; drive 1 has no images at all.
class DiskImageRoadsWin : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no case works on a half-built set of
  // images.
  void SetUp() override {
    ASSERT_TRUE(WriteBytes(folder_.File(L"drive0_user.img"), kClean));
    ASSERT_TRUE(WriteBytes(folder_.File(L"drive0_ata.img"), Joined(kInfected, kSecond)));
    ASSERT_TRUE(WriteBytes(folder_.File(L"drive12_scsi.img"), kSecond));
    ASSERT_TRUE(MakeDiskImageRoads(folder_.path(), roads_));
  }

  // `address` matters only for the ATA road; the other two calls have no such argument. The buffer
  // must already hold a full sector, because only its data pointer is passed on.
  bool Read(Road road, std::uint32_t drive, std::uint32_t address, std::vector<std::uint8_t>& buffer) {
    switch (road) {
      case Road::kUser: return roads_.read_user(roads_.context, buffer.data(), drive);
      case Road::kScsi: return roads_.read_scsi(roads_.context, buffer.data(), drive);
      case Road::kAta: return roads_.read_ata(roads_.context, kAtaFlagUseDma, address, buffer.data(), drive, 0xC8);
    }
    return false;
  }

  // Declared before roads_, so the folder is built first and destroyed last, and outlives the
  // roads that read from it.
  ScratchFolder folder_{L"ox_disk_images"};
  SectorRoads roads_;
};

TEST_F(DiskImageRoadsWin, EachRoadReadsItsOwnImage) {
  struct Case {
    const char* name;
    Road road;
    std::uint32_t drive;
    std::uint32_t address;
    bool read;
    const std::vector<std::uint8_t>* expected;
  };
  // ATA addresses count from 1: address 1 is byte offset 0 and address 2 is offset kSectorSize.
  // Drive 0's ATA image holds two sectors, so 3 is the first address past its end.
  const Case cases[] = {
      {"user road sees the clean sector", Road::kUser, 0, 0, true, &kClean},
      {"ata road sees the infected sector at CHS sector 1", Road::kAta, 0, 1, true, &kInfected},
      {"CHS sector 2 is the image's second sector", Road::kAta, 0, 2, true, &kSecond},
      {"CHS sector 0 does not exist", Road::kAta, 0, 0, false, &kUntouched},
      {"a sector past the image's end", Road::kAta, 0, 3, false, &kUntouched},
      {"no scsi image", Road::kScsi, 0, 0, false, &kUntouched},
      {"drive number in decimal", Road::kScsi, 12, 0, true, &kSecond},
      {"no images for the drive", Road::kUser, 1, 0, false, &kUntouched},
      {"no ata image for the drive", Road::kAta, 1, 1, false, &kUntouched},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A fresh prefill for each row, otherwise a failing read would be compared with the sector
    // left by the row before.
    std::vector<std::uint8_t> buffer = kUntouched;
    EXPECT_EQ(Read(test.road, test.drive, test.address, buffer), test.read);
    EXPECT_EQ(buffer, *test.expected);
  }
}

TEST_F(DiskImageRoadsWin, AShortImageFailsWithoutTouchingTheBuffer) {
  // Unlike a missing image, this file opens but holds only 100 bytes. None of its 0x99 bytes may
  // reach the buffer, so a partial read has to be noticed before anything is copied out.
  ASSERT_TRUE(WriteBytes(folder_.File(L"drive0_scsi.img"), std::vector<std::uint8_t>(100, 0x99)));
  std::vector<std::uint8_t> buffer = kUntouched;
  EXPECT_FALSE(Read(Road::kScsi, 0, 0, buffer));
  EXPECT_EQ(buffer, kUntouched);
}

TEST_F(DiskImageRoadsWin, AWriteReplacesOneSectorInsideTheImage) {
  struct Case {
    const char* name;
    std::uint32_t drive;
    std::uint32_t address;
    bool written;
    const char* error_start;
    // The whole file is compared, which catches a damaged neighbouring sector as well as a changed
    // length.
    std::vector<std::uint8_t> image_after;
  };
  const std::vector<std::uint8_t> repaired = Sector(0x42);
  const Case cases[] = {
      {"CHS sector 1 is the first sector", 0, 1, true, "", Joined(repaired, kSecond)},
      {"CHS sector 2 is the second sector", 0, 2, true, "", Joined(kInfected, repaired)},
      {"CHS sector 0 does not exist", 0, 0, false, "DeviceIoControl failed with error : ", Joined(kInfected, kSecond)},
      {"the image never grows", 0, 3, false, "DeviceIoControl failed with error : ", Joined(kInfected, kSecond)},
      {"no ata image", 1, 1, false, "CreateFile failed with error : [0x2]", {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::wstring image = folder_.File(L"drive" + std::to_wstring(test.drive) + L"_ata.img");
    // Earlier rows alter the image, so it is reset to keep rows independent. Drive 1 is left out
    // because writing here would create the very file that has to be missing.
    if (test.drive == 0) {
      ASSERT_TRUE(WriteBytes(image, Joined(kInfected, kSecond)));
    }
    std::wstring error;
    const bool written =
        roads_.write_ata(roads_.context, error, 0, repaired.data(), test.drive, test.address, 0x30);
    EXPECT_EQ(written, test.written);
    // rfind with position 0 tests for a prefix: it gives 0 on a match and npos otherwise. An empty
    // prefix matches any text, so successful rows need the separate check for an empty error
    // below.
    EXPECT_EQ(Narrow(error).rfind(test.error_start, 0), 0u) << Narrow(error);
    if (test.written) {
      EXPECT_EQ(error, L"");
    }
    EXPECT_EQ(ReadBytes(image), test.image_after);
    // Comparing contents alone could not tell a missing file from a newly created empty one.
    if (test.drive != 0) {
      EXPECT_FALSE(Exists(image)) << "a write never creates an image";
    }
  }
}

TEST_F(DiskImageRoadsWin, TheAtaRoadReadsBackWhatWasWritten) {
  const std::vector<std::uint8_t> repaired = Sector(0x42);
  std::wstring error;
  // Goes through the road's own write and read calls, so both must map address 1 to the same place
  // in the image.
  ASSERT_TRUE(roads_.write_ata(roads_.context, error, kAtaFlagUseDma, repaired.data(), 0, 1, 0xCA)) << Narrow(error);
  std::vector<std::uint8_t> buffer = kUntouched;
  EXPECT_TRUE(Read(Road::kAta, 0, 1, buffer));
  EXPECT_EQ(buffer, repaired);
  std::vector<std::uint8_t> user = kUntouched;
  EXPECT_TRUE(Read(Road::kUser, 0, 0, user));
  EXPECT_EQ(user, kClean) << "the user image is another file";
}

TEST_F(DiskImageRoadsWin, TheDiskFactsComeFromTheRealLookup) {
  MbrView view;
  // Set before the call, since the view is the only argument that tells the lookup which drive is
  // meant.
  view.drive_index = 0;
  DebugLog log;
  roads_.read_disk_info(roads_.context, view, log);
  // These values are not in the image folder; they are what drive 0 reports under Wine, so the
  // case depends on the system it runs on.
  EXPECT_EQ(view.model, L"Wine Disk Drive");
  EXPECT_EQ(view.interface_type, L"IDE");
}

TEST(DiskImageRoadsFolder, AMissingFolderGivesNoRoads) {
  SectorRoads roads;
  EXPECT_FALSE(MakeDiskImageRoads(L"C:\\no such folder\\disks", roads));
  // After a failure the caller can test the pointers for null instead of finding a half-filled
  // set.
  EXPECT_EQ(roads.read_user, nullptr);
  EXPECT_EQ(roads.context, nullptr);
}

// Each set of roads keeps its own folder, also after the caller's text is gone.
TEST(DiskImageRoadsFolder, TwoSetsOfRoadsReadTheirOwnFolders) {
  ScratchFolder first(L"ox_disk_images_a");
  ScratchFolder second(L"ox_disk_images_b");
  ASSERT_TRUE(WriteBytes(first.File(L"drive0_user.img"), kClean));
  ASSERT_TRUE(WriteBytes(second.File(L"drive0_user.img"), kInfected));
  SectorRoads roads_a, roads_b;
  {
    std::wstring path = first.path() + L"\\";  // a trailing separator is taken as well
    ASSERT_TRUE(MakeDiskImageRoads(path, roads_a));
    // Overwrites the text roads_a was made from while roads_a is still in use; roads that merely
    // pointed at the caller's string would now look in the wrong place.
    path = second.path();
    ASSERT_TRUE(MakeDiskImageRoads(path, roads_b));
  }
  std::vector<std::uint8_t> buffer(kSectorSize);
  // Read only after both sets exist: if they shared one context, this would return the second
  // folder's sector.
  EXPECT_TRUE(roads_a.read_user(roads_a.context, buffer.data(), 0));
  EXPECT_EQ(buffer, kClean);
  EXPECT_TRUE(roads_b.read_user(roads_b.context, buffer.data(), 0));
  EXPECT_EQ(buffer, kInfected);
}

}  // namespace
