// The request head checked as it arrives: complete, still coming, or over its limits.
#include <gtest/gtest.h>

#include <string>

#include "service/request_head.h"

namespace {

TEST(RequestHead, CompleteIncompleteAndOverTheLimits) {
  const HeadLimits limits{64, 3};  // 64 bytes, 3 lines
  struct Case {
    std::string received;
    HeadState state;
    std::size_t head_size;
  } cases[] = {
      {"", HeadState::kIncomplete, 0},
      {"GET / HTTP/1.1\r\nHost: a\r\n", HeadState::kIncomplete, 0},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", HeadState::kComplete, 27},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\nbody bytes past the head", HeadState::kComplete, 27},
      {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\n\r\n", HeadState::kComplete, 30},  // three lines: the limit
      {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", HeadState::kTooLarge, 0},
      {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD", HeadState::kTooLarge, 0},  // refused before it ends
      {"GET / HTTP/1.1\nA: 1\nB: 2\nC: 3\n", HeadState::kTooLarge, 0},      // bare line feeds count too
      {"GET / HTTP/1.1\r\nA: " + std::string(60, 'x'), HeadState::kTooLarge, 0},
      {"GET / HTTP/1.1\r\nA: " + std::string(41, 'x') + "\r\n\r\n", HeadState::kComplete, 64},
      {"GET / HTTP/1.1\r\nA: " + std::string(42, 'x') + "\r\n\r\n", HeadState::kTooLarge, 0},
  };
  for (const Case& c : cases) {
    std::size_t head_size = 0;
    EXPECT_EQ(scan_request_head(c.received, limits, head_size), c.state) << c.received;
    EXPECT_EQ(head_size, c.head_size) << c.received;
  }
}

}  // namespace
