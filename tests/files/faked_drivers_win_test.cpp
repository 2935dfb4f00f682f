// Drivers whose file-system view differs from the disk's, on copies of a real image of the prefix.
// Wine reads no raw volume: the copy from the volume is the test's, which gives either the file's
// own bytes or, for a driver a filtering rootkit hides, what the disk "really" holds.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/byte_signature.h"
#include "files/faked_drivers_win.h"
#include "files/file_probes_win.h"
#include "mbr/volume_copy_win.h"
#include "platform/md5.h"
#include "report/scan_objects.h"
#include "tests/files/pe_test_images_win.h"
#include "tests/support/app_driver_win.h"
#include "tests/support/scan_context_win.h"

namespace {

struct FakeVolume {
  static inline std::map<std::wstring, std::string> disk;  // what the disk holds where it differs
  static inline bool fails = false;

  static bool Copy(const std::wstring& source, const std::wstring& destination) {
    if (fails || FileExists(destination)) return false;
    const auto differs = disk.find(source);
    if (differs != disk.end()) return WriteFileBytes(destination, differs->second);
    return CopyFileW(source.c_str(), destination.c_str(), TRUE) != 0;
  }
};

class FakedDrivers : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = ReadFileBytes(test_.system.folders[kFolderSystem] + L"\\notepad.exe");
    ASSERT_GT(image_.size(), 4096u);
    const std::wstring windows = FreshFolder(L"faked-windows");
    test_.system.folders[kFolderWindows] = windows;
    test_.system.folders[kFolderSystem] = windows + L"\\system32";
    test_.system.folders[kFolderSystemX86] = windows + L"\\syswow64";
    test_.system.folders[kFolderTemp] = FreshFolder(L"faked-temp");
    test_.system.quarantine_folder = FreshFolder(L"faked-quarantine");
    drivers_ = test_.system.folders[kFolderSystem] + L"\\drivers";
    MakeFolders(drivers_);
    ASSERT_TRUE(WriteFileBytes(drivers_ + L"\\clean.sys", image_));
    ASSERT_TRUE(WriteFileBytes(drivers_ + L"\\hidden.sys", image_));
    FakeVolume::disk = {{drivers_ + L"\\hidden.sys", WithSignature(image_)}};
    FakeVolume::fails = false;
    add_signature(test_.lists.signatures, L"Rootkit.Test", Hex(kSignatureMarker));
    prepare_signatures(test_.lists.signatures);
    calls_ = SystemParticularFileCalls();
    calls_.copy_from_volume = &FakeVolume::Copy;
    scan_.particular_calls = &calls_;
    ClearPendingMoves();
  }
  void TearDown() override { ClearPendingMoves(); }

  std::string image_;
  std::wstring drivers_;
  TestScan test_;
  ScanContext& scan_ = test_.scan;
  ParticularFileCalls calls_;
};

TEST_F(FakedDrivers, OnlyTheDriverTheDiskContradictsIsReported) {
  CheckFakedDrivers(scan_);

  ASSERT_EQ(test_.objects.particular_files.size(), 1u);
  const FileRecord& record = test_.objects.particular_files[0];
  EXPECT_EQ(record.path, drivers_ + L"\\hidden.sys");
  EXPECT_EQ(record.kind_text, L"FILE");
  EXPECT_EQ(record.status, L"FOUND");
  EXPECT_EQ(record.reason_tags, (std::vector<std::wstring>{L"Faked.Drv", L"Rootkit.Test"}));
  EXPECT_EQ(record.markers, (std::vector<std::uint32_t>{2, 0}));
  EXPECT_TRUE(record.faked);
  EXPECT_EQ(record.first_digest, file_md5_hex(drivers_ + L"\\hidden.sys"));
  EXPECT_NE(record.first_digest, record.second_digest);
  // The disk's copy beside the driver, the file system's in the quarantine's snack folder.
  EXPECT_EQ(record.dump_copy_path, drivers_ + L"\\hidden.sys.dump");
  EXPECT_TRUE(ReadFileBytes(record.dump_copy_path) == WithSignature(image_));
  EXPECT_TRUE(ReadFileBytes(test_.system.quarantine_folder + L"\\snack\\hidden.sys") == image_);
  EXPECT_FALSE(FileExists(drivers_ + L"\\clean.sys.dump"));
  EXPECT_FALSE(FileExists(test_.system.quarantine_folder + L"\\dump_file.dat"));
  EXPECT_TRUE(ReadFileBytes(drivers_ + L"\\hidden.sys") == image_) << "a Scan changes no driver";
}

TEST_F(FakedDrivers, DeleteReplacesAFamilysDriverFromACleanCopy) {
  const std::wstring clean = test_.system.folders[kFolderWindows] + L"\\winsxs\\x\\hidden.sys";
  MakeFolders(clean.substr(0, clean.rfind(L'\\')));
  // A copy in the system folder itself never serves; the one in the component store does.
  MakeFolders(test_.system.folders[kFolderSystem]);
  ASSERT_TRUE(WriteFileBytes(test_.system.folders[kFolderSystem] + L"\\hidden.sys", image_));
  ASSERT_TRUE(WriteFileBytes(clean, WithoutDynamicBase(image_)));
  scan_.delete_mode = true;

  CheckFakedDrivers(scan_);

  ASSERT_EQ(test_.objects.particular_files.size(), 1u);
  const FileRecord& record = test_.objects.particular_files[0];
  EXPECT_EQ(record.status, L"REPLACED AT REBOOT (" + clean + L")");
  EXPECT_TRUE(test_.objects.needs_reboot);
  const auto moves = PendingMoves();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(_wcsicmp(moves[0].second.c_str(), record.path.c_str()), 0) << moves[0].second;
}

