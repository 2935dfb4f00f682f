#pragma once
// A bounded number of requests per sender address and minute. Each address gets a window of 60
// seconds from its first request in it; requests past the limit in that window are refused. The
// table of addresses is bounded too: when it is full, a new address takes the place of the one
// whose window started longest ago, at once and in constant time, so that no address is refused
// for being new and no request scans the table.
//
// Plain data: the caller holds any lock and passes the time (seconds of a steady clock), so the
// decisions can be tested without waiting.
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

struct RateWindow {
  std::int64_t start = 0;  // seconds
  std::uint32_t count = 0;
};

struct RateEntry {
  std::string address;
  RateWindow window;
};

struct RateLimiter {
  std::uint32_t per_minute = 60;
  std::size_t max_addresses = 65536;
  std::list<RateEntry> by_start;  // oldest window first
  std::unordered_map<std::string, std::list<RateEntry>::iterator> windows;
};

// True when the request of `address` at `now` may be served, and counts it.
bool rate_allow(RateLimiter& limiter, const std::string& address, std::int64_t now);
