// Long runs of random taps, drags, presses, touches and keys on every screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "faults_rig.h"

namespace {

using namespace faults_rig;

// Leaves an emission, then opens top-menu entry k; returns the time after it. On an
// emission the first tap asks to stop and the second says YES; elsewhere the first may
// start one, the second then asks to stop and the third says YES.
double ReachEntry(std::ostringstream& s, double t, int k, double scale = 1) {
  Tap(s, t, kStop[0], kStop[1], scale);
  Tap(s, t + 1, kStop[0], kStop[1], scale);
  Tap(s, t + 3, kYes[0], kYes[1], scale);
  Tap(s, t + 4, kMenuButton[0], kMenuButton[1], scale);
  Tap(s, t + 5, kEntryX[k], kMenuY, scale);
  return t + 6;
}

// Random taps, drags, presses, touches and keys, with a visit to a top-menu entry (leaving
// any emission first) between bursts. Escape quits outside an emission, and so does the
// bottom bar's right-hand button: neither is pressed, so the run must reach its last frame.
// It ends with a probe that any working state answers: back to the library, the first
// tone chosen with the arrow keys, started (the last tone the log shows is then 8 Hz).
std::string MonkeyScript(unsigned seed, double seconds, int first_entry, double scale,
                         bool play_first_run) {
  std::mt19937 random(seed);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  auto point = [&](double* x, double* y) {
    do {
      *x = uniform(0, 540);
      *y = uniform(0, 960);
    } while (*x > 455 && *y > 875);  // the quit button
    *x *= scale;
    *y *= scale;
  };
  std::ostringstream s;
  s.precision(6);
  double t = 0.3;
  if (!play_first_run) s << "at " << t << " touches 5 0.2\n";
  int entry = first_entry;
  const double probe = seconds - 12;
  while (t < probe - 12) {
    t = ReachEntry(s, t + 1, entry, scale);
    entry = (entry + 1 + static_cast<int>(random() % 3)) % 6;
    if (random() % 2) Tap(s, t, kCentre[0], kCentre[1], scale);
    const double burst_end = std::min(t + uniform(5, 25), probe - 3);
    while (t < burst_end) {
      t += uniform(0.05, 0.8);
      double x1, y1, x2, y2;
      point(&x1, &y1);
      switch (random() % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
          s << "at " << t << " tap " << x1 << " " << y1 << "\n";
          break;
        case 4:
        case 5:
        case 6:
          point(&x2, &y2);
          s << "at " << t << " drag " << x1 << " " << y1 << " " << x2 << " " << y2 << " "
            << uniform(0.05, 0.6) << "\n";
          break;
        case 7:
          s << "at " << t << " press " << x1 << " " << y1 << " " << uniform(0.2, 2) << "\n";
          break;
        case 8:
          s << "at " << t << " touches " << 1 + random() % 5 << " " << uniform(0.1, 1) << "\n";
          break;
        default: {
          static const char* const keys[] = {"left", "right", "space", "backspace", "return"};
          if (random() % 4 == 0)
            s << "at " << t << " type 1234.5 abc\n";
          else
            s << "at " << t << " key " << keys[random() % 5] << "\n";
          break;
        }
      }
    }
  }
  s << "at " << probe << " touches 5 0.2\n";  // through the first run, should it be back
  // A stop dialog still open (battery-saving mode may have come on over it) has its YES
  // under the stop button: NO closes it first.
  Tap(s, probe + 0.5, kNo[0], kNo[1], scale);
  t = ReachEntry(s, probe + 1, 0, scale);
  for (int i = 0; i < 20; ++i) s << "at " << t + 0.1 * i << " key right\n";
  Tap(s, t + 2.5, kCentre[0], kCentre[1], scale);
  return s.str();
}

// Thirty minutes of app time in all, in ten runs of three minutes that start on different
// screens; the first starts on a fresh folder, so the first-run screens get their share.
class MonkeyTest : public ::testing::TestWithParam<int> {};

TEST_P(MonkeyTest, RandomTapsAndSwipesNeitherCrashNorStick) {
  const int k = GetParam();
  constexpr double kSeconds = 180;
  constexpr double kStep = 0.05;
  ScratchDir dir("faults-monkey");
  const std::string data = dir / "data";
  const bool first_run = k == 0;
  if (!first_run) PassFirstRun(data);
  // Half size: the same layout for a quarter of the pixels to draw.
  const std::string script =
      MonkeyScript(1000 + static_cast<unsigned>(k), kSeconds, k % 6, 0.5, first_run);
  const long frames = static_cast<long>(kSeconds / kStep);
  const AppRun run =
      RunApp(data, script,
             {"--size", "270x480", "--fixed-dt", "0.05", "--frames", std::to_string(frames),
              "--set", kNoServer, "--screenshot", dir / "last.png"});
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err.substr(0, 4000);
  FrameFigures f;
  ASSERT_TRUE(ReadFrameFigures(run.result.err, &f)) << run.result.err.substr(0, 4000);
  EXPECT_EQ(f.frames, frames) << "the run ended early";
  for (const std::string& e : Lines(run.result.err, "error: "))
    ADD_FAILURE() << "unexpected error line: " << e;
  const auto tones = Lines(run.result.err, "debug: New Mono Freqffency ");
  ASSERT_FALSE(tones.empty());
  EXPECT_EQ(tones.back(), "8Hz") << "the probe at the end found the app stuck";
  EXPECT_TRUE(fs::exists(dir / "last.png"));
}

INSTANTIATE_TEST_SUITE_P(ThreeMinutesEach, MonkeyTest, ::testing::Range(0, 10));

}  // namespace
