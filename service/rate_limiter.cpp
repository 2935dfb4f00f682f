/*
 * Counts requests per address in fixed windows, with a list in order of window start and a map
 * from address to list entry. Both change together.
 */
#include "service/rate_limiter.h"

namespace {

constexpr std::int64_t kWindowSeconds = 60;

bool window_over(const RateWindow& window, std::int64_t now) { return now - window.start >= kWindowSeconds; }

}  // namespace

bool rate_allow(RateLimiter& limiter, const std::string& address, std::int64_t now) {
  auto found = limiter.windows.find(address);
  if (found == limiter.windows.end()) {
    // Without this, a limit of zero would reach front() on an empty list.
    if (limiter.max_addresses == 0) return false;
    if (limiter.windows.size() >= limiter.max_addresses) {
      // Before pop_front, which destroys the address used as the key.
      limiter.windows.erase(limiter.by_start.front().address);
      limiter.by_start.pop_front();
    }
    limiter.by_start.push_back({address, RateWindow{now, 0}});
    found = limiter.windows.emplace(address, std::prev(limiter.by_start.end())).first;
  }
  auto entry = found->second;
  if (window_over(entry->window, now)) {
    // A new window: the entry moves to the end, which keeps the list in the order of the starts.
    entry->window = RateWindow{now, 0};
    // splice keeps iterators valid, so the map needs no update.
    limiter.by_start.splice(limiter.by_start.end(), limiter.by_start, entry);
  }
  if (entry->window.count >= limiter.per_minute) return false;
  ++entry->window.count;
  return true;
}
