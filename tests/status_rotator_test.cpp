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
using testing_support::FakeServices;
using testing_support::Named;
using testing_support::Pictures;

constexpr float kW = 540, kH = 960;

// The field display of an emission just started, drawn by the real GUI logic; only
// GUIRotator runs in each event unless a test draws more.
struct Rotator {
  // Lists, pictures and the setting are filled in before Awake, Start and PlayEmission run, in
  // that order. The picture counts bound the indexes the tests expect: 21 battery pictures cover 0
  // to 100 % in steps of 5.
  Rotator() : c(services) {
    c.FreqfrencyDB = {528};
    c.Title = {"Heart"};
    c.Description = {"d"};
    c.CoverImageDB.emplace_back();
    c.guilib2 = Pictures("ring", 5);
    c.battIndicator = Pictures("batt", 21);
    c.Timer_GUI_DB = Pictures("field", 50);
    f.settings.SetInt("emitter_ok", 1);
    c.Awake();
    c.Start();
    c.PlayEmission();
    c.dx = 0;  // the status page in view
  }
  // The clock moves first, so the events of this frame see 1/60 s of new time. GUIRotator runs
  // once per GUI event, hence more than once in a frame.
  void Frame(std::vector<platform::GuiInput> events = {}) {
    f.clock.Advance(1 / 60.);
    gui.Frame([&] { c.GUIRotator(); }, events);
  }
  const GuiDraw* Text(const std::string& text) const { return gui.FindText(text); }

  // Declaration order matters here: services takes the address of gui and is built from f, and c
  // is built from services. Members are destroyed in reverse, so c goes first.
  FakeServices f{540, 960};
  RecordingGui gui{kW, kH};
  platform::Services services = f.With({.gui = &gui});
  app::BaseScript c;
};

TEST(BatteryPanel, PictureIndexAndTextFollowTheLevel) {
  struct Case {
    float level;
    int picture;
    const char* text;
  };
  // The index is a fifth of the level, cut to a whole number and held within 0 to 20: 37 / 5 = 7.4
  // gives 7, and 130 gives 20. The text is rounded but not held in range, so 4.9 reads 5% with
  // picture 0, and 130 reads 130%.
  const Case cases[] = {
      {100, 20, "100%"}, {4.9f, 0, "5%"},   {37, 7, "37%"}, {40, 8, "40%"},
      {0, 0, "0%"},      {130, 20, "130%"}, {-3, 0, "-3%"},
  };
  for (const Case& k : cases) {
    Rotator r;
    r.c.Android_Battery_Level = k.level;
    r.gui.Frame([&] { r.c.Battery_GUI(10, 20, 100); });
    EXPECT_EQ(r.c.battguilevel, k.picture) << k.level;
    EXPECT_EQ(r.c.batter_mainGuiText, k.text) << k.level;
    const GuiDraw* picture = r.gui.FindPicture("batt " + std::to_string(k.picture));
    ASSERT_NE(picture, nullptr) << k.level;
    EXPECT_FLOAT_EQ(picture->rect.x, 10);
    EXPECT_FLOAT_EQ(picture->rect.width, 100);
    EXPECT_NE(r.Text(k.text), nullptr) << k.level;
  }
}

