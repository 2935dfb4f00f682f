#pragma once
// The boot-sector section of the MBR tab and the report: per drive, what each road read and
// whether the low-level copies agree with what user mode sees. Portable.
#include <array>
#include <string>

#include "report/mbr_record.h"

// One line per entry with sectors: index, active, type name and text, hidden, offset and size in
// mebibytes.
std::wstring FormatPartitionTable(const std::array<PartitionEntry, 4>& partitions, std::int32_t bytes_per_sector);

// The section for every drive that at least one road read.
std::wstring FormatBootSectorReport(const std::array<MbrRecord, 5>& records);
