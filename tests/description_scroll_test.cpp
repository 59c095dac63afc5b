// The descriptions of the first-run setup and the library, as a person sees them in the
// real program: at the text size chosen with A+/A- (never fitted smaller), inside their
// card's frame, and scrolling by drag and wheel to their last line when they are longer
// than their rect; a drag down the text turns no card, a sideways one still does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "content_server_process.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "png_pixels.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

using testing_support::LoadPngPixels;
using testing_support::PngPixels;
using testing_support::RunProcess;
using testing_support::ScratchDir;

enum class Screen { Setup, Library };

struct Box {
  int x0, y0, x1, y1;  // [x0, x1) × [y0, y1)
};

// The description's rect as the screens place it (the library's may end higher, above
// the position dots), and the column of its scroll bar.
struct Layout {
  Box text;
  int bar_x, bar;  // the bar's middle column and its width

  Layout(Screen screen, int w, int h) {
    const float sw = static_cast<float>(w), sh = static_cast<float>(h);
    const float shift = screen == Screen::Library ? 0.034f * sh : 0;
    const float top = shift + 0.14f * sh + 0.432f * sw;
    const float frame_bottom = shift + 0.054f * sh + 0.93f * 0.75f * sh;
    text = {static_cast<int>(0.05f * sw) + 4, static_cast<int>(top) + 4,
            static_cast<int>(0.95f * sw) - 4, static_cast<int>(frame_bottom) - 4};
    bar = static_cast<int>(std::max(3.f, std::round(0.012f * 0.9f * sw)));
    bar_x = static_cast<int>(0.95f * sw - 4 - static_cast<float>(bar) -
                             std::round(0.03f * 0.9f * sw) + static_cast<float>(bar) / 2);
  }
};

bool Bright(const PngPixels& img, int x, int y, int above = 200) {
  const std::uint8_t* p = img.At(x, y);
  return p[0] > above && p[1] > above && p[2] > above;
}

// Rows of `b` that hold white (text) pixels left of the bar.
std::vector<bool> TextRows(const PngPixels& img, const Box& b, int bar_x) {
  std::vector<bool> rows;
  for (int y = b.y0; y < b.y1; ++y) {
    bool any = false;
    for (int x = b.x0; x < bar_x - 4 && !any; ++x) any = Bright(img, x, y);
    rows.push_back(any);
  }
  return rows;
}

// The distance between the tops of neighbouring lines, as the median over the box (a
// merged or split line now and then does not move it).
double LinePitch(const std::vector<bool>& rows) {
  std::vector<int> tops;
  for (std::size_t y = 0; y < rows.size(); ++y)
    if (rows[y] && (y == 0 || !rows[y - 1])) tops.push_back(static_cast<int>(y));
  std::vector<int> gaps;
  for (std::size_t k = 1 + (tops.size() > 0 && tops[0] == 0); k < tops.size(); ++k)
    gaps.push_back(tops[k] - tops[k - 1]);
  if (gaps.empty()) return 0;
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  return gaps[gaps.size() / 2];
}

// Where the scroll bar's thumb lies: the first and last row of the longest run of rows
// bright across the bar's width, at least two widths long; -1 when there is none (text
// that crosses the column is never that solid).
std::pair<int, int> Thumb(const PngPixels& img, const Layout& l) {
  std::pair<int, int> best{-1, -1};
  int start = -1;
  for (int y = l.text.y0; y <= l.text.y1; ++y) {
    bool solid = y < l.text.y1;
    for (int x = l.bar_x - l.bar / 2 + 1; solid && x < l.bar_x + l.bar / 2; ++x)
      solid = Bright(img, x, y, 170);
    if (solid && start < 0) start = y;
    if (!solid && start >= 0) {
      if (y - start >= 2 * l.bar && y - start > best.second - best.first + 1) best = {start, y - 1};
      start = -1;
    }
  }
  return best;
}

bool SamePixels(const PngPixels& a, const PngPixels& b, const Box& box) {
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x)
      if (!std::equal(a.At(x, y), a.At(x, y) + 3, b.At(x, y))) return false;
  return true;
}

struct Shots {
  PngPixels before, dragged, scrolled, again;
};

