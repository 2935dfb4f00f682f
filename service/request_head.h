#pragma once
// The head of a request (its request line and header lines, up to the empty line) as it arrives,
// checked before the HTTP library parses it: a sender may not hold memory with endless header
// lines, nor keep a worker by never finishing them (the caller keeps the deadline).
#include <cstddef>
#include <string_view>

struct HeadLimits {
  std::size_t max_bytes = 16 * 1024;  // the request line, the header lines and the empty line
  std::size_t max_lines = 100;        // lines of the head before the empty line, the request line included
};

enum class HeadState {
  kIncomplete,  // no empty line yet, within the limits: read on
  kComplete,    // `head_size` bytes end with the empty line (the bytes after it are the body's)
  kTooLarge,    // more lines or bytes than the limits allow before the empty line
};

// Looks at the bytes received so far. "GET / HTTP/1.1\r\nHost: a\r\n\r\nxyz" -> kComplete, 27.
// Only "\r\n\r\n" ends the head, as the library reads it; a line ending in a bare "\n" still
// counts as a line.
HeadState scan_request_head(std::string_view received, const HeadLimits& limits, std::size_t& head_size);