TEST(TimerPanel, GrowingFieldThenTheElapsedTimeAlone) {
  struct Case {
    float minute, done, picture;
    int pictures;
    const char* text;
    const char* drawn;  // nullptr: no picture
  };
  // The percentage line disappears once done reaches 100. A picture index beyond the list falls
  // back to the first picture while the field is growing, but draws nothing once it is full.
  const Case cases[] = {
      {0, 0, 0, 50, "00:00:07\n0%", "field 0"},
      {24, 96, 47, 50, "00:24:00\n96%", "field 47"},
      {25, 100, 49, 50, "00:25:00", "field 49"},
      {21, 84, 40, 40, "00:21:00\n84%", "field 0"},  // no such picture: the first
      {25, 100, 40, 40, "00:25:00", nullptr},        // no such picture: none
      {30, 100, 0, 50, "00:30:00", nullptr},         // index 0 is not drawn once full
  };
  for (const Case& k : cases) {
    Rotator r;
    r.c.Timer_GUI_DB = Pictures("field", k.pictures);
    // A request of 0 must come back as 25 after Timer_GUI, the default length in minutes.
    r.c.FieldTimeRequest = 0;
    r.c.minute_gui = k.minute;
    r.c.doneprecent = k.done;
    r.c.guiprecentage = k.picture;
    r.c.hours = "00";
    r.c.minutes = k.minute == 0 ? "00" : std::to_string(static_cast<int>(k.minute));
    r.c.seconds = k.minute == 0 ? "07" : "00";
    r.gui.Frame([&] { r.c.Timer_GUI(0, 0, 100); });
    EXPECT_EQ(r.c.FieldTimeRequest, 25) << k.minute;
    EXPECT_EQ(r.c.timerDisplayMainText, k.text) << k.minute;
    // Counting the pictures catches a second draw as well as a missing one. Where none is
    // expected, the name is compared with an empty string, so a stray picture also fails by name.
    int pictures = 0;
    for (const GuiDraw& d : r.gui.Draws())
      if (d.kind == GuiDraw::Kind::Picture) {
        ++pictures;
        EXPECT_EQ(d.picture->Name(), k.drawn ? k.drawn : "") << k.minute;
      }
    EXPECT_EQ(pictures, k.drawn ? 1 : 0) << k.minute;
  }
}

// The percentage is the short form of the float the timer computes: minute 15 of 25 is
// 60.000004 in single precision and reads 60.
TEST(TimerPanel, TheTimersOwnPercentagesReadAsWholeOrShortNumbers) {
  // The percentage follows whole minutes, not seconds: 190.1 s is 3 full minutes of 25, which
  // reads 12%, although 190.1 / 1500 would be nearly 12.7%.
  const std::pair<float, const char*> cases[] = {
      {15 * 60 + 0.2f, "00:15:00\n60%"},
      {7 * 60 + 2.2f, "00:07:02\n28%"},
      {3 * 60 + 10.1f, "00:03:10\n12%"},
  };
  for (const auto& [seconds, text] : cases) {
    Rotator r;
    r.c.FieldTimeRequest = 25;
    r.c.base_timer_started = r.f.clock.Time();
    r.f.clock.Advance(seconds);
    r.c.Timer_Calculations();
    r.gui.Frame([&] { r.c.Timer_GUI(0, 0, 100); });
    EXPECT_EQ(r.c.timerDisplayMainText, text) << seconds;
  }
}

TEST(StatusPanels, BatterySavingBuildsTheTextsButDrawsNothing) {
  Rotator r;
  r.c.Battery_Saving = true;
  r.c.Android_Battery_Level = 64;
  r.c.minute_gui = 3;
  r.c.doneprecent = 12;
  r.c.hours = "00";
  r.c.minutes = "03";
  r.c.seconds = "10";
  r.c.main_info_gui = "status";
  // Frame does not run the timer's own calculation, so the time fields set by hand above reach the
  // text unchanged.
  r.Frame();
  EXPECT_EQ(r.c.batter_mainGuiText, "64%");
  EXPECT_EQ(r.c.timerDisplayMainText, "00:03:10\n12%");
  for (const GuiDraw& d : r.gui.Draws()) EXPECT_NE(d.kind, GuiDraw::Kind::Picture);
  EXPECT_NE(r.Text("status"), nullptr);  // the status button stays
  EXPECT_EQ(r.Text("64%"), nullptr);
}

