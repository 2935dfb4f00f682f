/*
 * Turns checked records into plain text without touching a disk. For each drive that was read,
 * FormatBootSectorReport prints a header, the user copy in full and then one part for each
 * low-level road, which grows into a full block only when that copy differs. Full blocks share
 * ViewBlock, which ends with the partition table.
 */
#include "mbr/boot_sector_report.h"

namespace {

std::wstring ViewBlock(const MbrView& view, const wchar_t* road) {
  std::wstring text = L"--- " + std::wstring(road) + L" ---\n";
  // Without the signature the digests and partition table are left out.
  if (!view.signature_valid) return text + L"[MBR] NOT VALID\n";
  text += L"[MBR] " + view.sector_digest + L"\n[BSP] " + view.code_digest + L" : " + view.code_name + L"\n";
  return text + L"Partition table:\n" + FormatPartitionTable(view.partitions, view.bytes_per_sector);
}

std::wstring LowLevelBlock(bool present, bool differs, const MbrView& view, const wchar_t* road) {
  std::wstring name = road;
  // Presence is tested first because the difference flag is also false for a road that read
  // nothing.
  if (!present) return L"Error reading " + name + L" MBR!\n";
  if (!differs) return L"User = " + name + L" ... OK!\n";
  return L"User != " + name + L" ... KO!\n" + ViewBlock(view, road);
}

// Takes the model from the first road that read, in the order user, SCSI, ATA. The caller skips
// drives with no reading, so the last return has a filled view.
const std::wstring& HeaderModel(const MbrRecord& record) {
  if (record.user_present) return record.user.model;
  if (record.spti_present) return record.spti.model;
  return record.apti.model;
}

}  // namespace

std::wstring FormatPartitionTable(const std::array<PartitionEntry, 4>& partitions, std::int32_t bytes_per_sector) {
  std::wstring text;
  for (const PartitionEntry& entry : partitions) {
    if (entry.sector_count == 0) continue;
    // Widened before multiplying, as a 32-bit product would overflow from 8388608 sectors of 512
    // bytes. A sector size of zero or less gives size 0.
    std::uint64_t bytes = static_cast<std::uint64_t>(entry.sector_count) *
                          static_cast<std::uint64_t>(bytes_per_sector > 0 ? bytes_per_sector : 0);
    // The size is rounded down: 204800 sectors of 512 bytes show as 100, and 2047 sectors as 0.
    text += std::to_wstring(entry.index) + L" - " + (entry.active ? L"[ACTIVE] " : L"[XXXXXX] ") + entry.type_name +
            L" (" + entry.type_text + L") " + (entry.hidden ? L"[HIDDEN!] " : L"[VISIBLE] ") +
            L"Offset (sectors): " + std::to_wstring(entry.start_sector) + L" | Size: " +
            std::to_wstring(bytes / 1048576) + L" Mo\n";
  }
  return text;
}

std::wstring FormatBootSectorReport(const std::array<MbrRecord, 5>& records) {
  std::wstring text;
  for (std::size_t drive = 0; drive < records.size(); ++drive) {
    const MbrRecord& record = records[drive];
    if (!record.user_present && !record.spti_present && !record.apti_present) continue;
    text += L"\n+++++ PhysicalDrive" + std::to_wstring(drive) + L": " + HeaderModel(record) + L" +++++\n";
    text += record.user_present ? ViewBlock(record.user, L"User") : std::wstring(L"Error reading User MBR!\n");
    text += LowLevelBlock(record.spti_present, record.user_differs_from_spti, record.spti, L"LL1");
    text += LowLevelBlock(record.apti_present, record.user_differs_from_apti, record.apti, L"LL2");
  }
  return text;
}
