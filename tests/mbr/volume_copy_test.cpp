// A file read from its volume cluster by cluster: the retrieval-pointers reply, where a volume's
// clusters start, and the copy itself, on real FAT images made with Debian's dosfstools and
// mtools (the file fragmented on purpose) whose cluster chains the test walks itself.
#include "mbr/volume_copy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// Writes little-endian by shifting, whatever the host's byte order; the caller has already sized
// the buffer.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(Bytes& b, std::size_t at, std::uint64_t v) {
  Put32(b, at, static_cast<std::uint32_t>(v));
  Put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// A reply: starting virtual cluster, then (next virtual cluster, logical cluster) pairs.
Bytes Reply(std::uint64_t start, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& extents,
            std::uint32_t claimed = 0xFFFFFFFF) {
  // The header takes 16 bytes: the extent count at 0 and the starting cluster at 8, with bytes 4
  // to 7 left zero. Pair i follows at 16 + 16 * i.
  Bytes b(16 + 16 * extents.size());
  // The default 0xFFFFFFFF stands for the true number of extents; another value makes the header
  // disagree with the pairs that follow.
  Put32(b, 0, claimed == 0xFFFFFFFF ? static_cast<std::uint32_t>(extents.size()) : claimed);
  Put64(b, 8, start);
  for (std::size_t i = 0; i < extents.size(); ++i) {
    Put64(b, 16 + 16 * i, extents[i].first);
    Put64(b, 24 + 16 * i, extents[i].second);
  }
  return b;
}

TEST(VolumeCopy, RetrievalPointersBecomeOneClusterEach) {
  using Clusters = std::vector<std::uint64_t>;
  // Each pair gives the end of its run, not its length. From 0 to 3 at 100 gives 100, 101, 102;
  // from 3 to 5 at 40 gives 40, 41.
  EXPECT_EQ(ExpandRetrievalPointers(Reply(0, {{3, 100}, {5, 40}}), 100), (Clusters{100, 101, 102, 40, 41}));
  EXPECT_EQ(ExpandRetrievalPointers(Reply(0, {}), 100), Clusters{}) << "no clusters";
  EXPECT_FALSE(ExpandRetrievalPointers(Reply(0, {{3, 100}}, 2), 100)) << "a count the reply does not hold";
  // The run would start at 5 and end at 3, so an unsigned length would wrap to a huge number.
  EXPECT_FALSE(ExpandRetrievalPointers(Reply(5, {{3, 100}}), 100)) << "an extent that goes backwards";
  // 3 clusters and then 197 more make 200, over the limit of 100 passed in.
  EXPECT_FALSE(ExpandRetrievalPointers(Reply(0, {{3, 100}, {200, 7}}), 100)) << "more clusters than believed";
  EXPECT_FALSE(ExpandRetrievalPointers(Bytes(15, 0), 100)) << "shorter than the header";
}

