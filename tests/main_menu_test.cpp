/*
 * Drives the stop button, its confirmation dialog and the suggestion slider of app::BaseScript
 * with fake services and a recording GUI. StopBar brings the script to a running emission; its
 * Frame and Click helpers advance the fake clock by a sixtieth of a second and draw one GUI frame,
 * so how far the dialog has slid depends on the number of frames run. The tests then look at the
 * script's public fields, the pictures and texts the GUI recorded, and the requests and titles the
 * fakes collected. The desktop stop is tested through Update, and most slider tests call
 * Suggestions_Slider directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/base_script.h"
#include "fake_services.h"
#include "platform/null/null_backends.h"
#include "platform/null/recording_gui.h"

namespace {

using platform::RecordingGui;
using platform::Rect;
using testing_support::FakeServices;
using testing_support::Named;
using testing_support::Reports;

// The control bar of an emission just started from the library, drawn by the real
// GUI logic; only MainMenu_List runs in each event.
struct StopBar {
  explicit StopBar(int w = 540, int h = 960) : f(w, h), gui(w, h), c(services) {
    // Three library entries, so that the ToneID of 1 chosen below has a neighbour on each side.
    // Entry 1 is "T1" at 100 + 1 = 101, with "about 1" and "cover 1", the values later tests look
    // for.
    for (int k = 0; k < 3; ++k) {
      c.FreqfrencyDB.push_back(100 + k);
      c.Title.push_back("T" + std::to_string(k));
      c.Description.push_back("about " + std::to_string(k));
      c.CoverImageDB.push_back(Named("cover " + std::to_string(k)));
    }
    for (int k = 0; k < 38; ++k) c.menu_items.push_back(Named("menu " + std::to_string(k)));
    for (int k = 0; k < 30; ++k) c.guilib.push_back(Named("guilib " + std::to_string(k)));
    f.settings.SetInt("emitter_ok", 1);
    c.Awake();
    c.Start();
    c.ToneID = 1;
    c.PlayEmission();
    // Requests made while starting up are dropped, so a test that finds the list empty knows
    // nothing was sent since the emission began.
    f.http.urls.clear();
  }

  float W() const { return static_cast<float>(f.screen.Width()); }
  float H() const { return static_cast<float>(f.screen.Height()); }
  float Mit() const { return 0.08f * H(); }
  // A square centred on the bottom edge; the screen width is halved as an integer before the
  // conversion to float. At 540 x 960 the side is 76.8, so it starts at x = 270 - 38.4 = 231.6 and
  // y = 883.2.
  Rect Stop() const {
    return {static_cast<float>(f.screen.Width() / 2) - 0.5f * Mit(), H() - Mit(), Mit(), Mit()};
  }
  // Left half of the dialog's bottom row. It moves with stop_confirm_y, so it has to be computed
  // at the moment of the click, not kept from an earlier frame.
  Rect Yes() const { return {0, c.stop_confirm_y + 0.85f * H(), 0.5f * W(), 0.15f * H()}; }
  Rect No() const { return {0.5f * W(), c.stop_confirm_y + 0.85f * H(), 0.5f * W(), 0.15f * H()}; }

  void Frame(std::vector<platform::GuiInput> events = {}) {
    f.clock.Advance(1 / 60.);
    gui.Frame([&] { c.MainMenu_List(); }, events);
  }
  // Presses and releases within one frame at the middle of the rectangle. A dialog still sliding
  // reaches below the screen, so the point is held one pixel inside: with stop_confirm_y at 100,
  // Yes starts at 916 and its middle would be 988, but the click lands at 959.
  void Click(const Rect& r) {
    const float x = r.x + r.width / 2, y = r.y + std::min(r.height / 2, H() - r.y - 1);
    Frame({RecordingGui::Press(x, y), RecordingGui::Release(x, y)});
  }
  void Seconds(float s) {
    for (int k = 0; k < static_cast<int>(s * 60); ++k) Frame();
  }
  bool DialogDrawn() const { return gui.FindPicture("guilib 5") != nullptr; }

  // The order of these members matters: they are initialised as declared, services takes f and the
  // address of gui, and c is built from services.
  FakeServices f;
  RecordingGui gui;
  platform::Services services = f.With({.gui = &gui});
  app::BaseScript c;
};

TEST(StopConfirmation, FirstPressInBatterySavingOnlyLeavesIt) {
  StopBar s;
  s.c.Battery_Saving = true;
  s.Frame();
  // In battery saving the bar shows picture 9 and not picture 6, which is how the test tells the
  // two drawings apart.
  EXPECT_NE(s.gui.FindPicture("menu 9"), nullptr);
  EXPECT_EQ(s.gui.FindPicture("menu 6"), nullptr);

  s.Click(s.Stop());
  EXPECT_FALSE(s.c.Battery_Saving);
  EXPECT_FALSE(s.c.stop_confirm);
  s.Frame();
  EXPECT_NE(s.gui.FindPicture("menu 6"), nullptr);

  s.Click(s.Stop());
  EXPECT_TRUE(s.c.stop_confirm);
  EXPECT_TRUE(s.f.http.urls.empty());
}

TEST(StopConfirmation, DialogIsDrawnOnlyBelowAThresholdOfTheWidth) {
  // On a portrait screen 0.309 W lies above the resting offset 0.31 H, so the dialog
  // vanishes before it has slid all the way down.
  StopBar s;
  s.Frame();
  EXPECT_FALSE(s.DialogDrawn());
  s.Click(s.Stop());
  bool seen_between = false;  // hidden though not yet at its resting offset
  // Ten seconds of frames: the first 300 let the dialog slide in, then No is clicked and the rest
  // let it slide out. Each pass draws exactly one frame, the click included, so the check below
  // sees each offset on the way.
  for (int n = 0; n < 600; ++n) {
    if (n == 300)
      s.Click(s.No());
    else
      s.Frame();
    const float y = s.c.stop_confirm_y;
    EXPECT_EQ(s.DialogDrawn(), y < 0.309f * s.W()) << "at " << y;
    // With these sizes the dialog is hidden from 166.86 on and rests at 297.6. The one pixel taken
    // off keeps a dialog already at rest from passing as one still on its way.
    if (!s.DialogDrawn() && y < 0.31f * s.H() - 1) seen_between = true;
  }
  EXPECT_FALSE(s.c.stop_confirm);
  EXPECT_NEAR(s.c.stop_confirm_y, 0.31f * s.H(), 2);
  EXPECT_TRUE(seen_between);
}

TEST(StopConfirmation, YesEndsTheEmissionFromEitherScreen) {
  for (int screen : {2, 5}) {
    StopBar s;
    s.c.GUIMENUID = screen;
    s.c.SUBGUIMENUID = screen == 5 ? 1 : 0;
    s.c.hours = "01";
    s.c.minutes = "02";
    s.c.seconds = "05";
    s.Click(s.Stop());
    s.Seconds(4);
    ASSERT_TRUE(s.DialogDrawn()) << screen;
    s.Click(s.Yes());
    EXPECT_EQ(s.c.GUIMENUID, 1) << screen;
    EXPECT_EQ(s.c.SUBGUIMENUID, 0) << screen;
    EXPECT_TRUE(s.c.VolumeFadeOut) << screen;
    EXPECT_FALSE(s.c.Battery_Saving) << screen;
    EXPECT_TRUE(s.c.stop_confirm) << screen;  // cleared by the next start
    EXPECT_EQ(Reports(s.f), std::vector<std::string>{"   01:02:05"}) << screen;
  }
}

// A media key or the sound menu's stop is the dialog's YES, in battery-saving mode too
// (where the stop button would only leave that mode); the host hears of each start, stop
// and change of name once.
TEST(DesktopStop, EndsTheEmissionAsYesDoesAndTheHostHearsOfIt) {
  for (int screen : {2, 5})
    for (bool saving : {false, true}) {
      StopBar s;
      s.c.GUIMENUID = screen;
      s.c.SUBGUIMENUID = screen == 5 ? 1 : 0;
      s.c.Battery_Saving = saving;
      s.c.SelectedSeqID = 0;
      s.c.solefiggo9 = {396, 417};
      s.f.clock.Advance(3725);  // 1:02:05 into the emission
      // The state does not change between the two calls, so the single entry expected below shows
      // that a start is reported once and not at each Update.
      s.c.Update();
      s.c.Update();
      // On screen 5 the title uses the entry of solefiggo9 picked by SelectedSeqID, here 396; on
      // screen 2 it uses library entry 1.
      const std::string title = screen == 5 ? "Solfeggio 9 Sequenze 396 Hz" : "T1 101 Hz";
      using Told = std::vector<std::pair<bool, std::string>>;
      EXPECT_EQ(s.f.control.emissions, (Told{{true, title}})) << screen << saving;
      EXPECT_TRUE(s.f.http.urls.empty());

      s.f.control.desktop_stops = 1;
      s.c.Update();
      EXPECT_EQ(s.c.GUIMENUID, 1) << screen << saving;
      EXPECT_EQ(s.c.SUBGUIMENUID, 0);
      EXPECT_TRUE(s.c.VolumeFadeOut);
      EXPECT_FALSE(s.c.Battery_Saving);
      EXPECT_EQ(Reports(s.f), std::vector<std::string>{"   01:02:05"});
      EXPECT_EQ(s.f.control.emissions, (Told{{true, title}, {false, title}}));

      // Off the emission screens there is nothing to stop.
      s.f.control.desktop_stops = 1;
      s.c.Update();
      EXPECT_EQ(Reports(s.f).size(), 1u);
      EXPECT_EQ(s.f.control.emissions.size(), 2u);
    }
}

TEST(StopConfirmation, QuestionAndNoDoNotEndTheEmission) {
  StopBar s;
  s.Click(s.Stop());
  s.Seconds(4);
  const float top = s.c.stop_confirm_y + 0.75f * s.H();
  // A band from 0.75 to 0.85 of the height below the dialog's offset, ending where the row of Yes
  // and No begins.
  s.Click({0, top, s.W(), 0.1f * s.H()});  // the question
  EXPECT_TRUE(s.c.stop_confirm);
  s.Click(s.No());
  EXPECT_FALSE(s.c.stop_confirm);
  EXPECT_EQ(s.c.GUIMENUID, 2);
  EXPECT_FALSE(s.c.VolumeFadeOut);
  EXPECT_TRUE(s.f.http.urls.empty());
}

TEST(MainMenuList, ActsOnlyOnTheEmissionScreens) {
  for (int screen : {2, 5, 1, 3}) {
    StopBar s;
    s.c.GUIMENUID = screen;
    s.Frame();  // Layout and Repaint
    const bool acts = screen == 2 || screen == 5;
    // The two events of the frame run the function twice and each run adds one to ss_timer, hence
    // 2 on the emission screens and 0 on the others.
    EXPECT_EQ(s.c.ss_timer, acts ? 2 : 0) << screen;
    EXPECT_EQ(s.gui.FindPicture("menu 6") != nullptr, acts) << screen;
  }
}

TEST(SuggestionsSlider, StepsTowardTheStatusPageEvery1501Calls) {
  struct Case {
    int from;
    std::vector<int> then;  // ss_id after each further 1501 calls
  };
  // Starting pages on both sides of -4, where the slider rests: from 0 and 1 it steps down, from
  // -6 it steps up, and the repeated -4 shows that it stays there.
  const Case cases[] = {
      {0, {-1, -2, -3, -4, -4}},
      {-6, {-5, -4, -4}},
      {1, {0, -1}},
  };
  for (const Case& k : cases) {
    StopBar s;
    s.c.ss_id = k.from;
    s.c.ss_timer = 0;
    int previous = k.from;
    for (int expected : k.then) {
      for (int n = 0; n < 1500; ++n) s.c.Suggestions_Slider();
      EXPECT_EQ(s.c.ss_id, previous) << k.from;  // the 1500th call is not yet a step
      s.c.Suggestions_Slider();
      EXPECT_EQ(s.c.ss_id, expected) << k.from;
      previous = expected;
    }
    if (k.then.back() == -4) {
      EXPECT_EQ(s.c.ss_timer, 1501) << k.from;  // capped
    }
  }
}

TEST(SuggestionsSlider, StripFollowsTheTargetPageAndPlacesTheStatusPage) {
  StopBar s;
  s.c.ss_id = -4;
  s.f.clock.Advance(0.25);
  s.c.Suggestions_Slider();
  // A quarter of a second covers a quarter of the way from the starting offset 540 to the target
  // -4 * 540 = -2160, which gives 540 - 2700 * 0.25 = -135. The status page lies four widths
  // further on, at -135 + 2160 = 2025.
  const float expected = 540 + (-4 * 540 - 540) * 0.25f;
  EXPECT_FLOAT_EQ(s.c.ss_slide, expected);
  EXPECT_FLOAT_EQ(s.c.dx, expected + 4 * 540);
}

TEST(SuggestionsSlider, PagesDrawnByModeAndSubScreen) {
  struct Case {
    bool battery_saving;
    int sub;
    bool strip, entry_pages;
  };
  const Case cases[] = {
      {false, 0, true, true},
      {false, 2, true, false},
      {false, 1, true, false},
      {true, 0, false, false},
  };
  for (const Case& k : cases) {
    StopBar s;
    s.c.Battery_Saving = k.battery_saving;
    s.c.SUBGUIMENUID = k.sub;
    // Sets the target and the matching offset together, so the call has nothing left to slide.
    // Page 5 is ss_id -5 at offset -2700, which puts dx at -2700 + 2160 = -540.
    auto page = [&](int p) {  // page p at rest in view
      s.c.ss_id = -p;
      s.c.ss_slide = -p * 540.0f;
      s.gui.Frame([&] { s.c.Suggestions_Slider(); });
      EXPECT_FLOAT_EQ(s.c.dx, s.c.ss_slide + 4 * 540) << k.sub;  // in every mode
    };
    page(0);
    EXPECT_EQ(s.gui.FindPicture("guilib 4") != nullptr, k.strip) << k.sub;
    page(5);
    EXPECT_EQ(s.gui.FindPicture("cover 1") != nullptr, k.entry_pages) << k.sub;
    if (k.entry_pages) {
      EXPECT_NEAR(s.gui.FindPicture("cover 1")->rect.y, 0.6f * 960, 0.01);
    }
    page(6);
    EXPECT_EQ(s.gui.FindText("about 1") != nullptr, k.entry_pages) << k.sub;
  }
}

}  // namespace
