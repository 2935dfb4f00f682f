// The upload's multipart parsing over any bytes: the input's first line is the Content-Type
// header value, the rest the body. No fault, and every part's data lies inside the body, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "service/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  const std::string_view header = input.substr(0, line_end);
  const std::string_view body = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  std::string boundary;
  if (!multipart_boundary_of(header, boundary)) {
    // Still parse with a boundary cut from the header, so that the body parser sees every input.
    boundary = std::string(header.substr(0, 70));
  } else if (boundary.empty() || boundary.size() > 70) {
    std::abort();
  }
  std::vector<MultipartPart> parts;
  if (!parse_multipart(body, boundary, parts)) return 0;
  if (parts.size() > kMaxMultipartParts) std::abort();
  const char* previous_end = body.data();
  for (const MultipartPart& part : parts) {
    if (part.data.data() < previous_end || part.data.data() + part.data.size() > body.data() + body.size()) std::abort();
    previous_end = part.data.data() + part.data.size();
    if (part.data.find("\r\n--" + boundary + "--") != std::string_view::npos) std::abort();
  }
  return 0;
}
