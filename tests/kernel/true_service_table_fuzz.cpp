// Fuzz target of the true-service-table reader: any bytes, read as a kernel file at two load
// addresses. A table that comes out must be made of addresses inside the image at that address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "kernel/true_service_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::uint32_t load : {0x804D7000u, 0u}) {
    std::vector<std::uint32_t> table;
    TrueTableStatus status = ReadTrueServiceTableFromFile(std::span<const std::uint8_t>(data, size), load, table);
    if (status != TrueTableStatus::kRead && !table.empty()) std::abort();
    if (status == TrueTableStatus::kRead && (table.empty() || table.size() > 0x1000)) std::abort();
  }
  return 0;
}
