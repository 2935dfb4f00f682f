// Fuzz target of the module-list parse: any bytes, in both layouts. A name that comes out fits in
// the 256-byte path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kernel/module_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (bool layout_64bit : {false, true}) {
    KernelModule module;
    if (ParseKernelModule(std::span<const std::uint8_t>(data, size), layout_64bit, module) &&
        (module.file_name.empty() || module.file_name.size() > 256)) {
      std::abort();
    }
  }
  return 0;
}
