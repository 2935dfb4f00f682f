#pragma once
// Rewriting a faked or infected boot sector: from the copy user mode reads, or from one of the
// stored standard images, always with the drive's own partition table and disk signature, through
// the ATA road that read it. Portable: the write goes through the roads.
#include <array>
#include <cstdint>
#include <string>

#include "mbr/sector_roads.h"
#include "platform/debug_log.h"
#include "report/mbr_record.h"

inline constexpr int kWindowsXpImageId = 198;
inline constexpr int kWindowsVistaImageId = 197;
inline constexpr int kWindows7ImageId = 196;

// The stored standard boot sectors, by resource id; false when one cannot be loaded whole.
struct StoredBootImages {
  void* context = nullptr;
  bool (*load)(void* context, int id, std::array<std::uint8_t, 512>& image) = nullptr;
};

// The sector to write: the source's boot code (0-439) and signature (510-511), the drive's own disk
// signature and the two bytes after it (440-445) and partition table (446-509) from the user copy.
// Vista and later find their boot partition by that disk signature, so a stored image's must not
// replace it.
std::array<std::uint8_t, 512> BuildWriteImage(const std::array<std::uint8_t, 512>& source,
                                              const std::array<std::uint8_t, 512>& user_sector);

// Whether this Windows has the ATA pass-through the repair writes through: it came with XP SP2 and
// Server 2003 SP1 (XP x64 is built on the latter). Windows 2000 and older XP have none; there the
// repair is refused before anything is read or written, as a plain write through the disk driver
// is what a boot-sector rootkit intercepts.
bool AtaPassThroughAvailable(std::uint32_t major, std::uint32_t minor, std::uint32_t service_pack, bool workstation);

// Repairs physical drive `drive` with the image named by `choice` ("Windows XP MBR", "Windows
// Vista MBR", "Windows 7 MBR", any case), or with no choice from the user copy when the ATA copy
// differs from it. False with the reason in `error` when refused or the write failed; the disk is
// written only when the record holds a verified copy of its current sector.
bool FixBootSector(std::array<MbrRecord, 5>& records, std::uint32_t drive, const std::wstring& choice,
                   const SectorRoads& roads, const StoredBootImages& images, DebugLog& log, std::wstring& error);
