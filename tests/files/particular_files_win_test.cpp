// The particular-file check on real folders of the prefix: the path patterns, the flags, Scan that
// changes nothing, Delete that removes through the quarantine and ends the shell once. Wine has no
// reparse points, and the shell must not end under test: those go through the check's calls.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "db/pattern_lists.h"
#include "files/file_probes_win.h"
#include "files/particular_files_win.h"
#include "report/scan_objects.h"
#include "tests/support/app_driver_win.h"
#include "tests/support/scan_context_win.h"

namespace {

// The functions are static so that their addresses fit into ParticularFileCalls without an object.
// Their state is therefore shared by all tests in the process, and SetUp must reset each field
// before a test runs.
struct FakeCalls {
  static inline std::set<std::wstring> locked;     // paths the probe calls locked
  static inline std::set<std::wstring> junctions;  // paths the probe gives the reparse-point attribute
  static inline std::vector<std::wstring> reparse_deleted;
  static inline std::uint32_t reparse_error = 0;
  static inline int shell_closed = 0;
  static inline std::vector<std::wstring> shell_started;

  // The real probe runs first because it fills `attributes`; the reparse-point bit is added
  // afterwards so that it cannot be overwritten. A path in `locked` is reported as locked even
  // when the real probe says otherwise, while `error` stays as the real probe left it.
  static bool Probe(const std::wstring& path, std::uint32_t& attributes, std::uint32_t& error) {
    const bool real = IsLockedPathForTest(path, attributes, error);
    if (junctions.count(path) != 0) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return real || locked.count(path) != 0;
  }
  // Records the path even when it is set to fail, and touches nothing on disk. A `reparse_error`
  // of 0 means success; any other value is handed back as the error.
  static bool DeleteReparse(const std::wstring& path, std::uint32_t& error, std::wstring& target) {
    reparse_deleted.push_back(path);
    error = reparse_error;
    target = L"C:\\Elsewhere";
    return reparse_error == 0;
  }
  static bool CloseShell() {
    ++shell_closed;
    return true;
  }
  static bool StartShell(const std::wstring& path) {
    shell_started.push_back(path);
    return true;
  }
  // Goes to the system's own probe, so files outside the two sets get their real attributes and
  // lock state.
  static bool IsLockedPathForTest(const std::wstring& path, std::uint32_t& attributes, std::uint32_t& error) {
    return SystemParticularFileCalls().probe(path, attributes, error);
  }
};

ParticularFile Entry(const std::wstring& mask, const std::wstring& owner, std::vector<std::wstring> patterns,
                     std::int32_t flags = 0, std::int32_t criteria = 0) {
  ParticularFile entry;
  entry.mask = mask;
  entry.owner = owner;
  entry.flags = flags;
  entry.criteria = criteria;
  entry.allowed_folders = std::move(patterns);
  return entry;
}

// name, path, status
using Found = std::tuple<std::wstring, std::wstring, std::wstring>;

// Each test gets a fresh tree, a fresh quarantine folder and a list of entries, with the fakes
// wired into the scan. A test then adjusts the list or `delete_mode`, calls CheckParticularFiles
// and reads the records, the disk and the fakes' counters.
class ParticularFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = FreshFolder(L"particular");
    test_.system.quarantine_folder = FreshFolder(L"particular-quarantine");
    // Most matches have a near miss beside them: `svc#.exe` must take svc7.exe but neither
    // svc77.exe (two digits) nor svcA.exe (a letter), and carol's evil.dll lies in Other instead
    // of AppData.
    for (const wchar_t* file : {L"Drop\\svc7.exe", L"Drop\\svc77.exe", L"Drop\\svcA.exe", L"Users\\alice\\AppData\\evil.dll",
                                L"Users\\bob\\AppData\\evil.dll", L"Users\\carol\\Other\\evil.dll",
                                L"BadFolder\\payload.bin", L"BadFolder\\sub\\more.bin", L"Roaming\\12345678.exe",
                                L"Roaming\\keep.txt", L"Roaming\\Sub\\note.txt", L"Attr\\hidden.exe", L"Attr\\plain.exe",
                                L"Locks\\held.exe", L"Locks\\free.exe", L"Link\\inside.txt"}) {
      const std::wstring path = root_ + L"\\" + file;
      MakeFolders(path.substr(0, path.rfind(L'\\')));
      // The path is part of the content, so no two files have the same bytes, not even those of
      // one name.
      ASSERT_TRUE(WriteFileBytes(path, "MZ particular test file " + std::string(path.begin(), path.end())));
    }
    // Only the hidden attribute is set, while the entry's criteria name hidden and system
    // together: one of the two bits must be enough for a match.
    ASSERT_TRUE(SetFileAttributesW((root_ + L"\\Attr\\hidden.exe").c_str(), FILE_ATTRIBUTE_HIDDEN));
    FakeCalls::locked = {root_ + L"\\Locks\\held.exe"};
    FakeCalls::junctions = {root_ + L"\\Link"};
    FakeCalls::reparse_deleted.clear();
    FakeCalls::reparse_error = 0;
    FakeCalls::shell_closed = 0;
    FakeCalls::shell_started.clear();
    calls_.probe = &FakeCalls::Probe;
    calls_.delete_reparse_point = &FakeCalls::DeleteReparse;
    calls_.close_shell = &FakeCalls::CloseShell;
    calls_.start_shell = &FakeCalls::StartShell;
    // The scan keeps a pointer to the fixture's member, so `calls_` has to outlive every check run
    // on this scan.
    scan_.particular_calls = &calls_;
    // The order matters: the Scan test expects the first record to come from the first entry, and
    // two tests pick the Link entry by its index 6. The last entry names paths that do not exist
    // and must yield no record.
    test_.lists.particular_files = {
        Entry(L"", L"Trojan.Drop", {root_ + L"\\Drop\\svc#.exe"}),
        Entry(L"evil.dll", L"Trojan.AnyUser", {root_ + L"\\Users\\[ANYFOLDER]\\AppData\\evil.dll"}),
        Entry(L"BadFolder", L"Adware.Folder", {root_ + L"\\BadFolder"}),
        Entry(L"########.exe", L"Ransom.Digits", {root_ + L"\\Roaming"}),
        Entry(L"", L"Rootkit.Hidden", {root_ + L"\\Attr\\*?"}, 2, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
        Entry(L"", L"Rootkit.Locked", {root_ + L"\\Locks\\?"}, 1),
        Entry(L"Link", L"Rootkit.Junction", {root_ + L"\\Link"}, 0, FILE_ATTRIBUTE_REPARSE_POINT),
        Entry(L"", L"Nothing.There", {root_ + L"\\Missing\\x#.exe", root_ + L"\\Missing"}),
    };
  }

