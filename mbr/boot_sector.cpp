/*
 * Turns the 512 bytes of a boot sector into a filled-in view. ParseBootSector leads: it copies the
 * fixed areas, hands four 16-byte slices to DecodePartitionEntry, which names each type through a
 * constant table, then lets the optional disk lookup run and hashes the sector twice. Calls share
 * nothing but that table. The code name and verdict leave here empty and unknown, for a later
 * identification step to fill.
 */
#include "mbr/boot_sector.h"

#include <cwchar>

#include "platform/little_endian.h"
#include "platform/md5.h"

namespace {

// The flag marks hidden types: 0x07 is a visible NTFS and 0x17 a hidden one. Lookup is a linear
// scan, so row order matters only if a type appears twice. A type without a row, such as 0x00,
// decodes as UNKNOWN and not hidden.
constexpr PartitionTypeRow kPartitionTypes[] = {
    {0x01, L"FAT12", false},     {0x02, L"XENIX", false},      {0x03, L"XENIX", false},
    {0x04, L"FAT16", false},     {0x05, L"EXTEN", false},      {0x06, L"FAT16", false},
    {0x07, L"NTFS", false},      {0x08, L"DELL-M", false},     {0x09, L"AIX", false},
    {0x0A, L"OS/2", false},      {0x0B, L"FAT32", false},      {0x0C, L"FAT32-LBA", false},
    {0x0E, L"FAT16-LBA", false}, {0x0F, L"EXTEN-LBA", false},  {0x11, L"FAT12", true},
    {0x12, L"COMPAQ", false},    {0x14, L"FAT16", true},       {0x16, L"FAT16", true},
    {0x17, L"NTFS", true},       {0x18, L"AST-SS", false},     {0x1B, L"FAT32", true},
    {0x1C, L"FAT32-LBA", true},  {0x1E, L"FAT16-LBA", true},   {0x24, L"NEC", false},
    {0x27, L"ACER", false},      {0x2A, L"AFS", false},        {0x2B, L"SYLSTOR", false},
    {0x32, L"NOS", false},       {0x35, L"JFS", false},        {0x38, L"THEOS", false},
    {0x39, L"PLAN9", false},     {0x3A, L"THEOS", false},      {0x3B, L"THEOS", false},
    {0x3C, L"PARTMAGIC", false}, {0x3D, L"NETWARE", true},     {0x40, L"VENIX", false},
    {0x41, L"MINIX", false},     {0x42, L"LINUX-SWP", false},  {0x43, L"LINUX", false},
    {0x44, L"GOBACK", false},    {0x45, L"BOOTUS", false},     {0x46, L"EUMEL", false},
    {0x47, L"EUMEL", false},     {0x48, L"EUMEL", false},      {0x4A, L"ALFS", false},
    {0x4D, L"QNX", false},       {0x4E, L"QNX", false},        {0x4F, L"QNX", false},
    {0x50, L"LYNX", false},      {0x51, L"NOVELL", false},     {0x52, L"CP/M", false},
    {0x53, L"DISKMNG", false},   {0x54, L"DISKMNG", false},    {0x55, L"EZDRIVE", false},
    {0x82, L"LINUX-SWP", false}, {0x83, L"LINUX", false},      {0x84, L"OS/2-HIBER", true},
    {0x85, L"LINUX-EXT", false}, {0x86, L"FAT16", false},      {0x87, L"NTFS", false},
    {0x93, L"LINUX", true},      {0xA0, L"HIBER", false},      {0xA1, L"HIBER", false},
    {0xA8, L"MACOSX", false},    {0xA9, L"NETBSD", false},     {0xAB, L"MACOSX-BT", false},
    {0xBB, L"BTWIZ", true},      {0xBC, L"ACRONIS", false},    {0xC2, L"LINUX", true},
    {0xC3, L"LINUX-SWP", true},  {0xDE, L"DELL-UTIL", false},
};
// Adding or dropping a row stops the build until this count is changed too.
static_assert(std::size(kPartitionTypes) == 71);

}  // namespace

std::span<const PartitionTypeRow> PartitionTypeTable() { return kPartitionTypes; }

