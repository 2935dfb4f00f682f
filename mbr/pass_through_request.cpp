/*
 * Prepares SCSI and ATA pass-through requests as bytes; sending them is left to the caller. The
 * work has two stages: ScsiReadSectorZero or AtaSectorTransfer fills a field structure that does
 * not depend on pointer size, then a Build function places those fields at the offsets of the
 * 32-bit layouts. The layout structures serve only for sizes and offsets. A separate table gives
 * the ATA variants, from which come the flag, address and command.
 */
#include "mbr/pass_through_request.h"

#include <cstddef>

#include "platform/little_endian.h"

namespace {

// The 32-bit SCSI_PASS_THROUGH_DIRECT and ATA_PASS_THROUGH_DIRECT, offsets as the drivers read them.
struct ScsiLayout32 {
  std::uint16_t length;
  std::uint8_t scsi_status, path_id, target_id, lun, cdb_length, sense_info_length, data_in;
  std::uint8_t pad[3];
  // The buffer address is a 32-bit number and not a pointer, which would widen in a 64-bit build
  // and shift all that follows.
  std::uint32_t data_transfer_length, timeout_value, data_buffer, sense_info_offset;
  std::uint8_t cdb[16];
};
// These checks stop the build if a changed field or different padding would move a value away from
// its place.
static_assert(sizeof(ScsiLayout32) == kScsiRequestLength);
static_assert(offsetof(ScsiLayout32, lun) == 5 && offsetof(ScsiLayout32, data_in) == 8);
static_assert(offsetof(ScsiLayout32, data_transfer_length) == 12 && offsetof(ScsiLayout32, timeout_value) == 16);
static_assert(offsetof(ScsiLayout32, data_buffer) == 20 && offsetof(ScsiLayout32, sense_info_offset) == 24);
static_assert(offsetof(ScsiLayout32, cdb) == 28);

struct AtaLayout32 {
  std::uint16_t length, ata_flags;
  std::uint8_t path_id, target_id, lun, reserved_as_uchar;
  // Here too the buffer address has a fixed width, which keeps the two task files at 24 and 32.
  std::uint32_t data_transfer_length, timeout_value, reserved_as_ulong, data_buffer;
  std::uint8_t previous_task_file[8];
  std::uint8_t current_task_file[8];
};
static_assert(sizeof(AtaLayout32) == kAtaRequestSize);
static_assert(offsetof(AtaLayout32, data_transfer_length) == 8 && offsetof(AtaLayout32, timeout_value) == 12);
static_assert(offsetof(AtaLayout32, data_buffer) == 20 && offsetof(AtaLayout32, previous_task_file) == 24);
static_assert(offsetof(AtaLayout32, current_task_file) == 32);

// A method number is the row's position plus one, so reordering rows would change what a stored
// method means. Methods 1 and 2 share one command pair, 3 and 4 add the DMA flag with another;
// within each pair only the sector number differs.
constexpr std::array<AtaMethodVariant, 4> kVariants = {{
    {0, 0x20, 0x30, 0},
    {0, 0x20, 0x30, 1},
    {kAtaFlagUseDma, 0xC8, 0xCA, 0},
    {kAtaFlagUseDma, 0xC8, 0xCA, 1},
}};

}  // namespace

ScsiReadFields ScsiReadSectorZero(std::uint32_t drive) {
  ScsiReadFields fields;
  fields.lun = static_cast<std::uint8_t>(drive);
  // Bytes 2 to 5 of this command hold the block address and stay 0, which selects block 0.
  fields.cdb[0] = 0x28;  // READ(10)
  fields.cdb[1] = 0x08;  // force unit access: past the drive's cache
  fields.cdb[8] = 0x01;  // one block
  return fields;
}

AtaFields AtaSectorTransfer(bool write, std::uint16_t extra_flags, std::uint32_t address, std::uint8_t command) {
  AtaFields fields;
  // Exactly one direction bit is set: a DMA read gives 0x02 | 0x10 = 0x12 and a DMA write 0x14.
  fields.flags = static_cast<std::uint16_t>((write ? kAtaFlagDataOut : kAtaFlagDataIn) | extra_flags);
  // The address is split from its lowest byte up: 1 gives sector number 1 and zeros elsewhere,
  // while 0x01020304 gives 04, 03, 02 and 01.
  fields.sector_number = static_cast<std::uint8_t>(address);
  fields.cylinder_low = static_cast<std::uint8_t>(address >> 8);
  fields.cylinder_high = static_cast<std::uint8_t>(address >> 16);
  fields.device_head = static_cast<std::uint8_t>(address >> 24);
  fields.command = command;
  return fields;
}

std::array<std::uint8_t, kScsiRequestSize> BuildScsiRequest32(const ScsiReadFields& fields,
                                                              std::uint32_t buffer_address) {
  std::array<std::uint8_t, kScsiRequestSize> out{};
  // The length covers only the 44-byte structure, although the array has 80 bytes: the sense data
  // has its place at 48 to 79.
  write_le16(&out[offsetof(ScsiLayout32, length)], kScsiRequestLength);
  out[offsetof(ScsiLayout32, lun)] = fields.lun;
  out[offsetof(ScsiLayout32, cdb_length)] = fields.cdb_length;
  out[offsetof(ScsiLayout32, sense_info_length)] = fields.sense_length;
  out[offsetof(ScsiLayout32, data_in)] = fields.data_in;
  write_le32(&out[offsetof(ScsiLayout32, data_transfer_length)], fields.transfer_length);
  write_le32(&out[offsetof(ScsiLayout32, timeout_value)], fields.timeout_seconds);
  write_le32(&out[offsetof(ScsiLayout32, data_buffer)], buffer_address);
  write_le32(&out[offsetof(ScsiLayout32, sense_info_offset)], fields.sense_offset);
  for (std::size_t i = 0; i < fields.cdb.size(); ++i) out[offsetof(ScsiLayout32, cdb) + i] = fields.cdb[i];
  return out;
}

std::array<std::uint8_t, kAtaRequestSize> BuildAtaRequest32(const AtaFields& fields, std::uint32_t buffer_address) {
  std::array<std::uint8_t, kAtaRequestSize> out{};
  write_le16(&out[offsetof(AtaLayout32, length)], kAtaRequestSize);
  write_le16(&out[offsetof(AtaLayout32, ata_flags)], fields.flags);
  write_le32(&out[offsetof(AtaLayout32, data_transfer_length)], fields.transfer_length);
  write_le32(&out[offsetof(AtaLayout32, timeout_value)], fields.timeout_seconds);
  write_le32(&out[offsetof(AtaLayout32, data_buffer)], buffer_address);
  // Only the current task file, bytes 32 to 39, is filled; the previous one keeps its zeros.
  std::array<std::uint8_t, 8> task = AtaTaskFile(fields);
  for (std::size_t i = 0; i < task.size(); ++i) out[offsetof(AtaLayout32, current_task_file) + i] = task[i];
  return out;
}

std::array<std::uint8_t, 8> AtaTaskFile(const AtaFields& fields) {
  // The position of each byte is fixed by the request. A read with method 2 gives 0, 1, 1, 0, 0,
  // 0, 0x20, 0.
  return {0, fields.sector_count, fields.sector_number, fields.cylinder_low, fields.cylinder_high, fields.device_head,
          fields.command, 0};
}

const AtaMethodVariant* FindAtaMethod(std::uint32_t method) {
  // Method 0 must be caught here, because subtracting 1 from it would wrap around to a huge index.
  if (method < 1 || method > kVariants.size()) return nullptr;
  return &kVariants[method - 1];
}