  // Collecting the rows in a set makes the comparison independent of the order in which the check
  // found them.
  std::set<Found> FoundRows() const {
    std::set<Found> rows;
    for (const FileRecord& record : test_.objects.particular_files) rows.insert({record.name, record.path, record.status});
    return rows;
  }

  std::wstring root_;
  TestScan test_;
  // Refers into `test_`, so it must be declared after it.
  ScanContext& scan_ = test_.scan;
  ParticularFileCalls calls_;
};

TEST_F(ParticularFiles, ScanListsWhatThePatternsNameAndChangesNothing) {
  CheckParticularFiles(scan_);

  const std::wstring found = L"FOUND";
  // BadFolder is a single row here, without rows for the files inside it; only Delete lists its
  // tree.
  const std::set<Found> expected = {
      {L"svc7.exe", root_ + L"\\Drop\\svc7.exe", found},
      {L"evil.dll", root_ + L"\\Users\\alice\\AppData\\evil.dll", found},
      {L"evil.dll", root_ + L"\\Users\\bob\\AppData\\evil.dll", found},
      {L"BadFolder", root_ + L"\\BadFolder", found},
      // The folder the entry names is where its files lie: only the file its mask names is found.
      {L"12345678.exe", root_ + L"\\Roaming\\12345678.exe", found},
      {L"hidden.exe", root_ + L"\\Attr\\hidden.exe", found},
      {L"held.exe", root_ + L"\\Locks\\held.exe", found},
      {L"Link", root_ + L"\\Link", found},
  };
  EXPECT_EQ(FoundRows(), expected);
  for (const FileRecord& record : test_.objects.particular_files) {
    EXPECT_EQ(record.reason_tags.size(), 1u) << record.path;
    // Link is no exception in a Scan; the kind JUNCTION appears once Delete handles it.
    EXPECT_EQ(record.kind_text, record.is_folder ? L"FOLDER" : L"FILE") << record.path;
  }
  EXPECT_EQ(test_.objects.particular_files[0].reason_tags, std::vector<std::wstring>{L"Trojan.Drop"});
  EXPECT_TRUE(FileExists(root_ + L"\\Drop\\svc7.exe"));
  EXPECT_TRUE(FileExists(root_ + L"\\BadFolder\\sub\\more.bin"));
  EXPECT_TRUE(FileExists(root_ + L"\\Roaming\\12345678.exe"));
  EXPECT_EQ(CountFiles(test_.system.quarantine_folder, L"*.vir"), 0u);
  EXPECT_FALSE(FileExists(test_.system.quarantine_folder + L"\\QuarantineReport.txt"));
  EXPECT_EQ(FakeCalls::shell_closed, 0) << "a Scan leaves the shell alone";
  EXPECT_TRUE(FakeCalls::reparse_deleted.empty());
}

