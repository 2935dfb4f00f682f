// The request head's check over any bytes: no fault, and a complete head lies within the bytes
// and the limits and ends with the empty line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/request_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view received(reinterpret_cast<const char*>(data), size);
  const HeadLimits limits{256, 8};
  std::size_t head_size = 0;
  if (scan_request_head(received, limits, head_size) == HeadState::kComplete) {
    if (head_size > size || head_size > limits.max_bytes || head_size < 4) std::abort();
    if (received.substr(head_size - 4, 4) != "\r\n\r\n") std::abort();
  }
  return 0;
}
