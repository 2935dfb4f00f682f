#include "mbr/mbr_repair.h"

// The repair lands with the boot-sector work; until then nothing is written and the caller's
// "Unable to fix MBR" box tells the truth.
bool FixBootSector(std::array<MbrRecord, 5>&, std::uint32_t, const std::wstring&, DebugLog&, std::wstring&) {
  return false;
}

// Empty until the sector reading paths land.
void CheckBootSectors(std::array<MbrRecord, 5>&, DebugLog&) {}
// Empty until the boot-sector identification lands.
std::wstring FormatBootSectorReport(const std::array<MbrRecord, 5>&) { return std::wstring(); }