TEST_F(ParticularFiles, DeleteRemovesThroughTheQuarantineAndEndsTheShellOnce) {
  // The mode has to be set before the check runs; it is the only difference from the Scan test's
  // setup.
  scan_.delete_mode = true;
  CheckParticularFiles(scan_);

  // held.exe is locked only by the fake probe's word. Nothing holds it open, so the removal itself
  // is real and can succeed.
  for (const wchar_t* gone : {L"Drop\\svc7.exe", L"Users\\alice\\AppData\\evil.dll", L"Users\\bob\\AppData\\evil.dll",
                              L"BadFolder", L"Roaming\\12345678.exe", L"Attr\\hidden.exe", L"Locks\\held.exe"}) {
    EXPECT_FALSE(FileExists(root_ + L"\\" + gone)) << gone;
  }
  for (const wchar_t* kept : {L"Drop\\svc77.exe", L"Drop\\svcA.exe", L"Users\\carol\\Other\\evil.dll",
                              L"Roaming\\keep.txt", L"Roaming\\Sub\\note.txt", L"Attr\\plain.exe", L"Locks\\free.exe",
                              L"Link\\inside.txt"}) {
    EXPECT_TRUE(FileExists(root_ + L"\\" + kept)) << kept;
  }
  // Each removed file left its scrambled copy and a line in the quarantine's log.
  for (const wchar_t* copy : {L"svc7.exe.vir", L"payload.bin.vir", L"more.bin.vir", L"12345678.exe.vir",
                              L"hidden.exe.vir", L"held.exe.vir"}) {
    EXPECT_TRUE(FileExists(test_.system.quarantine_folder + L"\\" + copy)) << copy;
  }
  // The wildcard allows for the second copy's name, which must differ from the first or it would
  // replace it.
  EXPECT_EQ(CountFiles(test_.system.quarantine_folder, L"evil.dll*.vir"), 2u) << "two files of one name, two copies";
  EXPECT_TRUE(FileExists(test_.system.quarantine_folder + L"\\QuarantineReport.txt"));

  std::set<std::wstring> statuses;
  for (const FileRecord& record : test_.objects.particular_files) {
    statuses.insert(record.status);
    if (record.path == root_ + L"\\Link") {
      EXPECT_EQ(record.kind_text, L"JUNCTION");
      EXPECT_EQ(record.status, L"REMOVED");
    }
  }
  // A set with one value proves that no record ended in another status. Of the 11 records counted
  // below, seven are svc7.exe, the two evil.dll, 12345678.exe, hidden.exe, held.exe and Link; the
  // other four belong to BadFolder, which holds two files and the folder sub.
  EXPECT_EQ(statuses, std::set<std::wstring>{L"REMOVED"});
  // The folder's tree: one record per file and its own last.
  EXPECT_EQ(test_.objects.particular_files.size(), 11u);
  // The junction's link went, not the folder it stands for.
  EXPECT_EQ(FakeCalls::reparse_deleted, std::vector<std::wstring>{root_ + L"\\Link"});
  // One close and one start for the whole run, however many items were removed. The started path
  // is built from the test's own Windows folder entry.
  EXPECT_EQ(FakeCalls::shell_closed, 1);
  EXPECT_EQ(FakeCalls::shell_started, std::vector<std::wstring>{test_.system.folders[kFolderWindows] + L"\\explorer.exe"});
}