TEST(StatusPanels, PlacedFromTheStatusPageAndLiftedByTheDialog) {
  struct Case {
    int screen;
    bool android;
    float dialog_y;
    const char* picture;  // the panel checked
    float x, y, side;     // before dx and the lift
  };
  // With the dialog at 0 the panels rise by 0.06 of the height, 57.6 px: on screen 2 the top goes
  // from 595.2 to 537.6. At 0.3 of the height they stay put.
  const Case cases[] = {
      {2, true, 0.3f * kH, "batt 20", 0.12f * kW, 0.62f * kH, 0.33f * kW},
      {2, true, 0, "batt 20", 0.12f * kW, 0.62f * kH - 0.06f * kH, 0.33f * kW},
      {2, true, 0, "field 0", 0.55f * kW, 0.62f * kH - 0.06f * kH, 0.33f * kW},
      {5, true, 0.3f * kH, "batt 20", 0.35f * kW, 0.6f * kH, 0.3f * kW},
      {5, true, 0, "batt 20", 0.35f * kW, 0.6f * kH - 0.06f * kH, 0.3f * kW},
  };
  for (const Case& k : cases) {
    Rotator r;
    r.c.GUIMENUID = k.screen;
    r.c.AndroidMode = k.android;
    r.c.stop_confirm_y = k.dialog_y;
    // A non-zero dx shows that the panels move with the page: the battery on screen 2 lands at 30
    // + 64.8 = 94.8.
    r.c.dx = 30;
    r.Frame();  // the lift follows the dialog one event late
    r.Frame();
    const GuiDraw* d = r.gui.FindPicture(k.picture);
    ASSERT_NE(d, nullptr) << k.screen << " " << k.picture;
    EXPECT_NEAR(d->rect.x, 30 + k.x, 0.01) << k.screen << " " << k.picture;
    EXPECT_NEAR(d->rect.y, k.y, 0.01) << k.screen << " " << k.picture;
    EXPECT_NEAR(d->rect.width, k.side, 0.01) << k.screen << " " << k.picture;
  }

  Rotator sequence;  // only the battery panel on the run screen, and only in Android mode
  sequence.c.GUIMENUID = 5;
  sequence.Frame();
  EXPECT_EQ(sequence.gui.FindPicture("field 0"), nullptr);
  sequence.c.AndroidMode = false;
  sequence.Frame();
  EXPECT_EQ(sequence.gui.FindPicture("batt 20"), nullptr);
}

TEST(FieldDisplay, LayersTurnAboutTheCentreAtVolumeSpeed) {
  Rotator r;
  r.c.Volume = 0.5f;
  r.c.speed = 1;
  for (int k = 0; k < 3; ++k) r.Frame();
  // The step is elapsed time times speed times volume, about 0.0083 here. Six events bring r1 to
  // 0.05 and r3, three times as fast, to 0.15, so the second layer stands at 0.2.
  const float per_call = (1 / 60.f) * 1 * 0.5f;
  EXPECT_NEAR(r.c.r1, 6 * per_call, 1e-5);  // two events a frame
  EXPECT_NEAR(r.c.r3, 3 * r.c.r1, 1e-5);
  EXPECT_FLOAT_EQ(r.c.r2, r.c.r1);
  EXPECT_FLOAT_EQ(r.c.r4, r.c.r3);

  const GuiDraw* first = r.gui.FindPicture("ring 3");
  const GuiDraw* second = r.gui.FindPicture("ring 4");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The second layer stands at the sum of both angles.
  EXPECT_NEAR(first->angle, r.c.r1, 1e-4);
  EXPECT_NEAR(second->angle, r.c.r1 + r.c.r3, 1e-4);
  for (const GuiDraw* d : {first, second}) {
    EXPECT_NEAR(d->center_x, 270, 0.01);
    EXPECT_NEAR(d->center_y, 270, 0.01);
    EXPECT_FLOAT_EQ(d->clip.height, kW);  // inside the top square
  }
}

TEST(FieldDisplay, WhatFollowsTheFieldDisplayIsUpright) {
  Rotator r;
  // Both angles are non-zero, so a rotation left in force by GUIRotator would show up in the label
  // drawn after it in the same event.
  r.c.r1 = 30;
  r.c.r3 = 10;
  r.gui.Frame([&] {
    r.c.GUIRotator();
    r.gui.Label({0, 0, kW, 40}, "after");
  });
  ASSERT_NE(r.Text("after"), nullptr);
  EXPECT_EQ(r.Text("after")->angle, 0);
}

