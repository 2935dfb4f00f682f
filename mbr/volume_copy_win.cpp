/*
 * Copies a file by reading its clusters from the raw volume instead of through the file. The path
 * gives the drive letter, the file system gives the cluster size and the cluster map, and the
 * volume's boot sector gives the offset where cluster numbering starts. All bytes are gathered in
 * memory before the destination is created, so a failed read leaves nothing behind.
 */
#include "mbr/volume_copy_win.h"

#include <windows.h>

#include "mbr/volume_copy.h"
#include "platform/handles_win.h"

namespace {

constexpr DWORD kGetRetrievalPointers = 0x00090073;  // FSCTL_GET_RETRIEVAL_POINTERS
// No file the check reads has more clusters than this; a reply that claims more is not believed.
constexpr std::uint64_t kMaxClusters = 1ull << 26;

bool ReadVolume(void* context, std::uint64_t offset, std::uint8_t* buffer, std::uint32_t size) {
  HANDLE volume = static_cast<HANDLE>(context);
  LONG high = static_cast<LONG>(offset >> 32);
  // 0xFFFFFFFF can be the valid low half of a position, so only the last error tells it from a
  // failure, and an old error must be cleared first.
  SetLastError(ERROR_SUCCESS);
  const DWORD low = SetFilePointer(volume, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return false;
  DWORD got = 0;
  // A short read counts as a failure. On a raw volume, offset and size must be whole sectors.
  return ReadFile(volume, buffer, size, &got, nullptr) && got == size;
}

bool WriteAll(HANDLE file, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Pieces of at most 1 MiB keep the length within a DWORD for any vector size.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written != chunk) return false;
    done += chunk;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::uint64_t>> GetFileClusterList(const std::wstring& path, std::uint64_t& file_size) {
  // Attribute access is enough for the size and the map, and does not collide with another
  // program's exclusive open.
  Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return std::nullopt;
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.get(), &size)) return std::nullopt;
  file_size = static_cast<std::uint64_t>(size.QuadPart);
  const std::uint64_t start = 0;
  std::vector<std::uint8_t> reply(16 + 16 * 16);
  for (;;) {
    DWORD got = 0;
    if (DeviceIoControl(file.get(), kGetRetrievalPointers, const_cast<std::uint64_t*>(&start), sizeof start,
                        reply.data(), static_cast<DWORD>(reply.size()), &got, nullptr)) {
      reply.resize(got);
      break;
    }
    const DWORD error = GetLastError();
    // A file without clusters (empty, or kept inside the file system's own records).
    if (error == ERROR_HANDLE_EOF) return std::vector<std::uint64_t>();
    // Each retry asks again from cluster 0, so a successful reply is the whole map. The buffer
    // grows from 272 bytes by fours, and 17825792 is the last size tried.
    if (error != ERROR_MORE_DATA || reply.size() >= (1u << 24)) return std::nullopt;
    reply.resize(reply.size() * 4);
  }
  return ExpandRetrievalPointers(reply, kMaxClusters);
}

bool CopyFileFromVolume(const std::wstring& source, const std::wstring& destination) {
  if (source.size() < 3 || source[1] != L':') return false;
  const std::wstring root = source.substr(0, 2) + L"\\";
  DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, clusters = 0;
  if (!GetDiskFreeSpaceW(root.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters, &clusters) ||
      bytes_per_sector == 0 || sectors_per_cluster == 0) {
    return false;
  }
  const std::uint32_t cluster_size = sectors_per_cluster * bytes_per_sector;
  std::uint64_t file_size = 0;
  const std::optional<std::vector<std::uint64_t>> map = GetFileClusterList(source, file_size);
  if (!map) return false;
  const std::wstring volume_path = L"\\\\.\\" + source.substr(0, 2);
  Handle volume(CreateFileW(volume_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr));
  if (!volume) return false;
  // The FAT file systems count clusters from their data area: the boot sector says where it starts.
  std::vector<std::uint8_t> boot(bytes_per_sector < 512 ? 512 : bytes_per_sector);
  // Reads a full sector, as the raw volume requires, and at least the 512 bytes ClusterAreaOffset
  // asks for.
  if (!ReadVolume(volume.get(), 0, boot.data(), static_cast<std::uint32_t>(boot.size()))) return false;
  const std::optional<std::uint64_t> area = ClusterAreaOffset(boot);
  if (!area) return false;
  std::vector<std::uint8_t> bytes;
  // An empty map passes only for an empty file; content kept in the file system's own records has
  // no clusters, and the copy fails.
  if (!CopyClusters(*map, cluster_size, *area, file_size, {volume.get(), &ReadVolume}, bytes)) return false;
  Handle out(CreateFileW(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return false;
  const bool written = WriteAll(out.get(), bytes);
  // Closed by hand because a write error may surface only here. release() prevents a second close,
  // and the unshared file must be closed before it can be deleted.
  if (!CloseHandle(out.release()) || !written) {
    DeleteFileW(destination.c_str());
    return false;
  }
  return true;
}
