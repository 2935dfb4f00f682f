#pragma once
// The MBR tab's repair offer after a boot-sector check, kept apart from the window so it is checked
// on any host.
#include <array>
#include <cstdint>
#include <vector>

#include "report/mbr_record.h"

// The drives listed (a faked boot sector, or one that a view present read as malicious) and whether
// a stored image may be chosen (a malicious one that is not faked needs one; a faked one is written
// back from the user copy).
struct MbrRepairOffer {
  std::vector<std::uint32_t> drives;
  bool choice_enabled = false;
};
MbrRepairOffer OfferMbrRepair(const std::array<MbrRecord, 5>& records);
