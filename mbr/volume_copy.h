#pragma once
// A file as the disk holds it: the file system's map of its clusters, turned into one logical
// cluster number per cluster, and the clusters read from the raw volume in file order. Portable:
// the replies and boot sectors it reads are outside data and are bounds-checked.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The retrieval-pointers reply: u32 extent count, 4 bytes of padding, u64 starting virtual cluster,
// then per extent u64 next virtual cluster and u64 logical cluster. One logical cluster number per
// cluster in file order (an extent of n clusters from L gives L .. L+n-1). None when the reply is
// shorter than its count says, an extent goes backwards or the file would exceed `max_clusters`.
std::optional<std::vector<std::uint64_t>> ExpandRetrievalPointers(std::span<const std::uint8_t> reply,
                                                                  std::uint64_t max_clusters);

// Where logical cluster 0 lies on the volume, in bytes from its first sector. The FAT file systems
// number clusters from their data area, after the reserved sectors, the tables and (FAT12/16) the
// root folder; NTFS and the others from the volume's start (0). None for a FAT boot sector whose
// fields do not make sense.
std::optional<std::uint64_t> ClusterAreaOffset(std::span<const std::uint8_t> boot_sector);

// Reads `size` bytes at `offset` of the volume; false when it could not.
struct VolumeReader {
  void* context = nullptr;
  bool (*read)(void* context, std::uint64_t offset, std::uint8_t* buffer, std::uint32_t size) = nullptr;
};

// The file's `file_size` bytes from its clusters, each `cluster_size` bytes at
// area_offset + cluster * cluster_size, the last cut to the size. False (with `out` emptied) when a
// read fails or the clusters cannot hold the size: a part never read must not pass for the disk's
// content.
bool CopyClusters(const std::vector<std::uint64_t>& clusters, std::uint32_t cluster_size, std::uint64_t area_offset,
                  std::uint64_t file_size, const VolumeReader& reader, std::vector<std::uint8_t>& out);