TEST_F(FakedDrivers, WithoutAFamilyOrACopyNothingIsReplaced) {
  FakeVolume::disk = {{drivers_ + L"\\hidden.sys", "the disk holds something else"}};
  scan_.delete_mode = true;
  CheckFakedDrivers(scan_);
  ASSERT_EQ(test_.objects.particular_files.size(), 1u);
  EXPECT_EQ(test_.objects.particular_files[0].status, L"CANNOT FIX");
  EXPECT_EQ(test_.objects.particular_files[0].removal_result, static_cast<std::uint32_t>(Flagged));

  test_.objects.particular_files.clear();
  FakeVolume::disk = {{drivers_ + L"\\hidden.sys", WithSignature(image_)}};
  CheckFakedDrivers(scan_);
  ASSERT_EQ(test_.objects.particular_files.size(), 1u);
  EXPECT_EQ(test_.objects.particular_files[0].status, L"NO REPLACEMENT");
  EXPECT_EQ(test_.objects.particular_files[0].removal_result, static_cast<std::uint32_t>(NoReplacement));
  // The second run's disk copy takes a free name beside the first.
  EXPECT_TRUE(FileExists(drivers_ + L"\\hidden.sys.dump"));
  EXPECT_EQ(CountFiles(drivers_, L"hidden.sys*.dump"), 2u);
  EXPECT_TRUE(PendingMoves().empty());
}

TEST_F(FakedDrivers, ADriverTheVolumeCannotGiveIsNotChecked) {
  FakeVolume::fails = true;
  CheckFakedDrivers(scan_);
  EXPECT_TRUE(test_.objects.particular_files.empty());
  calls_.copy_from_volume = nullptr;
  CheckFakedDrivers(scan_);
  EXPECT_TRUE(test_.objects.particular_files.empty());
  EXPECT_EQ(CountFiles(drivers_, L"*.dump"), 0u);
}

TEST_F(FakedDrivers, ManyDriversAreEachComparedWithTheirOwnDiskCopy) {
  // The comparisons run several at a time: each driver must meet its own disk copy, and the faked
  // ones come out in the folder's listing order, with no dump file left behind.
  FakeVolume::disk.clear();
  std::set<std::wstring> hidden;
  for (int i = 0; i < 40; ++i) {
    const std::wstring path = drivers_ + L"\\drv" + std::to_wstring(100 + i) + L".sys";
    const std::string bytes = image_ + std::string(static_cast<std::size_t>(i) + 1, 'x');  // each its own
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    if (i % 7 == 3) {
      FakeVolume::disk[path] = bytes + "hidden";
      hidden.insert(path);
    }
  }
  std::vector<FileRecord> listing;
  ListFolderEntries(drivers_, L"", L".sys", false, listing);
  std::vector<std::wstring> expected;
  for (const FileRecord& entry : listing) {
    if (hidden.count(entry.path) != 0) expected.push_back(entry.path);
  }
  ASSERT_EQ(expected.size(), hidden.size());

  CheckFakedDrivers(scan_);

  std::vector<std::wstring> reported;
  for (const FileRecord& record : test_.objects.particular_files) {
    reported.push_back(record.path);
    EXPECT_EQ(record.first_digest, file_md5_hex(record.path));
    EXPECT_TRUE(ReadFileBytes(record.dump_copy_path) == ReadFileBytes(record.path) + "hidden") << record.path;
  }
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(CountFiles(test_.system.quarantine_folder, L"dump_file*.dat"), 0u);
}

}  // namespace

namespace {

// Wine gives a fake cluster map and no raw volume: the real copy must then fail cleanly, and never
// give bytes that would make a clean driver look faked.
TEST(CopyFileFromVolume, GivesTheFileOrNothing) {
  const std::wstring folder = FreshFolder(L"volume-copy");
  const std::wstring source = folder + L"\\driver.sys";
  ASSERT_TRUE(WriteFileBytes(source, std::string(10000, 'd')));
  const std::wstring destination = folder + L"\\copy.dat";
  if (CopyFileFromVolume(source, destination)) {
    EXPECT_TRUE(ReadFileBytes(destination) == ReadFileBytes(source));
  } else {
    EXPECT_FALSE(FileExists(destination));
  }
  ASSERT_TRUE(WriteFileBytes(destination, "already there"));
  EXPECT_FALSE(CopyFileFromVolume(source, destination)) << "an existing file is never overwritten";
  EXPECT_EQ(ReadFileBytes(destination), "already there");
  EXPECT_FALSE(CopyFileFromVolume(folder + L"\\missing.sys", folder + L"\\other.dat"));
}

TEST(CopyFileFromVolume, NoDriverOfThePrefixLooksFaked) {
  TestScan test;
  test.system.quarantine_folder = FreshFolder(L"volume-copy-quarantine");
  ParticularFileCalls calls = SystemParticularFileCalls();
  calls.copy_from_volume = &CopyFileFromVolume;
  test.scan.particular_calls = &calls;
  CheckFakedDrivers(test.scan);
  EXPECT_TRUE(test.objects.particular_files.empty());
  EXPECT_EQ(CountFiles(test.system.folders[kFolderSystem] + L"\\drivers", L"*.dump"), 0u);
}

}  // namespace
