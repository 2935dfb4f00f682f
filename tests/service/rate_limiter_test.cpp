// Requests per address and minute, with the time given by the test.
#include <gtest/gtest.h>

#include "service/rate_limiter.h"

namespace {

TEST(RateLimiter, LimitsEachAddressPerWindow) {
  RateLimiter limiter;
  limiter.per_minute = 3;
  const std::int64_t t = 1000;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rate_allow(limiter, "10.0.0.1", t + i)) << i;
  EXPECT_FALSE(rate_allow(limiter, "10.0.0.1", t + 10));
  EXPECT_FALSE(rate_allow(limiter, "10.0.0.1", t + 59));  // still the first window
  EXPECT_TRUE(rate_allow(limiter, "10.0.0.2", t + 59));   // another address has its own
  // The window starts at the first request: 60 seconds later the address may send again.
  EXPECT_TRUE(rate_allow(limiter, "10.0.0.1", t + 60));
  EXPECT_TRUE(rate_allow(limiter, "10.0.0.1", t + 61));
  EXPECT_TRUE(rate_allow(limiter, "10.0.0.1", t + 62));
  EXPECT_FALSE(rate_allow(limiter, "10.0.0.1", t + 63));
}

TEST(RateLimiter, RefusedRequestsDoNotExtendTheWindow) {
  RateLimiter limiter;
  limiter.per_minute = 1;
  EXPECT_TRUE(rate_allow(limiter, "a", 0));
  for (int s = 1; s < 60; ++s) EXPECT_FALSE(rate_allow(limiter, "a", s));
  EXPECT_TRUE(rate_allow(limiter, "a", 60));
}

TEST(RateLimiter, TheAddressTableIsBounded) {
  RateLimiter limiter;
  limiter.per_minute = 5;
  limiter.max_addresses = 2;
  EXPECT_TRUE(rate_allow(limiter, "a", 0));
  EXPECT_TRUE(rate_allow(limiter, "b", 30));
  EXPECT_FALSE(rate_allow(limiter, "c", 31));  // full, and no window is over
  EXPECT_TRUE(rate_allow(limiter, "a", 31));   // known addresses go on
  EXPECT_TRUE(rate_allow(limiter, "c", 60));   // a's window is over: it makes room
  EXPECT_EQ(limiter.windows.size(), 2u);
  EXPECT_EQ(limiter.windows.count("a"), 0u);
}

}  // namespace
