#pragma once
// What is known of sector 0 of one physical drive, as read by the three roads.
#include <array>
#include <cstdint>
#include <string>

struct PartitionEntry {
  std::int32_t index = 0;
  std::uint8_t boot_indicator = 0;
  bool active = false;
  std::array<std::uint8_t, 3> start_chs{};
  std::uint8_t type = 0;
  std::array<std::uint8_t, 3> end_chs{};
  std::uint32_t start_sector = 0;
  std::uint32_t sector_count = 0;
  std::wstring type_name;  // "UNKNOWN" when the type is not a known one
  std::wstring type_text;  // the type as "0x%.2x"
  bool hidden = false;
};

struct MbrView {
  std::int32_t drive_index = 0;
  std::int32_t bytes_per_sector = 512;
  bool signature_valid = false;
  std::array<std::uint8_t, 444> code_area{};
  std::uint16_t reserved_word = 0;
  std::uint16_t signature_word = 0;
  std::array<std::uint8_t, 64> raw_partition_table{};
  std::array<std::uint8_t, 512> sector{};
  std::wstring code_digest;
  std::wstring sector_digest;
  std::wstring code_name;
  std::int32_t verdict = -1;  // -1 unknown, 0 malicious, 1 legitimate
  std::array<PartitionEntry, 4> partitions{};
  std::int32_t partition_count = 0;
  std::int32_t suspicious_partition = -1;
  std::wstring model;
  std::wstring manufacturer;
  std::wstring device_id;
  std::wstring interface_type;
  std::wstring media_type;
  std::int32_t management_index = 0;
  std::uint32_t ata_method = 0;  // only for the ATA view: 1 to 4, 0 when no attempt succeeded
};

struct MbrRecord {
  MbrView user;
  MbrView spti;
  MbrView apti;
  bool user_present = false;
  bool spti_present = false;
  bool apti_present = false;
  bool user_differs_from_spti = false;
  bool user_differs_from_apti = false;
  // The dump in the quarantine folder that holds the sector as the ATA road read it (the disk's own
  // bytes), once written and read back equal in this run; empty otherwise. Sector 0 is never
  // rewritten without it.
  std::wstring sector_copy;
};
