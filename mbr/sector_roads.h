#pragma once
// The roads to sector 0 of a physical drive, the write below the disk driver, and the disk's facts
// from the management service. The scan and the repair reach the hardware only through these, so
// a disk image can stand in for a drive (a test, or a machine whose pass-through calls fail).
#include <cstdint>
#include <string>

#include "platform/debug_log.h"
#include "report/mbr_record.h"

inline constexpr std::uint32_t kSectorSize = 512;

struct SectorRoads {
  void* context = nullptr;
  // The ordinary read of the first 512 bytes of "\\.\PhysicalDriveN".
  bool (*read_user)(void* context, std::uint8_t* buffer, std::uint32_t drive) = nullptr;
  // READ(10) of logical block 0 through SCSI pass-through.
  bool (*read_scsi)(void* context, std::uint8_t* buffer, std::uint32_t drive) = nullptr;
  // One ATA pass-through read: AtaFlags = data-in OR `extra_flags`, CHS sector number `address`.
  bool (*read_ata)(void* context, std::uint16_t extra_flags, std::uint32_t address, std::uint8_t* buffer,
                   std::uint32_t drive, std::uint8_t command) = nullptr;
  // One ATA pass-through write of the 512 bytes; on failure `error` says which call failed and why.
  bool (*write_ata)(void* context, std::wstring& error, std::uint16_t extra_flags, const std::uint8_t* buffer,
                    std::uint32_t drive, std::uint32_t address, std::uint8_t command) = nullptr;
  // Fills the view's model, manufacturer, device id, interface and media type and management index
  // for its drive index; leaves them as they are when the lookup fails.
  void (*read_disk_info)(void* context, MbrView& view, DebugLog& log) = nullptr;
};
