// Which drives the MBR tab offers for repair after a boot-sector check.
#include <gtest/gtest.h>

#include "app/scan_sequence_mbr.h"

namespace {

// Builds drive records by hand, passes five of them to OfferMbrRepair and checks the drive indexes
// and the choice flag it returns. The cases expect a faked record to be listed without a choice,
// and an unfaked one to be listed with a choice once a present view has verdict 0. Verdicts 1 and
// -1 alone list nothing.
MbrRecord Record(bool faked, int user_verdict, int spti_verdict, int apti_verdict, bool apti_present = true) {
  MbrRecord record;
  record.user_present = true;
  record.spti_present = true;
  record.apti_present = apti_present;
  record.user.verdict = user_verdict;
  record.spti.verdict = spti_verdict;
  record.apti.verdict = apti_verdict;
  record.user_differs_from_apti = faked;
  return record;
}

TEST(OfferMbrRepair, Table) {
  struct Case {
    const char* what;
    MbrRecord record;
    bool listed;
    bool choice;
  };
  const Case cases[] = {
      {"clean drive", Record(false, 1, 1, 1), false, false},
      {"unknown code everywhere", Record(false, -1, -1, -1), false, false},
      {"faked: the user copy is written back, no choice", Record(true, 1, 1, 1), true, false},
      {"faked and malicious below", Record(true, 1, 1, 0), true, false},
      {"malicious, not faked: needs a stored image", Record(false, 0, 0, 0), true, true},
      {"only the low-level view sees it", Record(false, 1, 0, 1), true, true},
      {"a verdict of a view not present does not count", Record(false, 1, 1, 0, false), false, false},
  };
  for (const Case& c : cases) {
    std::array<MbrRecord, 5> records{};
    // Only slot 3 is filled and the rest stay value-initialised, so a listed case must give
    // exactly {3}: the array index is the drive number.
    records[3] = c.record;
    MbrRepairOffer offer = OfferMbrRepair(records);
    EXPECT_EQ(offer.drives, c.listed ? std::vector<std::uint32_t>{3} : std::vector<std::uint32_t>{}) << c.what;
    EXPECT_EQ(offer.choice_enabled, c.choice) << c.what;
  }
}

TEST(OfferMbrRepair, EmptyRecordsOfferNothingAndDrivesKeepTheirOrder) {
  std::array<MbrRecord, 5> records{};
  EXPECT_TRUE(OfferMbrRepair(records).drives.empty());
  records[4] = Record(true, 1, 1, 1);
  // Slot 4 is filled before slot 1, yet {1, 4} is expected. Drive 1 alone turns the choice on,
  // through its user verdict 0.
  records[1] = Record(false, 0, 1, 1);
  MbrRepairOffer offer = OfferMbrRepair(records);
  EXPECT_EQ(offer.drives, (std::vector<std::uint32_t>{1, 4}));
  EXPECT_TRUE(offer.choice_enabled);
}

}  // namespace
