#include "service/request_head.h"

HeadState scan_request_head(std::string_view received, const HeadLimits& limits, std::size_t& head_size) {
  const std::size_t end = received.find("\r\n\r\n");
  const std::size_t head = end == std::string_view::npos ? received.size() : end + 4;
  std::size_t lines = 0;
  // The lines before the empty one; the empty line's own "\n" is not one of them.
  const std::string_view counted = received.substr(0, end == std::string_view::npos ? head : end + 2);
  for (char c : counted) lines += c == '\n';
  if (head > limits.max_bytes || lines > limits.max_lines) return HeadState::kTooLarge;
  if (end == std::string_view::npos) return HeadState::kIncomplete;
  head_size = head;
  return HeadState::kComplete;
}
