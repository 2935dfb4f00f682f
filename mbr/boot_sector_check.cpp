/*
 * Reads sector 0 of each drive by up to three roads, compares the results and saves them as dump
 * files. CheckBootSectors must run first: it fills the records, whose index is the drive number,
 * with views, presence flags and difference flags. DumpBootSectors then relies on those flags to
 * choose what to write. Its last product, sector_copy, is the path that the repair demands before
 * it will write to a disk.
 */
#include "mbr/boot_sector_check.h"

#include <algorithm>
#include <cstdio>

#include "mbr/boot_code_rules.h"
#include "mbr/boot_sector.h"
#include "mbr/pass_through_request.h"
#include "platform/file_backup.h"
#include "platform/file_io.h"
#include "platform/text.h"

namespace {

using Sector = std::array<std::uint8_t, 512>;

bool SignedSector(const Sector& sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

// Identifies a view that a road read and logs the verdict.
void Identify(MbrView& view, DebugLog& log) {
  // Both steps change the view in place, so the log line comes last to show the final name and
  // verdict. A verdict still at -1 is logged as 0, like any value other than 1.
  IdentifyBootCode(view);
  ApplyHiddenPartitionRule(view);
  log.Write(L"[MBR] Legit : %b -> %s", static_cast<unsigned>(view.verdict == 1), view.code_name.c_str());
}

// The user and SCSI roads: a reading of 512 zero bytes is no reading.
void ReadPlainRoad(bool (*read)(void*, std::uint8_t*, std::uint32_t), const wchar_t* road, MbrView& view, bool& present,
                   std::uint32_t drive, const SectorRoads& roads, DebugLog& log) {
  Sector sector;
  // The filler makes bytes that a road never wrote show up as 0x41 instead of random stack
  // contents.
  sector.fill(0x41);
  // A failed read leaves the view as it was, so a view means something only while its presence
  // flag is set.
  if (read == nullptr || !read(roads.context, sector.data(), drive)) return;
  log.Write(L"[MBR] %s getted, parsing...", road);
  view = ParseBootSector(sector, static_cast<std::int32_t>(drive), log, &roads);
  // The view is already replaced here, but present stays false and the code is not identified. A
  // sector that merely lacks 55 AA does pass; the report then shows it as not valid.
  if (equal_ignoring_case(view.sector_digest, kZeroSectorDigest)) return;
  present = true;
  // The road name becomes part of the format string, so it must not contain a percent sign.
  log.Write((std::wstring(L"[MBR][") + road + L" : %b] %s").c_str(), 1u, view.sector_digest.c_str());
  Identify(view, log);
}

void CheckDrive(MbrRecord& record, std::uint32_t drive, const SectorRoads& roads, DebugLog& log) {
  // The records may hold an earlier check, so flags, method and dump path are reset before any
  // road is tried.
  record.user_present = record.spti_present = record.apti_present = false;
  record.user_differs_from_spti = record.user_differs_from_apti = false;
  record.apti.ata_method = 0;
  record.sector_copy.clear();
  log.Write(L"[MBR] -----PhysicalDrive%d-----", drive);
  ReadPlainRoad(roads.read_user, L"User", record.user, record.user_present, drive, roads, log);
  ReadPlainRoad(roads.read_scsi, L"SPTI", record.spti, record.spti_present, drive, roads, log);
  Sector apti;
  // No test for a zero sector is needed on this road: a sector is accepted only with 55 AA at its
  // end.
  std::uint32_t method = ReadAtaWithFallback(roads, apti, drive);
  if (method != 0) {
    record.apti_present = true;
    log.Write(L"[MBR] PhysicalDrive%d APTI getted [%d], parsing...", drive, method);
    record.apti = ParseBootSector(apti, static_cast<std::int32_t>(drive), log, &roads);
    // Must follow the parsing, whose result replaces the whole view. The repair later looks up its
    // write command by this number.
    record.apti.ata_method = method;
    log.Write(L"[MBR][APTI : %b (%d)] %s", 1u, method, record.apti.sector_digest.c_str());
    Identify(record.apti, log);
  }
  log.Write(L"[MBR] Compare [User %b] [SPTI %b] [APTI %b]", static_cast<unsigned>(record.user_present),
            static_cast<unsigned>(record.spti_present), static_cast<unsigned>(record.apti_present));
  if (!record.user_present && !record.spti_present && !record.apti_present) return;
  // A road that failed never counts as a difference: both copies must be present and their
  // full-sector digests unequal.
  record.user_differs_from_spti = record.user_present && record.spti_present &&
                                  !equal_ignoring_case(record.user.sector_digest, record.spti.sector_digest);
  record.user_differs_from_apti = record.user_present && record.apti_present &&
                                  !equal_ignoring_case(record.user.sector_digest, record.apti.sector_digest);
}

bool ReadsBackAs(const std::wstring& path, const Sector& expected) {
  std::FILE* file = open_binary_file(path);
  if (file == nullptr) return false;
  // One byte more than a sector: a longer file is not the dump.
  std::array<std::uint8_t, 513> got{};
  std::size_t read = std::fread(got.data(), 1, got.size(), file);
  std::fclose(file);
  // Exactly 512 bytes must arrive: a short file gives fewer and a longer one 513. The length test
  // comes first, so the comparison covers only bytes that were read.
  return read == expected.size() && std::equal(expected.begin(), expected.end(), got.begin());
}

// Writes one dump under a name of its own and logs it; the path when it was written. A dump is
// never written over an earlier one: after a repair, the next Scan's dump would otherwise replace
// the only copy of the sector as it was, whose path the user was given.
std::wstring Dump(const std::wstring& folder, const std::wstring& name, const wchar_t* road, const std::wstring& stamp,
                  const Sector& sector, DebugLog& log) {
  std::wstring path;
  // The explicit length keeps zero bytes, at which a plain C string would end.
  const std::string bytes(reinterpret_cast<const char*>(sector.data()), sector.size());
  // The base name becomes, for example, PhysicalDrive0_User_ followed by the stamp.
  const std::uint32_t error = WriteToFreeName(bytes, folder, name + road + L"_" + stamp, L".dat", path);
  if (error != 0) log.Write(L"[Dump] Error %d : %s%s", error, name.c_str(), road);
  else log.Write(L"[Dump] %s", path.c_str());
  return path;
}

}  // namespace

// A variant wins only if the call succeeds and the buffer is signed; otherwise the next one reuses
// the same buffer. After a result of 0 the buffer contents must not be used.
std::uint32_t ReadAtaWithFallback(const SectorRoads& roads, Sector& buffer, std::uint32_t drive) {
  buffer.fill(0x41);
  if (roads.read_ata == nullptr) return 0;
  for (std::uint32_t method : kAtaMethodOrder) {
    // Not tested for null because the order list holds only the numbers 1 to 4, which all have a
    // variant.
    const AtaMethodVariant* variant = FindAtaMethod(method);
    if (roads.read_ata(roads.context, variant->extra_flag, variant->sector_number, buffer.data(), drive,
                       variant->read_command) &&
        SignedSector(buffer)) {
      return method;
    }
  }
  return 0;
}

void CheckBootSectors(std::array<MbrRecord, 5>& records, const SectorRoads& roads, DebugLog& log) {
  log.Write(L"**** Check MBR");
  for (std::uint32_t drive = 0; drive < records.size(); ++drive) CheckDrive(records[drive], drive, roads, log);
}

void DumpBootSectors(const std::wstring& quarantine_folder, const std::wstring& stamp, std::array<MbrRecord, 5>& records,
                     DebugLog& log) {
  log.Write(L"**** Dump MBR");
  for (std::size_t drive = 0; drive < records.size(); ++drive) {
    MbrRecord& record = records[drive];
    // Cleared first, so a failed dump cannot leave the path of an earlier one behind.
    record.sector_copy.clear();
    std::wstring name = L"PhysicalDrive" + std::to_wstring(drive);
    std::wstring user_dump;
    std::wstring ata_dump;
    if (record.user_present) user_dump = Dump(quarantine_folder, name, L"_User", stamp, record.user.sector, log);
    // This path is not kept: the repair goes through the ATA road, so only a dump equal to that
    // road's sector can serve as its copy.
    if (record.spti_present && record.user_differs_from_spti) {
      Dump(quarantine_folder, name, L"_LL1", stamp, record.spti.sector, log);
    }
    if (record.apti_present && record.user_differs_from_apti) {
      ata_dump = Dump(quarantine_folder, name, L"_LL2", stamp, record.apti.sector, log);
    }
    // Where the roads agree the user dump is the disk's own sector; where they differ, the ATA one.
    if (!record.apti_present) continue;
    // If user mode read nothing, the difference flag is false and user_dump is empty, so no copy
    // is recorded.
    const std::wstring& copy = record.user_differs_from_apti ? ata_dump : user_dump;
    // Even the user dump is checked against the ATA sector. The path is recorded only after the
    // file has been read back and matched.
    if (!copy.empty() && ReadsBackAs(copy, record.apti.sector)) record.sector_copy = copy;
  }
}
