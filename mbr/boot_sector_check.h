#pragma once
// The boot-sector check: sector 0 of physical drives 0-4 read by three roads (user mode, SCSI
// pass-through, ATA pass-through), identified and compared, then dumped into the quarantine folder.
// A copy below user mode that differs from the user copy is a rootkit hiding the real sector.
// Portable: the hardware is reached only through the roads.
#include <array>
#include <cstdint>
#include <string>

#include "mbr/sector_roads.h"
#include "platform/debug_log.h"
#include "report/mbr_record.h"

// The ATA variants tried in the order 2, 1, 4, 3 until one reads a sector ending in 55 AA; the
// method that did (1 to 4), or 0. The buffer is filled with 0x41 once, before the first attempt.
std::uint32_t ReadAtaWithFallback(const SectorRoads& roads, std::array<std::uint8_t, 512>& buffer,
                                  std::uint32_t drive);

// Reads, parses, identifies and compares the three copies of every drive's sector 0.
void CheckBootSectors(std::array<MbrRecord, 5>& records, const SectorRoads& roads, DebugLog& log);

// "PhysicalDriveN_User_<stamp>.dat" for every drive read in user mode, "_LL1_<stamp>.dat" /
// "_LL2_<stamp>.dat" for a low-level copy that differs from it, each written as a new file (with
// "(n)" before ".dat" when the name is taken: an earlier dump is never overwritten), flushed and
// read back. `stamp` is the Scan's local time, "20261218-101500". Also keeps, in each record's
// `sector_copy`, the dump that holds what the ATA road read; empty when it could not be written.
void DumpBootSectors(const std::wstring& quarantine_folder, const std::wstring& stamp, std::array<MbrRecord, 5>& records,
                     DebugLog& log);
