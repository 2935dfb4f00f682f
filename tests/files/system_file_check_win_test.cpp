// System files patched in place, on copies of a real image of the prefix (built by MinGW): the
// randomisation and signature tests, and the choice, staging and reboot move of a clean copy.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/byte_signature.h"
#include "files/system_file_check_win.h"
#include "platform/md5.h"
#include "report/scan_objects.h"
#include "tests/support/app_driver_win.h"
#include "tests/files/pe_test_images_win.h"
#include "tests/support/scan_context_win.h"

namespace {

// Exercises the check on real files: SetUp reads one executable into memory, and the tests write
// altered copies of it below root_, with the suspect file mostly under sys and possible
// replacements under store. Candidate ties the two together by naming store as the search root and
// one path below it as excluded. Outcomes are read back from the records in particular_files, the
// quarantine and temp folders and the pending moves. Those moves are not held in the fixture, so
// they are cleared before and after a test.
class SystemFiles : public ::testing::Test {
 protected:
  // If the sample image is missing, ASSERT_GT leaves SetUp at once and GoogleTest skips the test
  // body, though TearDown still runs. The signature has to be in the list before
  // prepare_signatures is called on it.
  void SetUp() override {
    image_ = ReadFileBytes(test_.system.folders[kFolderSystem] + L"\\notepad.exe");
    ASSERT_GT(image_.size(), 4096u) << "the prefix's own notepad.exe is the sample image";
    root_ = FreshFolder(L"system-files");
    test_.system.quarantine_folder = FreshFolder(L"system-files-quarantine");
    test_.system.folders[kFolderTemp] = FreshFolder(L"system-files-temp");
    test_.system.os_id = 6;  // Windows 7
    add_signature(test_.lists.signatures, L"Patched.Test", Hex(kSignatureMarker));
    prepare_signatures(test_.lists.signatures);
    ClearPendingMoves();
  }
  void TearDown() override { ClearPendingMoves(); }

  // A file under root_, made with its folders.
  std::wstring Put(const std::wstring& relative, const std::string& bytes) {
    // ASSERT macros need a function returning void, so a failed write is recorded with EXPECT_TRUE
    // and the path is returned all the same.
    const std::wstring path = root_ + L"\\" + relative;
    MakeFolders(path.substr(0, path.rfind(L'\\')));
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path;
  }

  // The name stays target.exe whatever path is passed, so copies in the store must carry that name
  // to be found. The exclusion is a full file path, not a folder.
  FileRecord Candidate(const std::wstring& path) {
    FileRecord record;
    record.name = L"target.exe";
    record.path = path;
    record.kind_text = L"FILE";
    record.replacement_roots = {root_ + L"\\store"};
    record.excluded_replacement_paths = {root_ + L"\\store\\excluded\\target.exe"};
    return record;
  }

