// Any bytes as the findings a scan kept: the reader never fails hard, and what it accepts writes
// back to a text it reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/cli/kept_findings.h"
#include "report/scan_objects.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<std::vector<RegistryEntry>> read = ReadKeptFindings(text);
  if (!read) return 0;
  std::optional<std::vector<RegistryEntry>> again = ReadKeptFindings(WriteKeptFindings(*read));
  if (!again || again->size() != read->size()) std::abort();
  for (std::size_t i = 0; i < read->size(); ++i) {
    if ((*again)[i].key_path != (*read)[i].key_path || (*again)[i].value_name != (*read)[i].value_name) std::abort();
  }
  return 0;
}
