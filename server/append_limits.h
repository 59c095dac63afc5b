// What appends may take, since they need no login: a rate for each client address (with
// a burst, so a device's start-up reports pass) and a size for the whole store.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

struct AppendLimitSettings {
  double lines_per_second = 200;              // for each client address; 0 for no limit
  double burst = 1000;                        // lines an idle address may send at once
  std::int64_t max_store_bytes = 10ll << 30;  // 0 for no limit
};

class AppendLimits {
 public:
  using Clock = std::chrono::steady_clock;
  explicit AppendLimits(AppendLimitSettings settings) : settings_(settings) {}

  // Takes one line of `client`'s allowance; false when it has none left.
  bool Take(const std::string& client, Clock::time_point now = Clock::now());

  // What the store holds, as last measured; false when it is full, else counts a line's
  // `bytes` until the next measure.
  void SetStoredBytes(std::int64_t bytes) { stored_bytes_ = bytes; }
  bool TakeStoreBytes(std::int64_t bytes);

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;
  };
  void Prune(Clock::time_point now);

  const AppendLimitSettings settings_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Bucket> buckets_;
  std::size_t since_prune_ = 0;
  std::atomic<std::int64_t> stored_bytes_{0};
};

}  // namespace server
