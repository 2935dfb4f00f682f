// A .reg backup lies in the quarantine folder, where anything may have changed it: any bytes are
// read without a fault, and every value read is written and read again to the same type and bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reg/reg_backup.h"
#include "reg/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const RegFileRead read = ParseRegFile(std::string(reinterpret_cast<const char*>(data), size));
  if (!read.ok) return 0;
  for (const RegFileKey& key : read.keys) {
    for (const RegFileValue& value : key.values) {
      if (value.remove || !RegFileCanCarryName(value.name)) continue;
      RegKey one;
      one.root_name = L"HKCU";
      one.display_path = L"K";
      RegValue written;
      written.name = value.name;
      written.type = value.type;
      written.data = value.data;
      one.values.push_back(written);
      std::wstring text = std::wstring(kRegHeader) + FormatRegKeyBlock(one, L"");
      std::string bytes("\xFF\xFE", 2);
      for (wchar_t c : text) {
        const auto unit = static_cast<std::uint32_t>(c);
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
      }
      const RegFileRead back = ParseRegFile(bytes);
      if (!back.ok || back.keys.size() != 1 || back.keys[0].values.size() != 1) std::abort();
      const RegFileValue& again = back.keys[0].values[0];
      if (again.name != value.name || again.type != value.type || again.data != value.data) std::abort();
    }
  }
  return 0;
}