// One run at text size `m`: a screenshot at rest, after a slanted drag up the text (library), after
// a long turn of the wheel over it, and after more of it.
Shots RunScreen(Screen screen, int w, int h, int m, std::string* err) {
  ScratchDir d("description-scroll");
  std::filesystem::create_directories(d.path / "data");
  {
    auto store = platform::OpenSqliteSettingsStore(d / "data/settings.db");
    store->SetInt("TextSizeMultipiler", m);
    if (screen == Screen::Library) store->SetInt("emitter_ok", 1);
  }
  const Layout l(screen, w, h);
  const int cx = (l.text.x0 + l.text.x1) / 2;
  const int low = l.text.y0 + 3 * (l.text.y1 - l.text.y0) / 4;
  const int high = l.text.y0 + (l.text.y1 - l.text.y0) / 4;
  auto at = [](double t) { return std::to_string(t); };
  // The library's strip has slid to its card by 6 s; the setup follows a continue tap.
  const double t0 = screen == Screen::Library ? 6 : 2;
  auto point = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
  std::string input;
  if (screen == Screen::Setup) {
    // Continue, then a tap that leaves the pointer over the text for the wheel.
    input = "at 1.2 tap " + point(w / 2, h * 91 / 100) + "\n";
    input += "at " + at(t0 + 0.1) + " tap " + point(cx, low) + "\n";
  } else {
    // Up the text and across by four fifths as much, fast: across alone it would be a swipe
    // (over 15 pixels a frame).
    const int across = 4 * (low - high) / 10;
    input = "at " + at(t0 + 0.1) + " drag " + point(cx + across, low) + " " +
            point(cx - across, high) + " 0.15\n";
  }
  input += "at " + at(t0 + 1.1) + " wheel 400\nat " + at(t0 + 2.1) + " wheel 50\n";
  d.Write("in.txt", input);
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const auto run =
      RunProcess({VELTRANO_BIN,      "--headless",
                  "--size",          size,
                  "--fixed-dt",      "0.0333333",
                  "--frames",        std::to_string(static_cast<int>((t0 + 3) * 30)),
                  "--data-dir",      d / "data",
                  "--input",         d / "in.txt",
                  "--set",           "ContentServerBase=http://127.0.0.1:1/android/veltrano/",
                  "--log-level",     "warning",
                  "--screenshot-at", at(t0) + ":" + d / "before.png",
                  "--screenshot-at", at(t0 + 0.9) + ":" + d / "dragged.png",
                  "--screenshot-at", at(t0 + 1.9) + ":" + d / "scrolled.png",
                  "--screenshot-at", at(t0 + 2.9) + ":" + d / "again.png"});
  *err = "exit " + std::to_string(run.exit_code) + ": " + run.err;
  return {LoadPngPixels(d / "before.png", 3), LoadPngPixels(d / "dragged.png", 3),
          LoadPngPixels(d / "scrolled.png", 3), LoadPngPixels(d / "again.png", 3)};
}

struct Case {
  Screen screen;
  int w, h;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << (c.screen == Screen::Setup ? "setup " : "library ") << c.w << "x" << c.h;
}

std::string Name(const testing::TestParamInfo<Case>& info) {
  return std::string(info.param.screen == Screen::Setup ? "Setup" : "Library") +
         std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
}

class DescriptionScroll : public testing::TestWithParam<Case> {};

