#include "service/rate_limiter.h"

namespace {

constexpr std::int64_t kWindowSeconds = 60;

bool window_over(const RateWindow& window, std::int64_t now) { return now - window.start >= kWindowSeconds; }

}  // namespace

bool rate_allow(RateLimiter& limiter, const std::string& address, std::int64_t now) {
  auto found = limiter.windows.find(address);
  if (found == limiter.windows.end()) {
    if (limiter.windows.size() >= limiter.max_addresses) {
      std::erase_if(limiter.windows, [now](const auto& entry) { return window_over(entry.second, now); });
      if (limiter.windows.size() >= limiter.max_addresses) return false;
    }
    found = limiter.windows.emplace(address, RateWindow{now, 0}).first;
  }
  RateWindow& window = found->second;
  if (window_over(window, now)) window = RateWindow{now, 0};
  if (window.count >= limiter.per_minute) return false;
  ++window.count;
  return true;
}