TEST(FieldDisplay, RingsSpreadFasterAtLowVolumeAndRestartUnlessFadingOut) {
  Rotator r;
  r.Frame();
  // Three equal rings at the start are spread a screen width apart.
  EXPECT_NEAR(r.c.wd2, r.c.wd + kW, 10);
  EXPECT_NEAR(r.c.wd3, r.c.wd + 2 * kW, 10);
  EXPECT_FLOAT_EQ(r.c.wfade, 5);  // the volume is 0 at the start
  r.c.Volume = 1;
  r.Frame();
  EXPECT_FLOAT_EQ(r.c.wfade, 0);

  for (bool fading : {false, true}) {
    Rotator g;
    g.c.VolumeFadeOut = fading;
    // One pixel short of 3.5 screen widths (1889 of 1890), so a single frame crosses the limit.
    // wd2 differs from wd, which keeps this apart from the start state of three equal rings.
    g.c.wd = 3.5f * kW - 1;
    g.c.wd2 = 10;
    g.c.wfade = 5;
    g.Frame();
    if (fading)
      EXPECT_GT(g.c.wd, 3.5f * kW) << fading;
    else
      EXPECT_LT(g.c.wd, 100) << fading;
  }
}

TEST(FieldDisplay, CentreSquareShrinksToTheWidthAndItsButtonTogglesBatterySaving) {
  Rotator r;
  EXPECT_FLOAT_EQ(r.c.w, 1.5f * kW);
  // These 1200 frames are 20 s of fake time, enough for the square to shrink from 810 to about
  // 540. Its left edge then lies near 0, as 270 - 0.5 * 540 = 0.
  for (int k = 0; k < 60 * 20; ++k) r.Frame();
  EXPECT_NEAR(r.c.w, kW, 1);
  EXPECT_NEAR(r.c.x, 270 - 0.5f * r.c.w, 0.01);
  EXPECT_FLOAT_EQ(r.c.y, r.c.x);
  EXPECT_FLOAT_EQ(r.c.center, 270);

  r.Frame({RecordingGui::Press(270, 270), RecordingGui::Release(270, 270)});
  EXPECT_TRUE(r.c.Battery_Saving);
  const float w = r.c.w;
  r.Frame();
  EXPECT_EQ(r.c.w, w);  // frozen while saving
  EXPECT_EQ(r.gui.FindPicture("ring 1"), nullptr);
  // The button has to keep working while saving hides the pictures, otherwise the display could
  // not be brought back.
  r.Frame({RecordingGui::Press(270, 270), RecordingGui::Release(270, 270)});
  EXPECT_FALSE(r.c.Battery_Saving);
}

}  // namespace

namespace {

// The sequence run draws its status text twice, in the field display's centre square and
// over the whole square: one text, at one size and in one place, from the first frame on,
// while the centre square still shrinks to the width.
TEST(FieldDisplay, TheSequenceRunsStatusTextIsOneText) {
  Rotator r;
  r.c.GUIMENUID = 5;
  r.c.SelectedSeqID = 0;
  for (int frame = 0; frame < 120; ++frame) {
    r.f.clock.Advance(1 / 60.);
    r.gui.Frame([&] { r.c.OnGUI(); });
    std::vector<const GuiDraw*> copies;
    for (const GuiDraw& d : r.gui.Draws())
      if (d.kind == GuiDraw::Kind::Text && d.text == "Emission Active") copies.push_back(&d);
    ASSERT_EQ(copies.size(), 2u) << frame;
    EXPECT_EQ(copies[0]->font_size, copies[1]->font_size) << frame;
    EXPECT_FLOAT_EQ(copies[0]->dest.x, copies[1]->dest.x) << frame;
    EXPECT_FLOAT_EQ(copies[0]->dest.y, copies[1]->dest.y) << frame;
  }
}

}  // namespace