// At 28, 52 and 122 the lines lie a line of the chosen font apart (its size is W / (H / N)
// pixels), more apart the larger the size; a text longer than its rect ends inside it and
// scrolls there to its last line and stops, the bar's thumb going from top to bottom.
TEST_P(DescriptionScroll, DrawnAtTheChosenSizeAndScrollsToItsLastLine) {
  const Case c = GetParam();
  const Layout l(c.screen, c.w, c.h);
  const Box text = l.text;
  double last_pitch = 0;
  for (const int m : {28, 52, 122}) {
    SCOPED_TRACE("text size " + std::to_string(m));
    std::string err;
    const Shots s = RunScreen(c.screen, c.w, c.h, m, &err);
    ASSERT_EQ(s.before.width, c.w) << err;
    ASSERT_EQ(s.again.width, c.w) << err;

    const int font = c.w / (c.h / m);
    const std::vector<bool> at_rest = TextRows(s.before, text, l.bar_x);
    const double pitch = LinePitch(at_rest);
    if (pitch > 0) {
      // DejaVu Sans lines are 1.164 of the font size apart, whole pixels.
      EXPECT_GE(pitch, std::floor(1.1 * font)) << err;
      EXPECT_LE(pitch, std::ceil(1.25 * font)) << err;
      EXPECT_GT(pitch, last_pitch);
      last_pitch = pitch;
    } else {
      // A description of one line (small text on a large screen): its letters' height.
      const auto from = std::find(at_rest.begin(), at_rest.end(), true);
      const auto to = std::find(from, at_rest.end(), false);
      EXPECT_GE(to - from, 3 * font / 4) << err;
      EXPECT_LE(to - from, 5 * font / 4) << err;
    }

    // Nothing of it below the frame's straight edge, at rest or scrolled.
    const Box below{text.x0, text.y1 + 4, text.x1, text.y1 + 8};
    for (const PngPixels* img : {&s.before, &s.scrolled}) {
      const std::vector<bool> rows = TextRows(*img, below, l.bar_x);
      EXPECT_EQ(std::count(rows.begin(), rows.end(), true), 0);
    }

    const auto [top0, bottom0] = Thumb(s.before, l);
    const bool scrolls = top0 >= 0;
    // Large text on the smaller screens is longer than its rect.
    if (m == 122 && c.w <= 540) {
      EXPECT_TRUE(scrolls);
    }
    const Box cover{c.w / 10, static_cast<int>(0.15 * c.h), 6 * c.w / 10,
                    static_cast<int>(0.15 * c.h) + 20};
    if (!scrolls) {
      if (c.screen == Screen::Setup) {
        EXPECT_TRUE(SamePixels(s.before, s.again, text)) << "text that fits stays put";
      } else {
        // Nothing to scroll: the slanted drag was a swipe like anywhere else.
        EXPECT_FALSE(SamePixels(s.before, s.again, cover)) << "the card turned";
      }
      continue;
    }
    EXPECT_LE(top0 - text.y0, 2) << "the thumb starts at the top";
    if (c.screen == Screen::Library) {
      EXPECT_FALSE(SamePixels(s.before, s.dragged, text)) << "the drag scrolled it";
      // The cover above the text is the same card's: the drag turned nothing.
      EXPECT_TRUE(SamePixels(s.before, s.dragged, cover)) << "the card stayed";
    }
    EXPECT_FALSE(SamePixels(s.before, s.scrolled, text)) << "the wheel scrolled it";
    EXPECT_TRUE(SamePixels(s.scrolled, s.again, text)) << "and it stops at the last line";
    const auto [top1, bottom1] = Thumb(s.scrolled, l);
    EXPECT_GT(top1, top0);
    EXPECT_GE(bottom1, text.y1 - 8) << "the thumb ends at the bottom";
    // The last line sits at the foot of the rect.
    const std::vector<bool> rows = TextRows(s.scrolled, text, l.bar_x);
    const auto last = std::find(rows.rbegin(), rows.rend(), true);
    ASSERT_NE(last, rows.rend());
    EXPECT_LE(last - rows.rbegin(), static_cast<long>(pitch) + font / 2) << err;
  }
}

// The library turns its card on a sideways drag over the text, as over the cover, while
// that text scrolls.
TEST(DescriptionSwipe, ASidewaysDragOverTheTextStillTurnsTheCard) {
  constexpr int W = 480, H = 800;
  ScratchDir d("description-swipe");
  std::filesystem::create_directories(d.path / "data");
  {
    auto store = platform::OpenSqliteSettingsStore(d / "data/settings.db");
    store->SetInt("TextSizeMultipiler", 122);
    store->SetInt("emitter_ok", 1);
  }
  const Layout l(Screen::Library, W, H);
  const int y = (l.text.y0 + l.text.y1) / 2;
  // Leftwards, 40 pixels a frame: on the text, then on the cover; 3 s for each slide.
  d.Write("in.txt", "at 6.1 drag 400 " + std::to_string(y) + " 80 " + std::to_string(y) +
                        " 0.25\nat 9.1 drag 400 200 80 200 0.25\n");
  const auto run =
      RunProcess({VELTRANO_BIN,      "--headless",
                  "--size",          "480x800",
                  "--fixed-dt",      "0.0333333",
                  "--frames",        "366",
                  "--data-dir",      d / "data",
                  "--input",         d / "in.txt",
                  "--set",           "ContentServerBase=http://127.0.0.1:1/android/veltrano/",
                  "--log-level",     "warning",
                  "--screenshot-at", "6:" + d / "a.png",
                  "--screenshot-at", "9:" + d / "b.png",
                  "--screenshot-at", "12:" + d / "c.png"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const PngPixels a = LoadPngPixels(d / "a.png", 3), b = LoadPngPixels(d / "b.png", 3),
                  c = LoadPngPixels(d / "c.png", 3);
  ASSERT_EQ(c.width, W);
  ASSERT_GE(Thumb(a, l).first, 0) << "the text scrolls";
  const Box cover{W / 10, 150, 6 * W / 10, 170};
  EXPECT_FALSE(SamePixels(a, b, cover)) << "turned by the drag over the text";
  EXPECT_FALSE(SamePixels(b, c, cover)) << "turned by the drag over the cover";
  EXPECT_FALSE(SamePixels(a, c, cover));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DescriptionScroll,
    testing::Values(Case{Screen::Setup, 375, 667}, Case{Screen::Setup, 480, 800},
                    Case{Screen::Setup, 540, 960}, Case{Screen::Setup, 1080, 2400},
                    Case{Screen::Library, 375, 667}, Case{Screen::Library, 480, 800},
                    Case{Screen::Library, 540, 960}, Case{Screen::Library, 1080, 2400}),
    Name);

}  // namespace
