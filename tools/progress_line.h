// One line of progress on standard error, rewritten in place, only when standard error is
// a terminal: the percentage, the time elapsed and the time estimated to remain.
#pragma once

#include <chrono>
#include <string>

namespace tools {

class ProgressLine {
 public:
  explicit ProgressLine(std::string what);
  ~ProgressLine();  // ends the line
  // `done` of `total` (same unit); redraws at most a few times a second.
  void Update(double done, double total);

 private:
  std::string what_;
  bool terminal_;
  bool shown_ = false, complete_shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

std::string ClockText(double seconds);  // "1:05:09", "4:07"

}  // namespace tools
