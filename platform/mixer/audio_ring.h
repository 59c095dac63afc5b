// A single-producer single-consumer ring of float samples: the audio thread writes what
// it rendered, the main thread reads it. Neither side locks, allocates or waits.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class AudioRing {
 public:
  explicit AudioRing(std::size_t capacity) : data_(std::max<std::size_t>(capacity, 1)) {}

  // Copies as much of `data` as fits; the rest is counted as dropped.
  // [audio thread]
  std::size_t Write(const float* data, std::size_t count) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    const std::size_t n = std::min(count, data_.size() - (head - tail));
    for (std::size_t k = 0; k < n; ++k) data_[(head + k) % data_.size()] = data[k];
    head_.store(head + n, std::memory_order_release);
    if (n < count) dropped_.fetch_add(count - n, std::memory_order_relaxed);
    return n;
  }

  // Moves up to `max` samples into `out`; returns how many.
  std::size_t Read(float* out, std::size_t max) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t head = head_.load(std::memory_order_acquire);
    const std::size_t n = std::min(max, head - tail);
    for (std::size_t k = 0; k < n; ++k) out[k] = data_[(tail + k) % data_.size()];
    tail_.store(tail + n, std::memory_order_release);
    return n;
  }

  std::size_t Capacity() const { return data_.size(); }
  std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  std::vector<float> data_;
  std::atomic<std::size_t> head_{0}, tail_{0};  // running counts; their difference is the fill
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace platform
