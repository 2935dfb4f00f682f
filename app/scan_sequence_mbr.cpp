/*
 * Turns the five boot-sector records into the repair offer, where the index of a record is the
 * drive number listed.
 */
#include "app/scan_sequence_mbr.h"

namespace {

bool ReadAsMalicious(const MbrRecord& record) {
  // A verdict of 0 counts only when its view is present, so an absent view never makes a drive
  // malicious.
  return (record.user_present && record.user.verdict == 0) || (record.spti_present && record.spti.verdict == 0) ||
         (record.apti_present && record.apti.verdict == 0);
}

}  // namespace

MbrRepairOffer OfferMbrRepair(const std::array<MbrRecord, 5>& records) {
  MbrRepairOffer offer;
  for (std::uint32_t drive = 0; drive < records.size(); ++drive) {
    const MbrRecord& record = records[drive];
    bool malicious = ReadAsMalicious(record);
    // If drive 0 is only malicious and drive 2 is faked as well, both are listed, but only drive 0
    // sets choice_enabled.
    if (record.user_differs_from_apti || malicious) offer.drives.push_back(drive);
    if (!record.user_differs_from_apti && malicious) offer.choice_enabled = true;
  }
  return offer;
}
