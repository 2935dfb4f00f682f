// A manifest lies in the quarantine folder, where anything may have changed it: any bytes are read
// without a fault, and what is read is written and read again to the same items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "report/run_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ManifestRead read = ParseManifest(std::string(reinterpret_cast<const char*>(data), size));
  std::string again = FormatManifestHeader(read.header);
  for (const ManifestItem& item : read.items) {
    again += FormatManifestItem(item);
    if (item.has_outcome) again += FormatManifestOutcome(item.seq, item.outcome);
  }
  const ManifestRead back = ParseManifest(again);
  if (!back.header_found || back.bad_lines != 0 || back.items.size() != read.items.size()) std::abort();
  for (std::size_t i = 0; i < read.items.size(); ++i) {
    const ManifestItem& a = read.items[i];
    const ManifestItem& b = back.items[i];
    if (a.seq != b.seq || a.kind != b.kind || a.backup != b.backup || a.has_outcome != b.has_outcome ||
        a.outcome != b.outcome) {
      std::abort();
    }
  }
  return 0;
}
