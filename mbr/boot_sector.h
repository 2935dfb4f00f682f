#pragma once
// Sector 0 of a physical drive decoded: its layout, the four primary partition entries with their
// type names, and the two digests the comparison and the report use. Portable; the sector is
// outside data and every read stays inside its 512 bytes.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/debug_log.h"
#include "mbr/sector_roads.h"
#include "report/mbr_record.h"

// The sector digest of 512 zero bytes: a road that returns it read nothing worth comparing.
inline constexpr const wchar_t* kZeroSectorDigest = L"bf619eac0cdf3f68d496ea9344137e8b";

struct PartitionTypeRow {
  std::uint8_t type;
  const wchar_t* name;
  bool hidden;
};
// The 71 known partition types, looked up by the first row with the entry's type.
std::span<const PartitionTypeRow> PartitionTypeTable();
// The row of a type; null when the type is not in the table.
const PartitionTypeRow* FindPartitionType(std::uint8_t type);

// One 16-byte raw entry decoded (little-endian), with its type's name ("UNKNOWN" when not in the
// table), "0x%.2x" text and hidden flag.
PartitionEntry DecodePartitionEntry(const std::uint8_t* raw, std::int32_t index);

// MD5 of the bytes as 32 lower-case hexadecimal digits.
std::wstring LowerMd5Hex(const std::uint8_t* data, std::size_t size);

// The view of one road's sector for `drive`: layout, entries, the disk's facts (through the roads'
// lookup, when there is one), digests of bytes 0-445 and of all 512; code name empty and verdict
// unknown until the code is identified.
MbrView ParseBootSector(const std::array<std::uint8_t, 512>& sector, std::int32_t drive, DebugLog& log,
                        const SectorRoads* roads = nullptr);

// The first 20 bytes as text for the log, bytes below 32 or above 127 shown as ".".
std::wstring SectorPreview(const std::array<std::uint8_t, 512>& sector);
