#pragma once
// The SCSI and ATA pass-through requests that read (and write) sector 0 below the file system,
// built byte for byte in the 32-bit layout the disk drivers expect. The 64-bit build fills the
// native structures of the same requests from the same fields.
#include <array>
#include <cstdint>

inline constexpr std::uint32_t kIoctlScsiPassThroughDirect = 0x4D014;
inline constexpr std::uint32_t kIoctlAtaPassThroughDirect = 0x4D030;

inline constexpr std::uint16_t kAtaFlagDataIn = 0x02;
inline constexpr std::uint16_t kAtaFlagDataOut = 0x04;
inline constexpr std::uint16_t kAtaFlagUseDma = 0x10;

inline constexpr std::size_t kScsiRequestSize = 80;  // the 44-byte request, padding, 32 bytes of sense data
inline constexpr std::size_t kScsiRequestLength = 44;
inline constexpr std::size_t kScsiSenseOffset = 48;
inline constexpr std::size_t kScsiSenseSize = 32;
inline constexpr std::size_t kAtaRequestSize = 40;

// The fields of the SCSI read of logical block 0 (READ(10), force unit access, one block).
struct ScsiReadFields {
  std::uint8_t lun = 0;
  std::uint8_t cdb_length = 10;
  std::uint8_t sense_length = kScsiSenseSize;
  std::uint8_t data_in = 1;
  std::uint32_t transfer_length = 512;
  std::uint32_t timeout_seconds = 2;
  std::uint32_t sense_offset = kScsiSenseOffset;
  std::array<std::uint8_t, 16> cdb{};
};
ScsiReadFields ScsiReadSectorZero(std::uint32_t drive);

// The fields of one ATA sector transfer in CHS mode (device/head 0; sector number 1 is the disk's
// first sector in that mode, which is why some variants ask for 1).
struct AtaFields {
  std::uint16_t flags = 0;
  std::uint32_t transfer_length = 512;
  std::uint32_t timeout_seconds = 2;
  std::uint8_t sector_count = 1;
  std::uint8_t sector_number = 0;
  std::uint8_t cylinder_low = 0;
  std::uint8_t cylinder_high = 0;
  std::uint8_t device_head = 0;
  std::uint8_t command = 0;
};
AtaFields AtaSectorTransfer(bool write, std::uint16_t extra_flags, std::uint32_t address, std::uint8_t command);

// The current task file of the request: features, sector count, sector number, cylinder low and
// high, device/head, command, reserved.
std::array<std::uint8_t, 8> AtaTaskFile(const AtaFields& fields);

// The 32-bit layouts, with `buffer_address` in the DataBuffer field; every other byte 0.
std::array<std::uint8_t, kScsiRequestSize> BuildScsiRequest32(const ScsiReadFields& fields,
                                                              std::uint32_t buffer_address);
std::array<std::uint8_t, kAtaRequestSize> BuildAtaRequest32(const AtaFields& fields, std::uint32_t buffer_address);

// The four ways of reading sector 0 over ATA, tried in the order 2, 1, 4, 3; the repair writes
// with the variant that read.
struct AtaMethodVariant {
  std::uint16_t extra_flag;
  std::uint8_t read_command;
  std::uint8_t write_command;
  std::uint32_t sector_number;
};
// Methods 1 to 4; null for any other.
const AtaMethodVariant* FindAtaMethod(std::uint32_t method);
inline constexpr std::array<std::uint32_t, 4> kAtaMethodOrder = {2, 1, 4, 3};
