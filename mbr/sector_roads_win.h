#pragma once
// The real roads to sector 0 of "\\.\PhysicalDriveN": the ordinary read, SCSI and ATA pass-through,
// the ATA write, and the disk's facts from WMI. Every call opens and closes the drive itself.
#include <cstdint>
#include <string>

#include "mbr/sector_roads.h"
#include "platform/debug_log.h"
#include "report/mbr_record.h"

// ReadFile of the first 512 bytes. True when ReadFile succeeds (the count is not checked); the bytes
// it did not write keep what the caller put there, and a drive that cannot be opened leaves the
// buffer untouched.
bool ReadSectorUser(std::uint8_t* buffer, std::uint32_t drive);

// READ(10) of logical block 0 through IOCTL_SCSI_PASS_THROUGH_DIRECT. A drive that cannot be opened
// leaves the buffer untouched; once open, the buffer is zeroed and holds the data when the call
// succeeds. True when DeviceIoControl succeeds (status and sense data are not examined).
bool ReadSectorScsi(std::uint8_t* buffer, std::uint32_t drive);

// One ATA read through IOCTL_ATA_PASS_THROUGH_DIRECT (AtaSectorTransfer(false, ...)); the buffer as
// for ReadSectorScsi. True when DeviceIoControl succeeds.
bool ReadSectorAta(std::uint16_t extra_flags, std::uint32_t address, std::uint8_t* buffer, std::uint32_t drive,
                   std::uint8_t command);

// One ATA write of the caller's 512 bytes (AtaSectorTransfer(true, ...)). True on success; on failure
// `error` is "CreateFile failed with error : " or "DeviceIoControl failed with error : " followed by
// ErrorText of the call's error, e.g. "CreateFile failed with error : [0x2] The system cannot find
// the file specified.\r\n".
bool WriteSectorAta(std::wstring& error, std::uint16_t extra_flags, const std::uint8_t* buffer, std::uint32_t drive,
                    std::uint32_t address, std::uint8_t command);

// Win32_DiskDrive of ROOT\CIMV2: the row whose Index is view.drive_index gives the view's
// management index, model, device id, interface type, manufacturer and media type (each string only
// when present and non-empty). No such row, or any failing step, leaves the fields as they are.
// Never throws.
void ReadDiskInfo(MbrView& view, DebugLog& log);

// AtaPassThroughAvailable for the running Windows; true when its version cannot be read.
bool AtaPassThroughOnThisWindows();

// The seam filled with the five calls above.
const SectorRoads& SystemSectorRoads();
