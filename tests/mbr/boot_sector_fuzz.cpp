// Sector 0 comes from the disk, whatever a rootkit or a damaged drive put there: three roads'
// copies taken from the input, checked, compared and reported.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mbr/boot_code_rules.h"
#include "mbr/boot_sector.h"
#include "mbr/boot_sector_check.h"
#include "mbr/boot_sector_report.h"
#include "mbr/mbr_repair.h"

namespace {

struct Input {
  const std::uint8_t* data;
  std::size_t size;
};

// Road n takes the 512 bytes from offset 512 * n and fails unless at least one byte lies there,
// which also keeps the subtraction from wrapping. With 600 bytes, road 0 gets 512, road 1 gets 88
// and road 2 fails (600 < 1025). After a short copy the rest of the buffer stays as the caller
// left it.
bool CopyRoad(const Input& input, std::size_t road, std::uint8_t* buffer) {
  if (input.size < 512 * road + 1) return false;
  std::size_t available = input.size - 512 * road;
  std::size_t take = available < 512 ? available : 512;
  std::memcpy(buffer, input.data + 512 * road, take);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input{data, size};
  SectorRoads roads;
  roads.context = &input;
  roads.read_user = [](void* c, std::uint8_t* b, std::uint32_t drive) {
    return drive == 0 && CopyRoad(*static_cast<Input*>(c), 0, b);
  };
  roads.read_scsi = [](void* c, std::uint8_t* b, std::uint32_t drive) {
    return drive == 0 && CopyRoad(*static_cast<Input*>(c), 1, b);
  };
  // Flags, address and command are ignored, so each ATA variant that is tried sees the same bytes
  // of the input.
  roads.read_ata = [](void* c, std::uint16_t, std::uint32_t, std::uint8_t* b, std::uint32_t drive, std::uint8_t) {
    return drive == 0 && CopyRoad(*static_cast<Input*>(c), 2, b);
  };
  DebugLog log;
  std::array<MbrRecord, 5> records{};
  CheckBootSectors(records, roads, log);
  (void)FormatBootSectorReport(records);
  (void)BuildWriteImage(records[0].apti.sector, records[0].user.sector);
  return 0;
}
