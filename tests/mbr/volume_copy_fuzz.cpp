// The retrieval-pointers reply and the boot sector come from the disk and the file system.
#include <cstddef>
#include <cstdint>
#include <span>

#include "mbr/volume_copy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)ExpandRetrievalPointers(bytes, 1u << 16);
  (void)ClusterAreaOffset(bytes);
  return 0;
}
