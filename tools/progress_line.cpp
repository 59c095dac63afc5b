/*
 * Rewrites a status line on standard error, estimating the time left as if the work went on at its
 * average speed since construction; Update drops calls that come too soon after a redraw.
 */
#include "tools/progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tools {

std::string ClockText(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

// last_ starts one second in the past so that the first Update already clears the 250 ms limit.
ProgressLine::ProgressLine(std::string what)
    : what_(std::move(what)),
      terminal_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      last_(start_ - std::chrono::seconds(1)) {}

ProgressLine::~ProgressLine() {
  if (shown_) std::fputc('\n', stderr);
}

void ProgressLine::Update(double done, double total) {
  if (!terminal_) return;
  const auto now = std::chrono::steady_clock::now();
  const bool complete = done >= total;
  // A call that newly reaches the total passes the time limit, so completion shows even right
  // after a redraw.
  if (now - last_ < std::chrono::milliseconds(250) && !(complete && !complete_shown_)) return;
  complete_shown_ = complete;
  last_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double part = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 1.0;
  // With 30 s elapsed and a part of 0.25 this is 120 - 30 = 90 s, shown as "1:30"; a part near
  // zero would blow the quotient up.
  const std::string left = part > 0.001 ? ClockText(elapsed / part - elapsed) : "?";
  // \r and a cleared line end: the line is rewritten where it stands.
  std::fprintf(stderr, "\r%s: %3.0f %%, %s elapsed, %s left\033[K", what_.c_str(), 100 * part,
               ClockText(elapsed).c_str(), left.c_str());
  std::fflush(stderr);
  shown_ = true;
}

}  // namespace tools
