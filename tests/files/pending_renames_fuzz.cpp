// Any bytes as the platform's list of pending renames: pairs read back, written again and read
// once more give the same pairs, and removing a path leaves no deletion of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "files/pending_renames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  std::vector<PendingRename> pairs = ParsePendingRenames(bytes);
  const std::vector<PendingRename> again = ParsePendingRenames(FormatPendingRenames(pairs));
  if (again.size() != pairs.size()) std::abort();
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (again[i].source != pairs[i].source || again[i].target != pairs[i].target) std::abort();
  }
  if (!pairs.empty()) {
    const std::wstring path = pairs.front().source;
    RemovePendingDeletes(pairs, path);
    if (RemovePendingDeletes(pairs, path) != 0) std::abort();
  }
  return 0;
}