const PartitionTypeRow* FindPartitionType(std::uint8_t type) {
  for (const PartitionTypeRow& row : kPartitionTypes) {
    // The pointer leads into the constant table, so it stays valid for the whole run and the
    // caller must not free it.
    if (row.type == type) return &row;
  }
  return nullptr;
}

// The caller guarantees 16 readable bytes at raw; index is only stored, never used to find the
// entry.
PartitionEntry DecodePartitionEntry(const std::uint8_t* raw, std::int32_t index) {
  PartitionEntry entry;
  entry.index = index;
  entry.boot_indicator = raw[0];
  // Only the exact value 0x80 counts as active; other values survive in boot_indicator.
  entry.active = raw[0] == 0x80;
  entry.start_chs = {raw[1], raw[2], raw[3]};
  entry.type = raw[4];
  entry.end_chs = {raw[5], raw[6], raw[7]};
  // Little-endian: the bytes 00 08 00 00 at offset 8 give start sector 2048.
  entry.start_sector = read_le32(raw + 8);
  entry.sector_count = read_le32(raw + 12);
  const PartitionTypeRow* row = FindPartitionType(entry.type);
  entry.type_name = row != nullptr ? row->name : L"UNKNOWN";
  entry.hidden = row != nullptr && row->hidden;
  // Two hexadecimal digits give text such as 0x07: four characters and the terminator, which fit
  // in eight.
  wchar_t text[8] = {};
  std::swprintf(text, 8, L"0x%.2x", static_cast<unsigned>(entry.type));
  entry.type_text = text;
  return entry;
}

std::wstring LowerMd5Hex(const std::uint8_t* data, std::size_t size) {
  Md5State state;
  md5_update(state, data, size);
  std::uint8_t digest[16] = {};
  md5_final(state, digest);
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring text;
  for (std::uint8_t byte : digest) {
    // High half first, so the byte 0xAF becomes "af" and 16 bytes give 32 digits.
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

std::wstring SectorPreview(const std::array<std::uint8_t, 512>& sector) {
  std::wstring text;
  for (std::size_t i = 0; i < 20; ++i) {
    std::uint8_t byte = sector[i];
    text.push_back(byte < 32 || byte > 127 ? L'.' : static_cast<wchar_t>(byte));
  }
  return text;
}

MbrView ParseBootSector(const std::array<std::uint8_t, 512>& sector, std::int32_t drive, DebugLog& log,
                        const SectorRoads* roads) {
  log.Write(L"[MBR] Buff : %s", SectorPreview(sector).c_str());
  MbrView view;
  view.sector = sector;
  view.drive_index = drive;
  view.bytes_per_sector = 512;
  for (std::size_t i = 0; i < view.code_area.size(); ++i) view.code_area[i] = sector[i];
  view.reserved_word = read_le16(&sector[444]);
  for (std::size_t i = 0; i < view.raw_partition_table.size(); ++i) view.raw_partition_table[i] = sector[446 + i];
  view.signature_word = read_le16(&sector[510]);
  // Tested byte by byte; the same pair read as a little-endian word is 0xAA55. A bad signature
  // does not stop the parsing, it only clears this flag.
  view.signature_valid = sector[510] == 0x55 && sector[511] == 0xAA;
  log.Write(L"[MBR] Parsing partition table...");
  view.partition_count = 0;
  for (std::int32_t i = 0; i < 4; ++i) {
    // The entries start at 446, 462, 478 and 494; the last one ends at 509, just before the
    // signature.
    view.partitions[i] = DecodePartitionEntry(&sector[446 + 16 * i], i);
    // An entry counts by its size, whatever its type byte says.
    if (view.partitions[i].sector_count != 0) ++view.partition_count;
  }
  // -1 means that no entry is suspicious; the repair compares against this value.
  view.suspicious_partition = -1;
  log.Write(L"[MBR] Getting volume infos...");
  if (roads != nullptr && roads->read_disk_info != nullptr) roads->read_disk_info(roads->context, view, log);
  log.Write(L"[MBR] Getting MD5 ...");
  // These 446 bytes stop short of the partition table, so repartitioning changes the sector digest
  // but not this one.
  view.code_digest = LowerMd5Hex(sector.data(), 446);
  view.sector_digest = LowerMd5Hex(sector.data(), 512);
  view.code_name.clear();
  view.verdict = -1;
  return view;
}
