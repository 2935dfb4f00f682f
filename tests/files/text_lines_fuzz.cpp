// Any bytes become lines without a fault, and no line holds a line feed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/folder_listing.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const std::wstring& line : SplitTextLines(bytes)) {
    if (line.find(L'\n') != std::wstring::npos) std::abort();
  }
  return 0;
}