  std::string image_;
  std::wstring root_;
  TestScan test_;
  // Declared after test_ because members are initialised in declaration order and this one refers
  // into it. Setting scan_.delete_mode therefore changes test_.scan.
  ScanContext& scan_ = test_.scan;
};

// Tags are compared as a vector, so their order counts: with both faults, Susp.ASLR comes before
// Patched.Test. The same bytes without a dynamic base are flagged under os_id 6 and pass under 2.
TEST_F(SystemFiles, TheTestsFlagWhatLostItsRandomisationOrCarriesASignature) {
  struct Case {
    const char* what;
    std::string bytes;
    std::uint32_t os_id;
    std::vector<std::wstring> tags;
  };
  const std::vector<Case> cases = {
      {"an untouched image", image_, 6, {}},
      {"no dynamic base on Windows 7", WithoutDynamicBase(image_), 6, {L"Susp.ASLR"}},
      {"no dynamic base on Windows XP", WithoutDynamicBase(image_), 2, {}},
      {"a signature", WithSignature(image_), 6, {L"Patched.Test"}},
      {"both", WithSignature(WithoutDynamicBase(image_)), 6, {L"Susp.ASLR", L"Patched.Test"}},
      {"no image", "just text", 6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one fixture and one path, so a record left by the case before would upset
    // the count of one.
    test_.objects.particular_files.clear();
    test_.system.os_id = c.os_id;
    const std::wstring path = Put(L"sys\\target.exe", c.bytes);
    CheckSystemFileList({Candidate(path)}, scan_);
    // An unflagged file leaves no record at all, rather than one without tags, so there is no
    // element 0 to look at.
    if (c.tags.empty()) {
      EXPECT_TRUE(test_.objects.particular_files.empty());
      continue;
    }
    ASSERT_EQ(test_.objects.particular_files.size(), 1u);
    const FileRecord& record = test_.objects.particular_files[0];
    EXPECT_EQ(record.reason_tags, c.tags);
    EXPECT_EQ(record.status, L"FOUND");
    EXPECT_EQ(record.removal_result, static_cast<std::uint32_t>(Flagged));
    EXPECT_TRUE(ReadFileBytes(path) == c.bytes) << "a Scan changes nothing";
  }
  EXPECT_TRUE(PendingMoves().empty());
  EXPECT_EQ(CountFiles(test_.system.quarantine_folder, L"*.vir"), 0u);
}

// Four of the five store files each break a different condition, which leaves a single possible
// choice. That one lies two folders down and is spelled Target.EXE, so the search must descend and
// ignore case.
TEST_F(SystemFiles, DeleteSchedulesTheOneCleanCopyAfterKeepingTheFile) {
  const std::string patched = WithoutDynamicBase(image_);
  const std::wstring target = Put(L"sys\\target.exe", patched);
  Put(L"store\\a-same\\target.exe", patched);                   // the very same bytes
  Put(L"store\\b-infected\\target.exe", WithSignature(image_));  // a family's signature
  Put(L"store\\c-text\\target.exe", "not an image");             // cannot be checked
  Put(L"store\\excluded\\target.exe", image_);                   // clean, but never allowed
  Put(L"store\\e-clean\\deeper\\Target.EXE", image_);            // the clean copy
  scan_.delete_mode = true;

  CheckSystemFileList({Candidate(target)}, scan_);

  ASSERT_EQ(test_.objects.particular_files.size(), 1u);
  const FileRecord& record = test_.objects.particular_files[0];
  const std::wstring clean = root_ + L"\\store\\e-clean\\deeper\\Target.EXE";
  // This comparison is case-sensitive, so the status must give the copy's path as spelled on disk,
  // ending in Target.EXE.
  EXPECT_EQ(record.status, L"REPLACED AT REBOOT (" + clean + L")");
  EXPECT_EQ(record.removal_result, static_cast<std::uint32_t>(RemovedAtReboot));
  EXPECT_TRUE(test_.objects.needs_reboot);
  EXPECT_TRUE(ReadFileBytes(target) == patched) << "nothing changes before the reboot";
  // The file that goes is kept, and the staged copy is the clean copy byte for byte.
  EXPECT_EQ(CountFiles(test_.system.quarantine_folder, L"target.exe*.vir"), 1u);
  const auto moves = PendingMoves();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(_wcsicmp(moves[0].second.c_str(), target.c_str()), 0) << moves[0].second;
  // A pending move holds the source first and the destination second. Calling rfind with position
  // 0 can match only at the start, so a result of 0 means the staged file's path begins with the
  // temp folder.
  EXPECT_EQ(moves[0].first.rfind(test_.system.folders[kFolderTemp] + L"\\", 0), 0u) << moves[0].first;
  EXPECT_EQ(file_md5_hex(moves[0].first), file_md5_hex(clean));
}

// The copy in b differs from the target's bytes yet carries the signature too, so being different
// is not enough to qualify. The sole clean image sits at the excluded path.
TEST_F(SystemFiles, WithoutACleanCopyNothingIsScheduled) {
  const std::string patched = WithSignature(image_);
  const std::wstring target = Put(L"sys\\target.exe", patched);
  Put(L"store\\a\\target.exe", patched);
  Put(L"store\\b\\target.exe", WithSignature(WithoutDynamicBase(image_)));
  Put(L"store\\excluded\\target.exe", image_);
  // An existing file of the staged copy's name is never overwritten.
  const std::wstring earlier = test_.system.folders[kFolderTemp] + L"\\target.exe";
  ASSERT_TRUE(WriteFileBytes(earlier, "an earlier file"));
  scan_.delete_mode = true;

  CheckSystemFileList({Candidate(target)}, scan_);

  ASSERT_EQ(test_.objects.particular_files.size(), 1u);
  EXPECT_EQ(test_.objects.particular_files[0].status, L"NO REPLACEMENT");
  EXPECT_EQ(test_.objects.particular_files[0].removal_result, static_cast<std::uint32_t>(NoReplacement));
  EXPECT_FALSE(test_.objects.needs_reboot);
  EXPECT_TRUE(PendingMoves().empty());
  EXPECT_EQ(ReadFileBytes(earlier), "an earlier file");
  // With no replacement to put in place, the target is not copied to quarantine either.
  EXPECT_EQ(CountFiles(test_.system.quarantine_folder, L"*.vir"), 0u);
}

TEST_F(SystemFiles, AFileThatCannotBeKeptIsNotReplaced) {
  const std::wstring target = Put(L"sys\\target.exe", WithoutDynamicBase(image_));
  Put(L"store\\clean\\target.exe", image_);
  // Keeping the file fails because this folder is never made. A clean copy is available, so the
  // result cannot be mistaken for NO REPLACEMENT.
  test_.system.quarantine_folder = root_ + L"\\no-such-folder";
  scan_.delete_mode = true;

  CheckSystemFileList({Candidate(target)}, scan_);

  ASSERT_EQ(test_.objects.particular_files.size(), 1u);
  // Just the prefix is compared, leaving the error code after 0x open.
  EXPECT_EQ(test_.objects.particular_files[0].status.rfind(L"ERROR [0x", 0), 0u)
      << test_.objects.particular_files[0].status;
  EXPECT_EQ(test_.objects.particular_files[0].removal_result, static_cast<std::uint32_t>(RemoveFailed));
  EXPECT_TRUE(PendingMoves().empty());
  EXPECT_EQ(CountFiles(test_.system.folders[kFolderTemp], L"*.exe"), 0u) << "no staged copy";
}

// The target lies directly in the search root here, so the search meets it and must leave it out
// by its path.
TEST_F(SystemFiles, TheSearchFindsEveryCopyBelowTheRootsButTheExcludedAndTheFileItself) {
  const std::wstring target = Put(L"store\\target.exe", image_);
  Put(L"store\\one\\target.exe", image_);
  Put(L"store\\one\\two\\TARGET.exe", image_);
  Put(L"store\\excluded\\target.exe", image_);
  Put(L"store\\other.exe", image_);
  MakeFolders(root_ + L"\\store\\three\\target.exe");  // a folder of that name is no copy
  std::vector<FileRecord> candidates;
  FindReplacementCandidates(Candidate(target), candidates);
  std::vector<std::wstring> paths;
  for (const FileRecord& copy : candidates) paths.push_back(copy.path);
  // Sorting keeps the test independent of the order in which folders are listed.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::wstring>{root_ + L"\\store\\one\\target.exe", root_ + L"\\store\\one\\two\\TARGET.exe"}));
}

}  // namespace
