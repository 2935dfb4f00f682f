/*
 * Turns a file's extent map into a flat list of cluster numbers and reads those clusters through a
 * caller-supplied reader. The list, the start of the cluster area and the file size meet in
 * CopyClusters, which forms the byte offsets and trims the last cluster.
 */
#include "mbr/volume_copy.h"

#include <cstring>

#include "platform/little_endian.h"

namespace {

constexpr std::size_t kHeaderSize = 16;  // count, padding, starting virtual cluster
constexpr std::size_t kExtentSize = 16;

}  // namespace

std::optional<std::vector<std::uint64_t>> ExpandRetrievalPointers(std::span<const std::uint8_t> reply,
                                                                  std::uint64_t max_clusters) {
  if (reply.size() < kHeaderSize) return std::nullopt;
  const std::uint32_t count = read_le32(reply.data());
  // Dividing the bytes present avoids overflow from a large count: a 48-byte reply has room for 2
  // extents, so a count of 3 is refused.
  if ((reply.size() - kHeaderSize) / kExtentSize < count) return std::nullopt;
  std::uint64_t previous = read_le64(reply.data() + 8);
  std::vector<std::uint64_t> clusters;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* extent = reply.data() + kHeaderSize + i * kExtentSize;
    const std::uint64_t next = read_le64(extent);
    const std::uint64_t logical = read_le64(extent + 8);
    // Starting at 0, extents ending at 3 and 5 with logical clusters 100 and 200 give 100, 101,
    // 102, 200, 201.
    if (next < previous || next - previous > max_clusters - clusters.size()) return std::nullopt;
    for (std::uint64_t n = 0; n < next - previous; ++n) clusters.push_back(logical + n);
    previous = next;
  }
  return clusters;
}

std::optional<std::uint64_t> ClusterAreaOffset(std::span<const std::uint8_t> boot_sector) {
  if (boot_sector.size() < 512) return std::nullopt;
  const std::uint8_t* b = boot_sector.data();
  const bool fat32 = std::memcmp(b + 0x52, "FAT32   ", 8) == 0;
  const bool fat = fat32 || std::memcmp(b + 0x36, "FAT", 3) == 0;
  if (!fat) return 0;
  const std::uint32_t bytes_per_sector = read_le16(b + 0x0B);
  const std::uint32_t reserved = read_le16(b + 0x0E);
  const std::uint32_t tables = b[0x10];
  const std::uint32_t root_entries = read_le16(b + 0x11);
  // FAT32 keeps 0 in the 16-bit field and its table size in the 32-bit one.
  const std::uint32_t table_sectors = read_le16(b + 0x16) != 0 ? read_le16(b + 0x16) : read_le32(b + 0x24);
  if (bytes_per_sector < 512 || bytes_per_sector > 4096 || (bytes_per_sector & (bytes_per_sector - 1)) != 0 ||
      tables == 0 || table_sectors == 0) {
    return std::nullopt;
  }
  // Rounds up to whole sectors: 512 entries of 32 bytes fill 32 sectors of 512. With 1 reserved
  // sector and 2 tables of 200, data starts at sector 433, byte 221696.
  const std::uint64_t root_sectors = (root_entries * 32ull + bytes_per_sector - 1) / bytes_per_sector;
  const std::uint64_t first_data_sector = reserved + static_cast<std::uint64_t>(tables) * table_sectors + root_sectors;
  return first_data_sector * bytes_per_sector;
}

bool CopyClusters(const std::vector<std::uint64_t>& clusters, std::uint32_t cluster_size, std::uint64_t area_offset,
                  std::uint64_t file_size, const VolumeReader& reader, std::vector<std::uint8_t>& out) {
  out.clear();
  // Rounded up: 10000 bytes in 4096-byte clusters need 3, the last giving 1808. Surplus clusters
  // are never read.
  if (cluster_size == 0 || reader.read == nullptr || clusters.size() < (file_size + cluster_size - 1) / cluster_size) {
    return false;
  }
  std::vector<std::uint8_t> cluster(cluster_size);
  std::uint64_t remaining = file_size;
  for (std::uint64_t number : clusters) {
    if (remaining == 0) break;
    // Tested before the multiplication, so the offset cannot wrap round.
    if (number > (UINT64_MAX - area_offset) / cluster_size ||
        !reader.read(reader.context, area_offset + number * cluster_size, cluster.data(), cluster_size)) {
      out.clear();
      return false;
    }
    const std::uint64_t take = remaining < cluster_size ? remaining : cluster_size;
    out.insert(out.end(), cluster.begin(), cluster.begin() + static_cast<std::ptrdiff_t>(take));
    remaining -= take;
  }
  return true;
}