struct Scratch {
  fs::path dir;
  Scratch() {
    // The clock's tick count keeps the folders of separate runs apart.
    dir = fs::temp_directory_path() /
          ("ox-volume-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
  }
  // The error_code overload reports a failed removal without throwing, which would end the process
  // inside a destructor.
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

// Discards the tool's output, so the returned status is the only sign of failure; the callers
// expect 0.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t Le16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t Le32(const Bytes& b, std::size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }

// The test's own reading of a FAT16 image: where its data area starts and the chain of one root
// folder entry ("NAME    EXT"), as FAT cluster numbers.
struct Fat16 {
  std::uint64_t data_start = 0;
  std::uint32_t cluster_size = 0;
  std::vector<std::uint32_t> chain;
  std::uint32_t size = 0;
};

// Finds the regions in disk order: reserved sectors, the FAT copies, the root folder with 32 bytes
// an entry, then the data area. If no entry matches, the chain stays empty and the size 0.
Fat16 Walk(const Bytes& image, const char* name83) {
  Fat16 fat;
  const std::uint32_t bps = Le16(image, 0x0B);
  const std::uint32_t fat_start = Le16(image, 0x0E) * bps;
  const std::uint32_t fat_bytes = Le16(image, 0x16) * bps;
  const std::uint32_t root_start = fat_start + image[0x10] * fat_bytes;
  const std::uint32_t root_entries = Le16(image, 0x11);
  fat.data_start = root_start + root_entries * 32ull;
  fat.cluster_size = image[0x0D] * bps;
  for (std::uint32_t i = 0; i < root_entries; ++i) {
    const std::size_t entry = root_start + i * 32;
    // A folder entry stores its name as 11 space-padded bytes without a dot, hence "DRIVER  SYS"
    // for DRIVER.SYS.
    if (std::memcmp(&image[entry], name83, 11) != 0) continue;
    fat.size = Le32(image, entry + 0x1C);
    // Each 16-bit table entry names the next cluster of the file. Values from 0xFFF8 up end the
    // chain, and data clusters start at 2.
    for (std::uint32_t cluster = Le16(image, entry + 0x1A); cluster >= 2 && cluster < 0xFFF8;
         cluster = Le16(image, fat_start + cluster * 2)) {
      fat.chain.push_back(cluster);
      // A FAT16 volume has fewer clusters than this, so only a chain that loops gets here.
      if (fat.chain.size() > 100000) break;
    }
  }
  return fat;
}

// Stands in for the volume: Read gets this object back through the context pointer and serves
// bytes from the image in memory.
struct ImageReader {
  const Bytes* image = nullptr;
  int fail_at_read = -1;  // the read that fails, counted from 0
  int reads = 0;
  static bool Read(void* context, std::uint64_t offset, std::uint8_t* buffer, std::uint32_t size) {
    auto* self = static_cast<ImageReader*>(context);
    // The counter advances on each call, failing or not; the default -1 matches no read.
    if (self->reads++ == self->fail_at_read) return false;
    if (offset + size > self->image->size()) return false;
    std::memcpy(buffer, self->image->data() + offset, size);
    return true;
  }
};

TEST(VolumeCopy, AFragmentedFileIsReadFromAFat16ImageInFileOrder) {
  Scratch scratch;
  const fs::path image_path = scratch.dir / "volume.img";
  // With 2048-byte clusters, small takes 3 and wall 1. The driver's 10317 bytes need 6, so the gap
  // small leaves cannot hold it whole.
  Bytes small(3 * 2048 - 100, 's');
  Bytes wall(2048, 'w');
  Bytes driver(5 * 2048 + 77);
  // i * 7 alone repeats every 256 bytes and would make all clusters look alike. The i >> 9 term
  // adds 4 per cluster, so clusters copied in the wrong order show up.
  for (std::size_t i = 0; i < driver.size(); ++i) driver[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  WriteAll(scratch.dir / "small.bin", small);
  WriteAll(scratch.dir / "wall.bin", wall);
  WriteAll(scratch.dir / "driver.sys", driver);
  const std::string img = "'" + image_path.string() + "'";
  // small, then wall behind it; small goes, and the driver fills its gap and goes on after wall.
  ASSERT_EQ(Shell("mkfs.vfat -C -F 16 -s 4 -S 512 " + img + " 16384"), 0) << "dosfstools";
  ASSERT_EQ(Shell("mcopy -i " + img + " '" + (scratch.dir / "small.bin").string() + "' ::SMALL.BIN"), 0) << "mtools";
  ASSERT_EQ(Shell("mcopy -i " + img + " '" + (scratch.dir / "wall.bin").string() + "' ::WALL.BIN"), 0);
  ASSERT_EQ(Shell("mdel -i " + img + " ::SMALL.BIN"), 0);
  ASSERT_EQ(Shell("mcopy -i " + img + " '" + (scratch.dir / "driver.sys").string() + "' ::DRIVER.SYS"), 0);
  const Bytes image = ReadAll(image_path);

  const Fat16 fat = Walk(image, "DRIVER  SYS");
  ASSERT_EQ(fat.size, driver.size());
  ASSERT_EQ(fat.chain.size(), 6u);
  bool fragmented = false;
  // One step that is not to the next cluster number is enough. Without it the copy could pass by
  // reading straight on from the first cluster.
  for (std::size_t i = 1; i < fat.chain.size(); ++i) fragmented = fragmented || fat.chain[i] != fat.chain[i - 1] + 1;
  ASSERT_TRUE(fragmented) << "the image holds the driver in two pieces";

  const std::optional<std::uint64_t> area = ClusterAreaOffset(image);
  ASSERT_TRUE(area);
  EXPECT_EQ(*area, fat.data_start);
  // The file system numbers a FAT volume's clusters from its data area, the first being cluster 2.
  std::vector<std::uint64_t> logical;
  for (std::uint32_t cluster : fat.chain) logical.push_back(cluster - 2);
  ImageReader reader{&image};
  Bytes copy;
  ASSERT_TRUE(CopyClusters(logical, fat.cluster_size, *area, fat.size, {&reader, &ImageReader::Read}, copy));
  EXPECT_TRUE(copy == driver) << "the copy is the file, its last cluster cut to the size";

  // A read that fails leaves nothing that could pass for the disk's content.
  ImageReader failing{&image, 3};
  // copy still holds the driver from the call before, so the check for empty also proves that old
  // content is dropped.
  EXPECT_FALSE(CopyClusters(logical, fat.cluster_size, *area, fat.size, {&failing, &ImageReader::Read}, copy));
  EXPECT_TRUE(copy.empty());
  // Fewer clusters than the size needs.
  logical.pop_back();
  // Five clusters hold 10240 bytes, 77 short of the file.
  EXPECT_FALSE(CopyClusters(logical, fat.cluster_size, *area, fat.size, {&reader, &ImageReader::Read}, copy));
  // A zero-length file needs none.
  EXPECT_TRUE(CopyClusters({}, fat.cluster_size, *area, 0, {&reader, &ImageReader::Read}, copy));
  EXPECT_TRUE(copy.empty());
}

TEST(VolumeCopy, WhereTheClustersOfAVolumeStart) {
  Scratch scratch;
  struct Case {
    const char* options;
    const char* size_kb;
  };
  // One-sector clusters give the 40000 KB image more than the 65524 clusters at which FAT16 ends,
  // as FAT32 requires.
  for (const Case& c : {Case{"-F 12", "1440"}, Case{"-F 16 -s 4", "16384"}, Case{"-F 32 -s 1", "40000"}}) {
    SCOPED_TRACE(c.options);
    const fs::path image_path = scratch.dir / (std::string("fat") + c.size_kb + ".img");
    ASSERT_EQ(Shell(std::string("mkfs.vfat -C ") + c.options + " '" + image_path.string() + "' " + c.size_kb), 0);
    Bytes boot(512);
    std::ifstream(image_path, std::ios::binary).read(reinterpret_cast<char*>(boot.data()), 512);
    const std::uint32_t bps = Le16(boot, 0x0B);
    // FAT32 leaves the 16-bit table size at zero and keeps a 32-bit one at 0x24.
    const std::uint32_t table_sectors = Le16(boot, 0x16) != 0 ? Le16(boot, 0x16) : Le32(boot, 0x24);
    // The root folder is rounded up to whole sectors: 100 entries would be 3200 bytes, or 3584
    // with 512-byte sectors. FAT32 has 0 entries here, so nothing is added.
    const std::uint64_t expected =
        (Le16(boot, 0x0E) + boot[0x10] * static_cast<std::uint64_t>(table_sectors)) * bps +
        (Le16(boot, 0x11) * 32ull + bps - 1) / bps * bps;
    EXPECT_EQ(ClusterAreaOffset(boot), expected);
  }
  // Only the name at offset 3 is set. Offset 0 is a real answer here, unlike the missing value
  // expected below.
  Bytes ntfs(512, 0);
  std::memcpy(&ntfs[3], "NTFS    ", 8);
  EXPECT_EQ(ClusterAreaOffset(ntfs), 0u) << "NTFS counts clusters from the volume's start";
  Bytes broken(512, 0);
  // The name says FAT while the fields the offset is computed from are all zero.
  std::memcpy(&broken[0x36], "FAT16   ", 8);
  EXPECT_FALSE(ClusterAreaOffset(broken)) << "a FAT boot sector without sector size or tables";
  EXPECT_FALSE(ClusterAreaOffset(Bytes(100, 0)));
}

}  // namespace
