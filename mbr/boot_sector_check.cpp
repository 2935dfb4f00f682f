#include "mbr/boot_sector_check.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>

#include "mbr/boot_code_rules.h"
#include "mbr/boot_sector.h"
#include "mbr/pass_through_request.h"
#include "platform/file_io.h"

namespace {

using Sector = std::array<std::uint8_t, 512>;

bool SameDigest(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

bool SignedSector(const Sector& sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

// Identifies a view that a road read and logs the verdict.
void Identify(MbrView& view, DebugLog& log) {
  IdentifyBootCode(view);
  ApplyHiddenPartitionRule(view);
  log.Write(L"[MBR] Legit : %b -> %s", static_cast<unsigned>(view.verdict == 1), view.code_name.c_str());
}

void CheckDrive(MbrRecord& record, std::uint32_t drive, const SectorRoads& roads, DebugLog& log) {
  record.user_present = record.spti_present = record.apti_present = false;
  record.user_differs_from_spti = record.user_differs_from_apti = false;
  record.apti.ata_method = 0;
  record.sector_copy.clear();
  Sector user, spti, apti;
  user.fill(0x41);
  spti.fill(0x41);
  apti.fill(0x41);
  log.Write(L"[MBR] -----PhysicalDrive%d-----", drive);
  std::int32_t index = static_cast<std::int32_t>(drive);

  if (roads.read_user != nullptr && roads.read_user(roads.context, user.data(), drive)) {
    log.Write(L"[MBR] User getted, parsing...");
    record.user = ParseBootSector(user, index, log, &roads);
    if (!SameDigest(record.user.sector_digest, kZeroSectorDigest)) {
      record.user_present = true;
      log.Write(L"[MBR][User : %b] %s", 1u, record.user.sector_digest.c_str());
      Identify(record.user, log);
    }
  }
  if (roads.read_scsi != nullptr && roads.read_scsi(roads.context, spti.data(), drive)) {
    log.Write(L"[MBR] SPTI getted, parsing...");
    record.spti = ParseBootSector(spti, index, log, &roads);
    if (!SameDigest(record.spti.sector_digest, kZeroSectorDigest)) {
      record.spti_present = true;
      log.Write(L"[MBR][SPTI : %b] %s", 1u, record.spti.sector_digest.c_str());
      Identify(record.spti, log);
    }
  }
  std::uint32_t method = ReadAtaWithFallback(roads, apti, drive);
  if (method != 0) {
    record.apti_present = true;
    log.Write(L"[MBR] PhysicalDrive%d APTI getted [%d], parsing...", drive, method);
    record.apti = ParseBootSector(apti, index, log, &roads);
    record.apti.ata_method = method;
    log.Write(L"[MBR][APTI : %b (%d)] %s", 1u, method, record.apti.sector_digest.c_str());
    Identify(record.apti, log);
  }
  log.Write(L"[MBR] Compare [User %b] [SPTI %b] [APTI %b]", static_cast<unsigned>(record.user_present),
            static_cast<unsigned>(record.spti_present), static_cast<unsigned>(record.apti_present));
  if (!record.user_present && !record.spti_present && !record.apti_present) return;
  record.user_differs_from_spti = record.user_present && record.spti_present &&
                                  !SameDigest(record.user.sector_digest, record.spti.sector_digest);
  record.user_differs_from_apti = record.user_present && record.apti_present &&
                                  !SameDigest(record.user.sector_digest, record.apti.sector_digest);
}

bool ReadsBackAs(const std::wstring& path, const Sector& expected) {
  std::FILE* file = open_binary_file(path);
  if (file == nullptr) return false;
  // One byte more than a sector: a longer file is not the dump.
  std::array<std::uint8_t, 513> got{};
  std::size_t read = std::fread(got.data(), 1, got.size(), file);
  std::fclose(file);
  return read == expected.size() && std::equal(expected.begin(), expected.end(), got.begin());
}

// Writes one dump and logs it; the path when it was written.
std::wstring Dump(const std::wstring& folder, const std::wstring& name, const wchar_t* suffix, const Sector& sector,
                  DebugLog& log) {
  std::wstring path = folder + L"\\" + name + suffix;
  log.Write(L"[Dump] %s", path.c_str());
  return WriteSectorFile(path, sector) ? path : std::wstring();
}

}  // namespace

std::uint32_t ReadAtaWithFallback(const SectorRoads& roads, Sector& buffer, std::uint32_t drive) {
  buffer.fill(0x41);
  if (roads.read_ata == nullptr) return 0;
  for (std::uint32_t method : kAtaMethodOrder) {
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

bool WriteSectorFile(const std::wstring& path, const Sector& sector) {
  std::FILE* file = create_binary_file(path);
  if (file == nullptr) return false;
  bool written = std::fwrite(sector.data(), 1, sector.size(), file) == sector.size();
  return std::fclose(file) == 0 && written;
}

void DumpBootSectors(const std::wstring& quarantine_folder, std::array<MbrRecord, 5>& records, DebugLog& log) {
  log.Write(L"**** Dump MBR");
  for (std::size_t drive = 0; drive < records.size(); ++drive) {
    MbrRecord& record = records[drive];
    record.sector_copy.clear();
    std::wstring name = L"PhysicalDrive" + std::to_wstring(drive);
    std::wstring user_dump;
    std::wstring ata_dump;
    if (record.user_present) user_dump = Dump(quarantine_folder, name, L"_User.dat", record.user.sector, log);
    if (record.spti_present && record.user_differs_from_spti) {
      Dump(quarantine_folder, name, L"_LL1.dat", record.spti.sector, log);
    }
    if (record.apti_present && record.user_differs_from_apti) {
      ata_dump = Dump(quarantine_folder, name, L"_LL2.dat", record.apti.sector, log);
    }
    // Where the roads agree the user dump is the disk's own sector; where they differ, the ATA one.
    if (!record.apti_present) continue;
    const std::wstring& copy = record.user_differs_from_apti ? ata_dump : user_dump;
    if (!copy.empty() && ReadsBackAs(copy, record.apti.sector)) record.sector_copy = copy;
  }
}
