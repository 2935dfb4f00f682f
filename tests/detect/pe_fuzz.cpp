// Fuzz target of the PE reader: any bytes, read as an image, searched and read by RVA.
#include <cstddef>
#include <cstdint>

#include "detect/pe_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const SignatureList kList = [] {
    SignatureList list;
    add_signature(list, L"Marker", L"4F582D46495854555245");  // "OX-FIXTURE"
    add_signature(list, L"Name", L"2E6F786D61726B");          // ".oxmark"
    prepare_signatures(list);
    return list;
  }();
  PeImage image;
  if (!pe_open_bytes(image, data, size)) return 0;
  std::wstring name;
  scan_pe_image(image, kList, name);
  std::array<std::uint8_t, 8> code{};
  for (const PeSection& section : image.sections) {
    read_code_at_rva(image, section.virtual_address, code);
    read_code_at_rva(image, section.virtual_address + section.raw_size - 1, code);
  }
  if (size >= 4) read_code_at_rva(image, static_cast<std::uint32_t>(data[size - 1]) << 12, code);
  pe_close(image);
  return 0;
}
