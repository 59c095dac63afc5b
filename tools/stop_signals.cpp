/*
 * Turns SIGINT and SIGTERM into a flag that frame loops poll, and paces those loops against a
 * steady clock.
 */
#include "tools/stop_signals.h"

#include <csignal>
#include <thread>

#include "tools/tool_args.h"

namespace tools {

namespace {

volatile std::sig_atomic_t g_asked = 0;

void OnSignal(int) {
  g_asked = 1;
}

}  // namespace

StopSignals::StopSignals() {
  g_asked = 0;
  previous_int_ = std::signal(SIGINT, OnSignal);
  previous_term_ = std::signal(SIGTERM, OnSignal);
}

void StopSignals::Restore() {
  if (restored_) return;
  restored_ = true;
  std::signal(SIGINT, previous_int_);
  std::signal(SIGTERM, previous_term_);
}

bool StopSignals::Asked() {
  return g_asked != 0;
}

void PaceFrame(std::chrono::steady_clock::time_point start, long n) {
  using WallClock = std::chrono::steady_clock;
  // Deadlines count from the start, so one late frame does not delay the rest: frame 60 is due at
  // 1 s, and a deadline already past returns at once.
  std::this_thread::sleep_until(
      start + std::chrono::duration_cast<WallClock::duration>(
                  std::chrono::duration<double>(static_cast<double>(n) * kFrameSeconds)));
}

}  // namespace tools
