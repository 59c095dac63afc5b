// What the tools' frame loops share: Ctrl+C and SIGTERM asking the loop to stop while it
// runs, and frames paced to the wall clock at kFrameSeconds.
#pragma once

#include <chrono>

namespace tools {

// One at a time: SIGINT and SIGTERM set Asked() until Restore or the end of the scope.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals() { Restore(); }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  void Restore();  // the handlers from before; idempotent
  static bool Asked();

 private:
  using Handler = void (*)(int);
  Handler previous_int_ = nullptr, previous_term_ = nullptr;
  bool restored_ = false;
};

// Sleeps until frame `n` (from 1) after `start` is due.
void PaceFrame(std::chrono::steady_clock::time_point start, long n);

}  // namespace tools
