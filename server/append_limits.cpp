#include "server/append_limits.h"

#include <algorithm>

namespace server {

bool AppendLimits::Take(const std::string& client, Clock::time_point now) {
  if (settings_.lines_per_second <= 0) return true;
  std::lock_guard lock(mu_);
  if (++since_prune_ >= 4096) Prune(now);
  auto [it, fresh] = buckets_.try_emplace(client, Bucket{settings_.burst, now});
  Bucket& b = it->second;
  if (!fresh) {
    const double idle = std::chrono::duration<double>(now - b.at).count();
    b.tokens = std::min(settings_.burst, b.tokens + idle * settings_.lines_per_second);
    b.at = now;
  }
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

// An address whose allowance has refilled is as good as unknown: forgetting it keeps the
// table as small as the set of addresses sending now.
void AppendLimits::Prune(Clock::time_point now) {
  since_prune_ = 0;
  const double refill = settings_.burst / settings_.lines_per_second;
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    if (std::chrono::duration<double>(now - it->second.at).count() >= refill)
      it = buckets_.erase(it);
    else
      ++it;
  }
}

bool AppendLimits::TakeStoreBytes(std::int64_t bytes) {
  if (settings_.max_store_bytes <= 0) return true;
  if (stored_bytes_.load(std::memory_order_relaxed) >= settings_.max_store_bytes) return false;
  stored_bytes_.fetch_add(bytes, std::memory_order_relaxed);
  return true;
}

}  // namespace server
