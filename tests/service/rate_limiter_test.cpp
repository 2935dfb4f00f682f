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

TEST(RateLimiter, TheAddressTableIsBoundedAndANewAddressIsNeverRefused) {
  RateLimiter limiter;
  limiter.per_minute = 2;
  limiter.max_addresses = 3;
  EXPECT_TRUE(rate_allow(limiter, "a", 0));
  EXPECT_TRUE(rate_allow(limiter, "b", 10));
  EXPECT_TRUE(rate_allow(limiter, "c", 20));
  EXPECT_TRUE(rate_allow(limiter, "a", 25));
  EXPECT_FALSE(rate_allow(limiter, "a", 26));  // a's window is used up
  // Full, and no window is over: the newcomer takes the place of the oldest window (a's).
  EXPECT_TRUE(rate_allow(limiter, "d", 30));
  EXPECT_EQ(limiter.windows.size(), 3u);
  EXPECT_EQ(limiter.windows.count("a"), 0u);
  // b's window restarts at 70 and moves behind c's and d's: the next newcomer takes c's place.
  EXPECT_TRUE(rate_allow(limiter, "b", 70));
  EXPECT_TRUE(rate_allow(limiter, "e", 71));
  EXPECT_EQ(limiter.windows.count("c"), 0u);
  EXPECT_EQ(limiter.windows.count("b"), 1u);
  EXPECT_EQ(limiter.windows.count("d"), 1u);
  EXPECT_EQ(limiter.by_start.size(), 3u);
  EXPECT_EQ(limiter.by_start.front().address, "d");
}

}  // namespace
