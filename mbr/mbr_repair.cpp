/*
 * Decides whether a boot sector may be rewritten, builds the new one and sends it to the drive.
 * FixBootSector works on a record that the check and the dump have already filled, and passes
 * through a chain of refusals before its single write at the end. The source is the user copy or a
 * stored image, and BuildWriteImage merges it with the drive's own data.
 */
#include "mbr/mbr_repair.h"

#include "mbr/pass_through_request.h"
#include "platform/text.h"

namespace {

using Sector = std::array<std::uint8_t, 512>;

// The stored image a choice names; 0 when it names none.
int ImageIdOfChoice(const std::wstring& choice) {
  if (equal_ignoring_case(choice, L"Windows XP MBR")) return kWindowsXpImageId;
  if (equal_ignoring_case(choice, L"Windows Vista MBR")) return kWindowsVistaImageId;
  if (equal_ignoring_case(choice, L"Windows 7 MBR")) return kWindows7ImageId;
  return 0;
}

// Returns false so that a refusal can set its reason and leave in one statement.
bool Refuse(std::wstring& error, const wchar_t* text) {
  error = text;
  return false;
}

}  // namespace

bool AtaPassThroughAvailable(std::uint32_t major, std::uint32_t minor, std::uint32_t service_pack, bool workstation) {
  // Major version 6 and later pass and 4 and earlier fail; only 5.x needs the finer tests below.
  if (major != 5) return major > 5;
  if (minor == 0) return false;
  if (minor == 1) return service_pack >= 2;
  return service_pack >= 1 || workstation;  // 5.2: Server 2003 from SP1, XP x64 always
}

Sector BuildWriteImage(const Sector& source, const Sector& user_sector) {
  // Starting from the user copy keeps bytes 440 to 509 without naming them; only the boot code and
  // the signature are then replaced.
  Sector image = user_sector;
  for (std::size_t i = 0; i < 440; ++i) image[i] = source[i];
  image[510] = source[510];
  image[511] = source[511];
  return image;
}

bool FixBootSector(std::array<MbrRecord, 5>& records, std::uint32_t drive, const std::wstring& choice,
                   const SectorRoads& roads, const StoredBootImages& images, DebugLog& log, std::wstring& error) {
  error.clear();
  if (drive >= records.size()) return Refuse(error, L"Read method error");
  MbrRecord& record = records[drive];
  // Both are needed: the user copy supplies the partition table and the ATA view the method to
  // write with.
  if (!record.user_present || !record.apti_present) return Refuse(error, L"Read method error");

  Sector source{};
  if (choice.empty()) {
    // Without a choice the image equals the user copy, so writing it where both copies agree would
    // change nothing.
    if (!record.user_differs_from_apti) return Refuse(error, L"MBR is not faked, need a selected backup (XP, Vista, Seven)");
    source = record.user.sector;
  } else {
    int id = ImageIdOfChoice(choice);
    // The order matters: an unknown choice or an absent loader is refused before the loader is
    // called.
    if (id == 0 || images.load == nullptr || !images.load(images.context, id, source)) {
      return Refuse(error, L"Backup not valid");
    }
  }

  bool low_level_suspicious = (record.apti_present && record.apti.suspicious_partition != -1) ||
                              (record.spti_present && record.spti.suspicious_partition != -1);
  // The image carries the user copy's partition table, so writing it would replace an entry that
  // was flagged only below user mode.
  if (low_level_suspicious && record.user.suspicious_partition == -1) {
    return Refuse(error, L"Partition repair not yet supported");
  }
  // The only way back from a bad write is the sector as it was: no verified dump, no write.
  if (record.sector_copy.empty()) return Refuse(error, L"No verified copy of the current MBR in the quarantine folder");

  Sector image = BuildWriteImage(source, record.user.sector);
  std::uint32_t method = record.apti.ata_method;
  log.Write(L"[FIXMBR] Attempt to fix PhysicalDrive%d with method : %d", drive, method);
  // Gives null for method 0, the value a record holds when no ATA variant has read the drive.
  const AtaMethodVariant* variant = FindAtaMethod(method);
  if (variant == nullptr) return Refuse(error, L"Method not supported");
  if (roads.write_ata == nullptr) return Refuse(error, L"Method not supported");
  log.Write(L"[FIXMBR] Copy of the current MBR : %s", record.sector_copy.c_str());
  // The write uses the flag and sector number of the variant that read, with its write command.
  // Its result is returned as it is, and error is handed on for the reason.
  return roads.write_ata(roads.context, error, variant->extra_flag, image.data(), drive, variant->sector_number,
                         variant->write_command);
}
