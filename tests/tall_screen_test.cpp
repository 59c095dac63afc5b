// A 20:9 phone-shaped window on its first run, as a person sees it: the library's text
// at a size the height can carry, and the information screen and programme cards with
// every letter of their pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content_server_process.h"
#include "png_pixels.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

using testing_support::LoadPngPixels;
using testing_support::PngPixels;
using testing_support::RunProcess;
using testing_support::ScratchDir;

bool White(const PngPixels& img, int x, int y) {
  const std::uint8_t* p = img.At(x, y);
  return p[0] > 200 && p[1] > 200 && p[2] > 200;
}

// Starts of the runs of rows of [y0, y1) that hold white pixels between x0 and x1.
std::vector<int> TextLineTops(const PngPixels& img, int x0, int x1, int y0, int y1) {
  std::vector<int> tops;
  bool last = false;
  for (int y = y0; y < y1; ++y) {
    bool any = false;
    for (int x = x0; x < x1 && !any; ++x) any = White(img, x, y);
    if (any && !last) tops.push_back(y);
    last = any;
  }
  return tops;
}

// Leftmost and rightmost white pixel in the rows [y0, y1); -1 when there is none.
std::pair<int, int> WhiteSpan(const PngPixels& img, int y0, int y1) {
  int left = -1, right = -1;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < img.width; ++x)
      if (White(img, x, y)) {
        if (left < 0 || x < left) left = x;
        right = std::max(right, x);
      }
  return {left, right};
}

TEST(TallScreen, FirstRunAt1080x2400KeepsTextReadableAndWhole) {
  constexpr int W = 1080, H = 2400;
  ScratchDir d("tall");
  // Past the first run, the library, then the information screen and the programmes from
  // the top menu (its button first, as the menu has hidden itself by then).
  d.Write("in.txt",
          "at 0.3 touches 5 0.2\nat 5.5 tap 88 88\nat 6.5 tap 982 240\n"
          "at 9 tap 266 240\n");
  const auto run =
      RunProcess({VELTRANO_BIN,      "--headless",
                  "--size",          "1080x2400",
                  "--fixed-dt",      "0.0333333",
                  "--frames",        "345",
                  "--data-dir",      d / "data",
                  "--input",         d / "in.txt",
                  "--set",           "ContentServerBase=http://127.0.0.1:1/android/veltrano/",
                  "--log-level",     "warning",
                  "--screenshot-at", "5:" + d / "library.png",
                  "--screenshot-at", "8.5:" + d / "information.png",
                  "--screenshot-at", "11:" + d / "sequences.png"});
  ASSERT_EQ(run.exit_code, 0) << run.err;

  // The library's description: lines at least W / 32 apart.
  const PngPixels library = LoadPngPixels(d / "library.png", 3);
  ASSERT_EQ(library.width, W);
  const int top = static_cast<int>(0.174 * H + 0.432 * W);
  const std::vector<int> lines =
      TextLineTops(library, W / 20, W - W / 20, top, H - static_cast<int>(0.12 * H));
  ASSERT_GE(lines.size(), 2u);
  const double pitch =
      static_cast<double>(lines.back() - lines.front()) / static_cast<double>(lines.size() - 1);
  EXPECT_GE(pitch, W / 32.0);

  // No letter of the information picture touches the screen's edges.
  const PngPixels info = LoadPngPixels(d / "information.png", 3);
  ASSERT_EQ(info.width, W);
  const auto [info_left, info_right] = WhiteSpan(info, H / 5, 9 * H / 10);
  ASSERT_GE(info_left, 0);
  EXPECT_GE(info_left, W / 50);
  EXPECT_LE(info_right, W - W / 50);

  // The middle card's title starts inside the card, not at its cut edge.
  const PngPixels seq = LoadPngPixels(d / "sequences.png", 3);
  ASSERT_EQ(seq.width, W);
  const auto [card_left, card_right] = WhiteSpan(seq, H / 4, 2 * H / 5);
  ASSERT_GE(card_left, 0);
  EXPECT_GE(card_left, static_cast<int>(0.01 * W + 0.03 * 0.98 * W));
  (void)card_right;
}

}  // namespace