TEST_F(ParticularFiles, AJunctionThatCannotBeDeletedStaysAndSaysWhy) {
  // Keeps only the Link entry, so exactly one record can result. The braced list copies the entry
  // before the assignment replaces the old list.
  test_.lists.particular_files = {test_.lists.particular_files[6]};
  // ERROR_ACCESS_DENIED is 5, which the status shows in hexadecimal as 0x5.
  FakeCalls::reparse_error = ERROR_ACCESS_DENIED;
  scan_.delete_mode = true;
  CheckParticularFiles(scan_);

  ASSERT_EQ(test_.objects.particular_files.size(), 1u);
  EXPECT_EQ(test_.objects.particular_files[0].status, L"JUNCTION ERROR [0x5]");
  EXPECT_TRUE(FileExists(root_ + L"\\Link\\inside.txt"));
}

// Wine has no junctions: the probe gives the folder the reparse-point attribute, and the folder
// stands for what a junction points to. The junction test comes before any change, so that its
// owner and list stay as they were.
TEST_F(ParticularFiles, AJunctionsTargetKeepsItsOwnerAndList) {
  test_.lists.particular_files = {test_.lists.particular_files[6]};
  const std::wstring link = root_ + L"\\Link";
  // A protected list with one entry: full access for everyone, inherited by files and subfolders.
  // It takes nothing from the parent folder, so a check that reset the list would leave a
  // different text behind. The call returns 0 on success.
  ASSERT_EQ(PutPathSecurityBack(link, L"D:P(A;OICI;FA;;;WD)"), 0u);
  std::wstring before;
  // Read back instead of compared with the literal above, since the system may word the same
  // security differently. Both sides of the later comparison come from the same function.
  ASSERT_TRUE(ReadPathSecurityText(link, before));
  scan_.delete_mode = true;
  CheckParticularFiles(scan_);

  // Shows that the check did reach the deletion, so the unchanged security is not just the result
  // of an entry that was skipped.
  EXPECT_EQ(FakeCalls::reparse_deleted, std::vector<std::wstring>{link});
  std::wstring after;
  ASSERT_TRUE(ReadPathSecurityText(link, after));
  EXPECT_EQ(after, before);
}

TEST(DeleteReparsePoint, APlainFolderIsNoReparsePoint) {
  const std::wstring folder = FreshFolder(L"particular-plain");
  std::uint32_t error = 0;
  std::wstring target;
  EXPECT_FALSE(DeleteReparsePoint(folder, error, target));
  // `error` started at 0, so a nonzero value shows that the call itself reported a reason.
  EXPECT_NE(error, 0u);
  EXPECT_TRUE(target.empty());
  EXPECT_TRUE(FileExists(folder));
  // A separate variable, so the error of the first call cannot pass for this one. The parent
  // folder exists and only the last name is missing, hence "file not found" and not "path not
  // found".
  std::uint32_t missing_error = 0;
  EXPECT_FALSE(DeleteReparsePoint(folder + L"\\missing", missing_error, target));
  EXPECT_EQ(missing_error, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
