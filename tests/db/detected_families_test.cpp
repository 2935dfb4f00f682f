// Rebuilding the detected families from the results of a mode.
#include <gtest/gtest.h>

#include "db/detected_families.h"
#include "db/signature_lookups.h"
#include "platform/debug_log.h"
#include "report/scan_objects.h"
#include "tests/db/test_db.h"

namespace {

// Each test gets a fresh fixture, so results put into objects_ by one test don't reach another.
// Within a test they stay until it clears them.
class DetectedFamilies : public ::testing::Test {
 protected:
  void SetUp() override {
    // If this fails, the patterns are not loaded and the test body is skipped, but TearDown still
    // runs.
    ASSERT_TRUE(OpenTestDb(db_));
    load_patterns(db_, lists_);
  }
  void TearDown() override { close_signature_db(db_); }
  // Starts from an empty vector on each call, so repeated calls in one test can be compared on
  // their own.
  std::vector<std::uint32_t> Retrieve() {
    std::vector<std::uint32_t> families;
    retrieve_patterns(db_, lists_, objects_, families, log_);
    return families;
  }
  SignatureDb db_;
  PatternLists lists_;
  ScanObjects objects_;
  DebugLog log_;
};

TEST_F(DetectedFamilies, EachResultListInOrderWithoutDuplicates) {
  ProcessEntry process;
  process.name = L"PRIVACY.EXE";
  process.tag = L"BLPATH";
  process.tag2 = L"Rogue Beta";
  objects_.processes.push_back(process);
  WindowEntry window;
  window.tag = L"Rogue Beta";  // already there
  objects_.windows.push_back(window);
  FileRecord named;
  named.name = L"12345678.exe";  // the test database's digit pattern: Rogue Alpha
  objects_.quarantine_files.push_back(named);
  FileRecord particular;
  particular.name = L"x.dat";
  particular.reason_tags = {L"Rogue Gamma", L"Unknown family"};
  objects_.particular_files.push_back(particular);
  RegistryEntry association;
  association.reason_text = L"SHELLSPWN";
  association.category = 18;
  objects_.registry_entries.push_back(association);

  // The process gives the first three families, with 7 for Rogue Beta, which the window doesn't
  // add again. The digit name gives 3, Rogue Gamma gives 11, and the unknown family adds nothing.
  EXPECT_EQ(Retrieve(), (std::vector<std::uint32_t>{7, kFamilyBlacklistedFolder, kFamilyPrivacyRogue, 3, 11,
                                                    kFamilyFileAssociation}));
}

// The single expected element also shows that category 19 adds no second family once the reason is
// BLPATH.
TEST_F(DetectedFamilies, RegistryBlacklistedFolderWinsOverTheCategory) {
  RegistryEntry entry;
  entry.reason_text = L"BLPATH";
  entry.category = 19;
  objects_.registry_entries.push_back(entry);
  EXPECT_EQ(Retrieve(), (std::vector<std::uint32_t>{kFamilyBlacklistedFolder}));
}

TEST_F(DetectedFamilies, BootSectors) {
  struct Case {
    const char* what;
    // A plain function pointer suffices because the lambdas below capture nothing.
    void (*set)(MbrRecord&);
    bool infected;
  } const cases[] = {
      {"nothing read", [](MbrRecord&) {}, false},
      {"all roads agree, legitimate",
       [](MbrRecord& r) {
         r.user_present = r.spti_present = r.apti_present = true;
         r.user.verdict = r.spti.verdict = r.apti.verdict = 1;
       },
       false},
      {"user view malicious", [](MbrRecord& r) { r.user_present = true; r.user.verdict = 0; }, true},
      {"unknown code, roads agree", [](MbrRecord& r) { r.user_present = r.spti_present = true; }, false},
      {"spti differs, not legitimate",
       [](MbrRecord& r) {
         // The verdicts stay at their defaults, which count as unknown: the row above shows that
         // unknown code alone is no infection, so the difference decides here.
         r.user_present = r.spti_present = true;
         r.user_differs_from_spti = true;
       },
       true},
      {"apti differs but legitimate",
       [](MbrRecord& r) {
         r.apti_present = true;
         r.user_differs_from_apti = true;
         // Verdict 1 means legitimate and outweighs the difference, while verdict 0 is malicious
         // even without one.
         r.apti.verdict = 1;
       },
       false},
      {"apti malicious", [](MbrRecord& r) { r.apti_present = true; r.apti.verdict = 0; }, true},
  };
  for (const Case& c : cases) {
    // Drops the previous row's record; otherwise its flags would carry over into this one.
    objects_.mbr = {};
    // Uses index 2, so a search that looked only at index 0 would fail the infected rows.
    c.set(objects_.mbr[2]);
    std::vector<std::uint32_t> families = Retrieve();
    EXPECT_EQ(families == std::vector<std::uint32_t>{kFamilyBootSector}, c.infected) << c.what;
    // The check above only says that a clean row isn't exactly the boot sector family; this one
    // also demands that nothing else was reported.
    EXPECT_EQ(families.empty(), !c.infected) << c.what;
  }
}

}  // namespace
