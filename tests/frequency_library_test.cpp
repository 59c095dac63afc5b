/*
 * Drives the frequency library screen and its bottom bar by clicking pixel positions in a 540 by
 * 960 recording GUI, then reads back controller state, pictures, texts and usage reports. A
 * Library fills the database, runs Awake and Start and hides the top menu; Show puts a card at
 * rest, and Click or Frame advances the clock and runs OnGUI. The rectangles at the top repeat the
 * screen's layout, so a change of layout has to be made here too. The last test bypasses OnGUI and
 * calls BottomBar directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base_script.h"
#include "fake_services.h"
#include "platform/null/null_backends.h"
#include "platform/null/recording_gui.h"

namespace {

using platform::GuiDraw;
using platform::RecordingGui;
using platform::Rect;
using testing_support::FakeServices;
using testing_support::Named;
using testing_support::Reports;

// kMit is the side of a square bar cell, 76.8 pixels, which puts the top of the bar at y = 883.2.
constexpr float kW = 540, kH = 960, kMit = 0.08f * kH;
const Rect kQuit{kW - kMit, kH - kMit, kMit, kMit};
const Rect kWeb{0, kH - kMit, kMit, kMit};
const Rect kStart{270 - 0.5f * kMit, kH - kMit, kMit, kMit};
// Previous is the second cell from the right and next the second from the left, matching a strip
// whose later entries lie further left.
const Rect kPrevious{kW - 2 * kMit, kH - kMit, kMit, kMit};
const Rect kNext{kMit, kH - kMit, kMit, kMit};
const Rect kLarger{0.85f * kW, 0.134f * kH, 0.1f * kW, 0.1f * kW};
const Rect kSmaller{0.75f * kW, 0.134f * kH, 0.1f * kW, 0.1f * kW};

// Notes how many usage reports had left when the application was told to quit.
class QuitRecorder : public testing_support::RecordingControl {
 public:
  QuitRecorder(platform::ManualClock& clock, const testing_support::RecordingHttp& http)
      : RecordingControl(clock), http_(http) {}
  void Quit() override {
    RecordingControl::Quit();
    // Counted inside the call, so a report sent only after Quit would be missing from the number.
    requests_at_quit = http_.urls.size();
  }
  std::size_t requests_at_quit = 0;

 private:
  const testing_support::RecordingHttp& http_;
};

// The library on a started controller, drawn by the real GUI logic on 540 x 960. The
// frame update is left out unless asked for, so nothing clamps what the screen does.
struct Library {
  explicit Library(int entries = 5) : c(services) {
    for (int k = 0; k < entries; ++k) {
      // Frequency, title, description and cover all carry the index, so a text such as "T2 - 102
      // Hz" tells which entry was drawn.
      c.FreqfrencyDB.push_back(100 + k);
      c.Title.push_back("T" + std::to_string(k));
      c.Description.push_back("D" + std::to_string(k));
      c.CoverImageDB.push_back(Named("cover " + std::to_string(k)));
    }
    for (int k = 0; k < 38; ++k) c.menu_items.push_back(Named("menu " + std::to_string(k)));
    for (int k = 0; k < 30; ++k) c.guilib.push_back(Named("guilib " + std::to_string(k)));
    c.MakerWebPage = "https://maker.example";
    // The quit test also relies on this key: it must be gone once the debug reset has run.
    f.settings.SetInt("emitter_ok", 1);
    c.Awake();
    c.Start();
    c.MenuShow = false;  // and slid out of the way
    c.MenuSlideDown = -0.25f * kH;
    // Forgets the requests made during start-up, so requests_at_quit counts only what the test
    // itself causes.
    f.http.urls.clear();
  }

  // The strip at rest on the shown card.
  void Show(int tone) {
    c.ToneID = tone;
    // Target and smoothed position are set together; with only one of them changed the strip would
    // still be gliding. Card 2 rests at 1080.
    c.xpos = c.xpos_lerp = static_cast<float>(tone) * kW;
  }
  void Frame(std::vector<platform::GuiInput> events = {}) {
    f.clock.Advance(1 / 60.);
    gui.Frame([&] { c.OnGUI(); }, events);
  }
  void Click(const Rect& r) {
    const float x = r.x + r.width / 2, y = r.y + r.height / 2;
    Frame({RecordingGui::Press(x, y), RecordingGui::Release(x, y)});
  }
  void Seconds(float s) {
    // Runs whole frames of 1/60 second, so 5 seconds are 300 calls of Frame.
    for (int k = 0; k < static_cast<int>(s * 60); ++k) Frame();
  }
  std::vector<const GuiDraw*> PicturesNamed(const std::string& name) const {
    std::vector<const GuiDraw*> out;
    for (const GuiDraw& d : gui.Draws())
      if (d.kind == GuiDraw::Kind::Picture && d.picture->Name() == name) out.push_back(&d);
    return out;
  }

  // The order of these members matters: control refers to f, services points to control and gui,
  // and the controller is built from services and destroyed first.
  FakeServices f{540, 960};
  QuitRecorder control{f.clock, f.http};
  RecordingGui gui{kW, kH};
  platform::Services services = f.With({.app = &control, .gui = &gui});
  app::BaseScript c;
};

TEST(FrequencyLibrary, ArrowsExistOnlyWhereThereIsAnEntryToStepTo) {
  struct Case {
    int tone;
    bool previous, next;
  };
  for (const Case& k : {Case{0, false, true}, Case{4, true, false}, Case{2, true, true}}) {
    for (bool use_next : {false, true}) {
      // Each click gets a fresh library, so a step taken in one case cannot shift the next.
      Library lib;
      lib.Show(k.tone);
      lib.Click(use_next ? kNext : kPrevious);
      const bool exists = use_next ? k.next : k.previous;
      const int expected = exists ? k.tone + (use_next ? 1 : -1) : k.tone;
      EXPECT_EQ(lib.c.ToneID, expected) << k.tone << (use_next ? " next" : " previous");
    }
  }
}

TEST(FrequencyLibrary, ArrowAtAnEndSlidesBelowTheBottomEdgeAndBack) {
  Library lib;
  lib.Show(0);
  lib.Seconds(5);
  ASSERT_EQ(lib.PicturesNamed("menu 10").size(), 1u);
  EXPECT_NEAR(lib.PicturesNamed("menu 10")[0]->rect.y, kH, 1);  // pushed out of view
  EXPECT_NEAR(lib.PicturesNamed("menu 11")[0]->rect.y, kH - kMit, 1);
  // next_1lerp_t is how far the previous arrow is pushed down: 883.2 + 76.8 = 960, just past the
  // bottom edge. next_2lerp_t does the same for the next arrow, which stays put at the first
  // entry.
  EXPECT_FLOAT_EQ(lib.c.next_1lerp_t, kMit);
  EXPECT_FLOAT_EQ(lib.c.next_2lerp_t, 0);

  lib.Click(kNext);
  lib.Seconds(5);
  EXPECT_NEAR(lib.PicturesNamed("menu 10")[0]->rect.y, kH - kMit, 1);
  EXPECT_FLOAT_EQ(lib.c.next_1lerp_t, 0);
}

TEST(FrequencyLibrary, StripDrawsTheShownCardAndItsNeighboursAndSlidesToTheNewOne) {
  // Far from its target the strip would show card 0, but only 1 to 3 are drawn.
  Library lib;
  lib.Show(2);
  // 270 is half way between the resting places of cards 0 and 1, so a strip drawn by position
  // alone would include card 0.
  lib.c.xpos = lib.c.xpos_lerp = 0.5f * kW;
  lib.Frame();
  EXPECT_EQ(lib.gui.FindPicture("cover 0"), nullptr);
  ASSERT_NE(lib.gui.FindPicture("cover 1"), nullptr);

  Library rest;
  rest.Show(2);
  rest.Frame();
  ASSERT_NE(rest.gui.FindPicture("cover 2"), nullptr);
  // The cover is inset by 5% of the width, so on a resting card it starts at x = 27.
  EXPECT_NEAR(rest.gui.FindPicture("cover 2")->rect.x, 0.05f * kW, 0.01);
  EXPECT_NE(rest.gui.FindText("T2 - 102 Hz"), nullptr);
  EXPECT_NE(rest.gui.FindText("D2"), nullptr);

  struct Case {
    Rect arrow;
    int card;
    float starts_at;  // x of the card's frame as it begins to slide in
  };
  // From card 2, the earlier card enters from the right edge and the later one from the left. The
  // tolerance of 54 pixels allows for the distance already covered in the first frames.
  for (const Case& k : {Case{kPrevious, 1, kW}, Case{kNext, 3, -kW}}) {
    Library l;
    l.Show(2);
    l.Click(k.arrow);
    l.Frame();
    const std::string cover = "cover " + std::to_string(k.card);
    ASSERT_NE(l.gui.FindPicture(cover), nullptr) << k.card;
    EXPECT_NEAR(l.gui.FindPicture(cover)->rect.x, k.starts_at + 0.05f * kW, 0.1f * kW) << k.card;
    l.Seconds(6);
    EXPECT_NEAR(l.gui.FindPicture(cover)->rect.x, 0.05f * kW, 1) << k.card;
  }
}

TEST(FrequencyLibrary, FiveDotsAreASeventhOfTheWidthAndTheLeftmostIsTheLastEntry) {
  Library lib;
  lib.Show(4);
  lib.Frame();
  std::vector<const GuiDraw*> dots;
  for (const GuiDraw& d : lib.gui.Draws())
    if (d.kind == GuiDraw::Kind::Picture &&
        (d.picture->Name() == "menu 7" || d.picture->Name() == "menu 8"))
      dots.push_back(&d);
  ASSERT_EQ(dots.size(), 5u);
  // Integer division gives 77, not 77.14. The first dot starts one dot width in, so the five lie
  // at x = 77, 154, 231, 308 and 385.
  const float d = 540 / 7;  // whole pixels
  for (int j = 0; j < 5; ++j) {
    EXPECT_FLOAT_EQ(dots[j]->rect.x, (j + 1) * d) << j;
    EXPECT_FLOAT_EQ(dots[j]->rect.y, kH - kMit - d) << j;
    EXPECT_FLOAT_EQ(dots[j]->rect.width, d) << j;
    // Dot j stands for entry 4 - j, so with entry 4 shown the highlighted picture is at j = 0.
    EXPECT_EQ(dots[j]->picture->Name(), j == 0 ? "menu 8" : "menu 7") << j;
  }
}

TEST(FrequencyLibrary, TextSizeButtonsStopAtTheirLimits) {
  struct Case {
    int start;
    bool larger;  // which button is clicked
    int after;
    bool larger_shown_after, smaller_shown_after;
  };
  // A click moves the value by 3, and a button vanishes once its limit is reached: 119 still
  // offers the larger button but 122 does not, and 11 still offers the smaller one but 8 does not.
  const Case cases[] = {
      {119, true, 122, false, true},
      {116, true, 119, true, true},
      {11, false, 8, true, false},
      {14, false, 11, true, true},
  };
  for (const Case& k : cases) {
    Library lib;
    lib.Show(4);
    lib.c.TextSizeMultipiler = k.start;
    lib.Click(k.larger ? kLarger : kSmaller);
    EXPECT_EQ(lib.c.TextSizeMultipiler, k.after) << k.start;
    EXPECT_EQ(lib.f.settings.GetInt("TextSizeMultipiler"), k.after) << k.start;
    // Whole-number division of the screen height: 960 / 122 = 7 and 960 / 8 = 120, so testSize
    // falls as the multiplier rises.
    EXPECT_EQ(lib.c.testSize, 960 / k.after) << k.start;
    lib.Frame();
    EXPECT_EQ(lib.gui.FindPicture("menu 24") != nullptr, k.larger_shown_after) << k.start;
    EXPECT_EQ(lib.gui.FindPicture("menu 25") != nullptr, k.smaller_shown_after) << k.start;
  }

  // Steps of 3 down from the 28 of a fresh library land exactly on 10. The button is already gone
  // there, so the click must not lead to 7.
  Library ten;
  ten.Show(4);
  ten.c.TextSizeMultipiler = 10;
  ten.Click(kSmaller);
  EXPECT_EQ(ten.c.TextSizeMultipiler, 10);
  EXPECT_EQ(ten.gui.FindPicture("menu 25"), nullptr);
}

TEST(FrequencyLibrary, OpenTopMenuHidesTheTextSizeButtonsButNotTheBar) {
  Library lib;
  lib.Show(2);
  lib.c.MenuShow = true;
  lib.c.menuTimer = 1e6f;
  // The click lands at y = 175, still inside kLarger's 128.64 to 182.64, so a button left active
  // would raise 28 to 31.
  lib.Click({kLarger.x, 170, kLarger.width, 10});  // below the open menu's entries
  EXPECT_EQ(lib.c.TextSizeMultipiler, 28);
  EXPECT_EQ(lib.gui.FindPicture("menu 24"), nullptr);
  EXPECT_EQ(lib.gui.FindPicture("menu 25"), nullptr);
  lib.Click(kNext);
  EXPECT_EQ(lib.c.ToneID, 3);
  lib.Click(kStart);
  EXPECT_EQ(lib.c.GUIMENUID, 2);
  EXPECT_EQ(Reports(lib.f), std::vector<std::string>{"3 - 103 Hz"});
}

TEST(FrequencyLibrary, HeadingDropsTrailingWhiteSpaceOfTheTitle) {
  Library lib(1);
  // The title ends in a space, a tab, a UTF-8 no-break space and another space. Trimming only
  // ASCII blanks would stop at the two-byte character.
  lib.c.Title[0] = "Heart \t\xC2\xA0 ";
  lib.c.FreqfrencyDB[0] = 528;
  lib.Show(0);
  lib.Frame();
  EXPECT_NE(lib.gui.FindText("Heart - 528 Hz"), nullptr);
}

TEST(FrequencyLibrary, QuitReportsBeforeQuittingAndRunsTheDebugReset) {
  Library lib;
  // Set after start-up, so it is the quit click that wipes the store in this test.
  lib.c.ResetKeystashOnStart = true;
  lib.Click(kQuit);
  EXPECT_EQ(lib.control.quits, 1);
  EXPECT_EQ(Reports(lib.f), std::vector<std::string>{"  App Closed"});
  // One request had already left when Quit was called, which proves that the report goes first.
  EXPECT_EQ(lib.control.requests_at_quit, 1u);
  EXPECT_FALSE(lib.f.settings.HasKey("emitter_ok"));  // the debug reset wiped the store
}

TEST(FrequencyLibrary, WebPageOpensTheMakersAddress) {
  Library lib;
  lib.Click(kWeb);
  EXPECT_EQ(lib.f.system.opened, std::vector<std::string>{"https://maker.example/vtr"});
  EXPECT_EQ(lib.control.quits, 0);
}

TEST(FrequencyLibrary, StartEmitsTheShownEntry) {
  Library lib;
  lib.Show(1);
  lib.Click(kStart);
  EXPECT_EQ(lib.c.GUIMENUID, 2);
  EXPECT_EQ(Reports(lib.f), std::vector<std::string>{"1 - 101 Hz"});
}

// The bar as the other home sub-screens draw it.
TEST(BottomBar, CellsFollowTheOptionsOfEachSubScreen) {
  struct Case {
    bool start, arrows;
  };
  for (const Case& k : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    Library lib;
    int index = 1;
    app::BottomBarClicks clicks;  // what acted in any event of the last frame
    auto draw = [&] {
      const app::BottomBarClicks now = lib.c.BottomBar(k.start, k.arrows ? &index : nullptr, 3);
      // The drawing code runs for several events per click and only one of them acts, so the
      // results are gathered with OR; plain assignment would let a later event erase the click.
      clicks.start |= now.start;
      clicks.previous |= now.previous;
      clicks.next |= now.next;
    };
    auto click = [&](const Rect& r) {
      clicks = {};
      lib.gui.Click(r.x + 1, r.y + 1, draw);
    };
    lib.gui.Frame(draw);
    EXPECT_NE(lib.gui.FindPicture("menu 0"), nullptr);
    EXPECT_NE(lib.gui.FindPicture("menu 2"), nullptr);
    EXPECT_NE(lib.gui.FindPicture("menu 5"), nullptr);
    EXPECT_EQ(lib.gui.FindPicture("menu 3") != nullptr, k.start);
    EXPECT_EQ(lib.gui.FindPicture("menu 10") != nullptr, k.arrows);
    EXPECT_EQ(lib.gui.FindPicture("menu 11") != nullptr, k.arrows);

    click(kStart);
    EXPECT_EQ(clicks.start, k.start);
    click(kNext);
    EXPECT_EQ(clicks.next, k.arrows);
    EXPECT_EQ(index, k.arrows ? 2 : 1);
    // With three entries index 2 is the last, so the arrow neither reports a click nor moves the
    // index.
    click(kNext);  // already the last of three
    EXPECT_FALSE(clicks.next);
    EXPECT_EQ(index, k.arrows ? 2 : 1);
    click(kPrevious);
    EXPECT_EQ(clicks.previous, k.arrows);
    EXPECT_EQ(index, 1);
  }
}

}  // namespace
