/*
 * Drives app::BaseScript frame by frame against fake services and checks what a frame does to its
 * public fields: swipes, keys, volume fade, touch velocity, picture animation, session clock and
 * battery saving. Frames builds a started controller with a small library, and its Step plays the
 * host loop of input, clock, Update and then the GUI passes. The tests write fields directly to
 * reach a state, run some frames and compare the fields afterwards. Time comes from a fake clock
 * that the tests move themselves, so intervals of minutes run at once and the expected numbers can
 * be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/base_script.h"
#include "fake_services.h"
#include "platform/null/null_backends.h"

namespace {

using platform::GuiEventType;
using platform::Key;
using platform::Touch;
using platform::TouchPhase;
using testing_support::FakeServices;
using testing_support::Reports;

// The name is what the tests compare; the 4 by 4 size plays no part in them.
platform::Picture Named(const std::string& name) {
  return std::make_shared<platform::NullTexture>(name, 4, 4);
}

// A null picture gets its own text, so a slot that was emptied can be told from one that still
// holds a picture.
std::string NameOf(const platform::Picture& p) {
  return p ? p->Name() : "(none)";
}

Touch Finger(TouchPhase phase, float dx = 0, float dy = 0) {
  Touch t;
  t.phase = phase;
  t.delta_x = dx;
  t.delta_y = dy;
  return t;
}

// A started controller with a five-entry library, stepped frame by frame as the host does.
struct Frames {
  explicit Frames(bool first_run = false) : c(f.services) {
    // The four lists are parallel and indexed by ToneID, so they must grow together; five entries
    // make 0 to 4 the valid range.
    for (int k = 0; k < 5; ++k) {
      c.FreqfrencyDB.push_back(100 + k);
      c.Title.push_back("T" + std::to_string(k));
      c.Description.push_back("D");
      c.CoverImageDB.emplace_back();
    }
    // Stored before Awake and Start so that the setting already exists when startup runs.
    if (!first_run) f.settings.SetInt("emitter_ok", 1);
    c.Awake();
    c.Start();
  }

  // The touch list is replaced in each call, so a call without touches means that no finger is on
  // the screen. Input and time must be set before Update, because Update is what acts on them.
  void Step(std::vector<Touch> touches = {}, std::optional<Key> key = {}, double dt = 1 / 60.) {
    f.input.BeginFrame();
    f.input.SetTouches(std::move(touches));
    if (key) f.input.SetKeyDown(*key);
    f.clock.Advance(dt);
    c.Update();
    // OnGUI runs twice per Step, once for each event, so anything that counts GUI events advances
    // faster than the frame count.
    for (GuiEventType e : {GuiEventType::Layout, GuiEventType::Repaint}) {
      f.gui.SetEvent(e);
      c.OnGUI();
    }
  }

  // One finger that lands, moves by dx in each of `moves` frames, and lifts.
  void Swipe(float dx, int moves = 3) {
    // The landing has a zero delta, so the reference point starts at zero and dx alone decides the
    // speed. The lift is an empty touch list, not a phase of its own. With the default of three
    // moves a swipe takes five frames.
    Step({Finger(TouchPhase::Began)});
    for (int k = 0; k < moves; ++k) Step({Finger(TouchPhase::Moved, dx)});
    Step();
  }

  // Must stay declared before c: members are built in this order, and c takes f.services in its
  // constructor. The reverse order at destruction also keeps the services alive until c is gone.
  FakeServices f;
  app::BaseScript c;
};

// The cases run on one controller, so ToneID carries over: 2, 3, 3, 4, 3, 3, 2. It stays within 0
// to 4, so a clamp cannot hide a missing step; keep that in mind when adding or reordering cases.
TEST(FrameSwipe, OneStepPerTouchOnTheLibrary) {
  struct Case {
    float dx;
    int step;
  };
  // 15 pixels give exactly the threshold, which is not enough.
  const Case cases[] = {{20, 1}, {15, 0}, {15.5f, 1}, {-20, -1}, {-15, 0}, {-40, -1}};
  Frames fr;
  auto& c = fr.c;
  c.ToneID = 2;
  fr.Step();  // no finger yet
  for (const Case& k : cases) {
    const int before = c.ToneID;
    // A step sets this flag, and it would otherwise still be set in a following case that expects
    // no step.
    c.VolumeFadeOut = false;
    fr.Swipe(k.dx);
    EXPECT_EQ(c.ToneID, before + k.step) << k.dx;
    EXPECT_EQ(c.VolumeFadeOut, k.step != 0) << k.dx;
  }
}

TEST(FrameSwipe, HeldFingerActsOnceAndEverySubScreenOfHomeCounts) {
  for (int sub : {0, 3, 5}) {
    Frames fr;
    auto& c = fr.c;
    c.SUBGUIMENUID = sub;
    c.ToneID = 0;
    fr.Step();
    fr.Step({Finger(TouchPhase::Began)});
    // Eight fast moves would carry ToneID to its limit of 4 if each one counted. function_released
    // goes false with the first step and blocks the others until the finger lifts.
    for (int k = 0; k < 8; ++k) fr.Step({Finger(TouchPhase::Moved, 30)});
    EXPECT_EQ(c.ToneID, 1) << sub;
    EXPECT_FALSE(c.function_released);
    fr.Step();  // lifting re-arms
    EXPECT_TRUE(c.function_released);
    fr.Swipe(30);
    EXPECT_EQ(c.ToneID, 2) << sub;
  }
}

TEST(FrameSwipe, SuggestionSliderStopsAtOneAndMinusSix) {
  Frames fr;
  auto& c = fr.c;
  c.GUIMENUID = 2;
  // Moves the inactivity deadline far beyond the test's few seconds, so that battery saving cannot
  // switch on while screen 2 is shown.
  c.GoToBatterSave_Tresholdtime = 1e6f;
  fr.Step();
  std::vector<int> seen;
  for (int k = 0; k < 3; ++k) {
    // A high value planted before each swipe makes the restart visible, also for swipes at a limit
    // where ss_id itself does not change.
    c.ss_timer = 500;
    fr.Swipe(25);
    seen.push_back(c.ss_id);
    EXPECT_LT(c.ss_timer, 20);  // restarted; the slider has counted the GUI events since
  }
  for (int k = 0; k < 9; ++k) {
    c.ss_timer = 500;
    fr.Swipe(-25);
    seen.push_back(c.ss_id);
    EXPECT_LT(c.ss_timer, 20);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 1, 0, -1, -2, -3, -4, -5, -6, -6, -6}));
  EXPECT_EQ(c.ToneID, 4);  // the library entry is not touched here
}

// Left raises ToneID and Right lowers it, within 0 to 4. Space is not a stepping key, so its two
// rows show that the clamp runs without an arrow press: 9 becomes 4 and -3 becomes 0.
TEST(FrameKeys, ArrowsStepToneIdAndClampIt) {
  struct Case {
    int start;
    Key key;
    int expected;
  };
  const Case cases[] = {
      {4, Key::Left, 4},  {0, Key::Right, 0},  {2, Key::Left, 3}, {2, Key::Right, 1},
      {9, Key::Space, 4}, {-3, Key::Space, 0},  // out of range from elsewhere: clamped
  };
  for (const Case& k : cases) {
    Frames fr;
    fr.c.ToneID = k.start;
    fr.Step({}, k.key);
    EXPECT_EQ(fr.c.ToneID, k.expected) << k.start;
  }
}

// On screen 2 Escape does not quit: it goes back to screen 1 and starts the fade-out, or, during
// battery saving, leaves the screen and the fade flag as they were. Battery saving on another
// screen does not hold back the quit, as the row for screen 0 shows.
TEST(FrameBackKey, QuitsEverywhereButTheEmissionScreen) {
  struct Case {
    int screen;
    bool battery_saving;
    int quits;
    int screen_after;
    bool fade_out;
  };
  const Case cases[] = {
      // On screen 5 the run screen takes the same key press back to screen 2.
      {1, false, 1, 1, false}, {5, false, 1, 2, false}, {-2, false, 1, -2, false},
      {0, true, 1, 0, false},  {2, false, 0, 1, true},  {2, true, 0, 2, false},
  };
  for (const Case& k : cases) {
    Frames fr(/*first_run=*/true);
    auto& c = fr.c;
    c.GUIMENUID = k.screen;
    c.Battery_Saving = k.battery_saving;
    c.GoToBatterSave_Tresholdtime = 1e6f;
    // Drops what startup recorded, so the comparison below covers the Escape frame alone.
    fr.f.http.urls.clear();
    fr.Step({}, Key::Escape);
    EXPECT_EQ(fr.f.control.quits, k.quits) << k.screen;
    EXPECT_EQ(c.GUIMENUID, k.screen_after) << k.screen;
    EXPECT_EQ(c.VolumeFadeOut, k.fade_out) << k.screen;
    const auto expected_reports =
        k.quits ? std::vector<std::string>{"  App Closed"} : std::vector<std::string>{};
    EXPECT_EQ(Reports(fr.f), expected_reports) << k.screen;
  }
}

TEST(FrameBackKey, QuitRunsTheDebugReset) {
  Frames fr;
  fr.c.ResetKeystashOnStart = true;
  // The flag above is set after Start has run, and the key is written again here, so its absence
  // at the end must come from the Escape frame.
  fr.f.settings.SetInt("emitter_ok", 1);
  fr.Step({}, Key::Escape);
  EXPECT_EQ(fr.f.control.quits, 1);
  EXPECT_FALSE(fr.f.settings.HasKey("emitter_ok"));
}

// Each frame adds (target - Volume) * 2 * dt, with target 1 for fading in and 0.000001 for fading
// out; boost 2 triples the fade-in step. At 1/60 s a fade-in from 0 gives 1/30, or 0.1 with boost
// 2. A one-second frame from 0.25 would reach 1.75 and is held at 1, while a volume already above
// the target is left alone.
TEST(FrameVolumeFade, ClosesTwoDtOfTheRemainingDistance) {
  struct Case {
    const char* what;
    int boost;
    bool fade_out;
    float start;
    double dt;
    float expected;
  };
  const Case cases[] = {
      {"fade in", 0, false, 0, 1 / 60., 2 / 60.f},
      {"fade in with boost 2", 2, false, 0, 1 / 60., 3 * 2 / 60.f},
      {"at the target", 0, false, 1, 1 / 60., 1},
      {"above the target", 0, false, 1.5f, 1 / 60., 1.5f},
      {"fade out", 0, true, 1, 1 / 60., 1 + (0.000001f - 1) * (2 / 60.f)},
      {"fade out below the floor", 0, true, 0, 1 / 60., 0.000001f * (2 / 60.f)},
      {"a long frame reaches the target", 0, false, 0.25f, 1, 1},
  };
  for (const Case& k : cases) {
    Frames fr;
    auto& c = fr.c;
    // The test keeps this pointer so that it can compare the volume given to the source with the
    // controller's own field.
    platform::AudioSource* main = fr.f.audio.CreateSource("Veltrano");
    c.mainAudio = main;
    c.boost = k.boost;
    c.VolumeFadeOut = k.fade_out;
    c.Volume = k.start;
    fr.Step({}, {}, k.dt);
    EXPECT_FLOAT_EQ(c.Volume, k.expected) << k.what;
    EXPECT_FLOAT_EQ(c.speed, 2 * k.expected) << k.what;
    EXPECT_FLOAT_EQ(main->Volume(), k.expected) << k.what;
  }
}

TEST(FrameVolumeFade, TwoThirdsInHalfASecondThenStopsAtTheTarget) {
  Frames fr;
  auto& c = fr.c;
  for (int k = 0; k < 30; ++k) fr.Step();
  // Each of the 30 frames leaves 29/30 of the distance to 1, so about 0.64 is reached after half a
  // second.
  EXPECT_NEAR(c.Volume, 1 - std::pow(1 - 1 / 30., 30), 1e-4);
  for (int k = 0; k < 3000; ++k) fr.Step();
  EXPECT_LE(c.Volume, 1.0f);
  EXPECT_NEAR(c.Volume, 1.0f, 1e-5);
}

// Velocity is ten times the delta less the reference point. With reference (3, 4) a move of (10,
// 6) gives 70 and 20; once the reference is (0, 0) it gives 100 and 60. The fifth move already
// uses the new reference.
TEST(FrameTouch, ReferencePointIsTheFirstDeltaAndResetsEveryFiveMoves) {
  Frames fr;
  auto& c = fr.c;
  fr.Step({Finger(TouchPhase::Began, 3, 4)});
  EXPECT_FLOAT_EQ(c.mx_late, 3);
  EXPECT_FLOAT_EQ(c.my_late, 4);
  EXPECT_EQ(c.X_Velocity, 0);  // a landing finger has not moved yet

  std::vector<float> xs, ys;
  for (int k = 0; k < 6; ++k) {
    fr.Step({Finger(TouchPhase::Moved, 10, 6)});
    xs.push_back(c.X_Velocity);
    ys.push_back(c.Y_Velocity);
  }
  // The fifth move drops the reference point to (0, 0).
  EXPECT_EQ(xs, (std::vector<float>{70, 70, 70, 70, 100, 100}));
  EXPECT_EQ(ys, (std::vector<float>{20, 20, 20, 20, 60, 60}));
  EXPECT_EQ(c.AndroidDebugString, "YVelocity=60");

  // A resting finger keeps the last velocity and does not count.
  const float i_before = c.i;
  fr.Step({Finger(TouchPhase::Stationary, 50, 50)});
  EXPECT_EQ(c.X_Velocity, 100);
  EXPECT_EQ(c.i, i_before);

  // Two fingers stop everything and re-arm the swipe.
  c.function_released = false;
  // Both fingers move by 40, so the zero velocity comes from their number and not from a lack of
  // motion.
  fr.Step({Finger(TouchPhase::Moved, 40), Finger(TouchPhase::Moved, 40)});
  EXPECT_EQ(c.X_Velocity, 0);
  EXPECT_EQ(c.Y_Velocity, 0);
  EXPECT_TRUE(c.function_released);
}

// Emitter slot 2 animates with ten frames.
struct Animated : Frames {
  // The base constructor has already run Awake and Start, so these tables are filled on a running
  // controller. Slot 3 animates too, with only three frames.
  Animated() {
    for (int k = 0; k < 4; ++k) c.CoilsImage.push_back(Named("coil " + std::to_string(k)));
    for (int k = 0; k < 10; ++k) c.HalcyonAnimFrames.push_back(Named("h" + std::to_string(k)));
    for (int k = 0; k < 3; ++k) c.ORBAnimFrames.push_back(Named("o" + std::to_string(k)));
    c.CoilID = 2;
    c.HAlcyonCoiID = 2;
    c.ORBCoiID = 3;
    c.EnableAnimationOnHalcyon = true;
    c.EnableAnimationOnOrb = true;
    c.GoToBatterSave_Tresholdtime = 1e6f;
  }
  // Runs Update without new input or GUI passes, which lets the animation tests take very small
  // time steps.
  void Tick(double dt) {
    f.clock.Advance(dt);
    c.Update();
  }
};

TEST(FrameAnimation, TenFramesAtTwentyFivePerSecondThenThreeSecondsOnFrameZero) {
  Animated a;
  struct Change {
    float at;
    std::string frame;
  };
  std::vector<Change> changes;
  std::string shown = NameOf(a.c.CoilsImage[2]);
  // 3500 ticks of 1 ms cover 3.5 s. The run needs about 3.36 s: nine changes 0.04 s apart after
  // the first, then the 3 s rest before h1 returns.
  for (int k = 0; k < 3500; ++k) {
    a.Tick(0.001);
    const std::string now = NameOf(a.c.CoilsImage[2]);
    if (now != shown) changes.push_back({a.f.clock.Time(), now});
    shown = now;
  }
  // h1 .. h9, h0, then h1 again after the rest.
  ASSERT_GE(changes.size(), 11u);
  // The modulo wraps the expected name: change 8 is h9, change 9 is h0 and change 10 is h1 again.
  for (int k = 0; k < 11; ++k) EXPECT_EQ(changes[k].frame, "h" + std::to_string((k + 1) % 10)) << k;
  for (int k = 1; k < 10; ++k)
    EXPECT_NEAR(changes[k].at - changes[k - 1].at, 0.04, 0.0025) << "frame h" << k;
  EXPECT_NEAR(changes[10].at - changes[9].at, 3.0, 0.0025);
}

// Slot 2 takes its frames from the ten-frame list and slot 3 from the three-frame list. On screen
// 2 the slot follows SelectedCoilID instead of CoilID; that row sets them to 2 and 0, so using the
// wrong one would show.
TEST(FrameAnimation, WhereTheEmitterPictureAnimates) {
  struct Case {
    const char* what;
    int screen, sub;
    bool battery_saving, disabled;
    int coil, selected;
    int slot;              // the picture expected to change, -1 none
    const char* expected;  // its first frame
  };
  const Case cases[] = {
      {"library", 1, 0, false, false, 2, 0, 2, "h1"},
      {"emitter library", 1, 3, false, false, 2, 0, 2, "h1"},
      {"custom generator", 1, 2, false, false, 3, 0, 3, "o1"},
      {"sequence list", 1, 1, false, false, 2, 0, -1, ""},
      {"videos", 1, 4, false, false, 2, 0, -1, ""},
      {"emission shows the chosen model", 2, 0, false, false, 0, 2, 2, "h1"},
      {"battery saving", 1, 0, true, false, 2, 0, -1, ""},
      {"animation disabled", 1, 0, false, true, 2, 0, -1, ""},
      {"a model without animation", 1, 0, false, false, 1, 0, -1, ""},
  };
  for (const Case& k : cases) {
    Animated a;
    auto& c = a.c;
    c.GUIMENUID = k.screen;
    c.SUBGUIMENUID = k.sub;
    c.Battery_Saving = k.battery_saving;
    c.DisableAnimationMode = k.disabled;
    c.CoilID = k.coil;
    c.SelectedCoilID = k.selected;
    a.Tick(0.01);
    // Looks at all four slots, so a frame written to a wrong slot fails as well as a missing one.
    for (int s = 0; s < 4; ++s) {
      const std::string want = s == k.slot ? k.expected : "coil " + std::to_string(s);
      EXPECT_EQ(NameOf(c.CoilsImage[s]), want) << k.what << " slot " << s;
    }
  }
}

TEST(FrameAnimation, BatterySavingKeepsTheLastFrame) {
  Animated a;
  // Each tick is longer than the 0.04 s frame time, so the picture is well into its animation
  // before saving starts.
  for (int k = 0; k < 5; ++k) a.Tick(0.05);
  const std::string last = NameOf(a.c.CoilsImage[2]);
  EXPECT_NE(last, "coil 2");
  a.c.Battery_Saving = true;
  for (int k = 0; k < 20; ++k) a.Tick(0.05);
  EXPECT_EQ(NameOf(a.c.CoilsImage[2]), last);
}

TEST(FrameAnimation, ShortArraysGiveNoPictureInsteadOfReadingPastTheirEnd) {
  {
    // The shared frame counter stands beyond the three frames of the second animation.
    Animated a;
    a.c.Frame = 7;
    // A due time ahead of the clock keeps both getters from advancing Frame, so they read index 7
    // as set: past the end of o0 to o2, but valid for h0 to h9.
    a.c.NextVideoFrametime = 100;
    EXPECT_EQ(NameOf(a.c.GetAnimationSequenceORB()), "(none)");
    EXPECT_EQ(NameOf(a.c.GetAnimationSequenceHalcyon()), "h7");
  }
  {
    Animated a;
    // With no frames to show, the slot is overwritten with a null picture instead of keeping "coil
    // 2".
    a.c.HalcyonAnimFrames.clear();
    a.Tick(0.01);
    EXPECT_EQ(NameOf(a.c.CoilsImage[2]), "(none)");
  }
  {
    // An animated model without a picture slot leaves the table alone.
    Animated a;
    a.c.CoilID = a.c.HAlcyonCoiID = 7;
    a.Tick(0.01);
    EXPECT_EQ(a.c.CoilsImage.size(), 4u);
    EXPECT_EQ(NameOf(a.c.CoilsImage[2]), "coil 2");
  }
}

TEST(FrameSessionTimer, ElapsedTimeTextsAndFieldExpansion) {
  struct Case {
    float elapsed;
    int pictures;
    float hours, minutes, minute_gui;
    const char *h, *m, *s;
    float done, picture;
  };
  const Case cases[] = {
      {3725.4f, 50, 1, 2, 62, "01", "02", "05", 100, 49},
      {59.6f, 50, 0, 0, 0, "00", "00", "60", 0, 0},
      {60, 50, 0, 1, 1, "00", "01", "00", 4, 1},
      {5 * 60, 50, 0, 5, 5, "00", "05", "00", 20, 9},
      {12 * 60 + 59, 50, 0, 12, 12, "00", "12", "59", 48, 23},
      {13 * 60, 50, 0, 13, 13, "00", "13", "00", 52, 25},
      {24 * 60, 50, 0, 24, 24, "00", "24", "00", 96, 47},
      {25 * 60, 50, 0, 25, 25, "00", "25", "00", 100, 49},
      {21 * 60, 40, 0, 21, 21, "00", "21", "00", 84, 40},
      {20 * 60, 40, 0, 20, 20, "00", "20", "00", 80, 39},
  };
  for (const Case& k : cases) {
    Frames fr;
    auto& c = fr.c;
    // Null entries will do, since only the number of pictures enters the calculation.
    c.Timer_GUI_DB.assign(k.pictures, nullptr);
    c.FieldTimeRequest = 25;
    c.base_timer_started = 1000;
    fr.f.clock.SetTime(1000.0 + k.elapsed);
    c.Timer_Calculations();
    EXPECT_NEAR(c.base_timer, k.elapsed, 1e-3) << k.elapsed;
    EXPECT_EQ(c.T_hours, k.hours) << k.elapsed;
    EXPECT_EQ(c.T_minutes, k.minutes) << k.elapsed;
    EXPECT_NEAR(c.T_sec, std::fmod(k.elapsed, 60.f), 2e-3) << k.elapsed;
    EXPECT_EQ(c.minute_gui, k.minute_gui) << k.elapsed;
    EXPECT_EQ(c.hours, k.h) << k.elapsed;
    EXPECT_EQ(c.minutes, k.m) << k.elapsed;
    EXPECT_EQ(c.seconds, k.s) << k.elapsed;
    EXPECT_FLOAT_EQ(c.doneprecent, k.done) << k.elapsed;
    EXPECT_EQ(c.guiprecentage, k.picture) << k.elapsed;
  }
}

TEST(FrameSessionTimer, NoExpansionBeforeTheRequestIsSet) {
  Frames fr;
  // The request is the divisor of the percentage, so zero needs its own path: both results stay at
  // 0 although ten minutes have passed.
  fr.c.FieldTimeRequest = 0;
  fr.f.clock.SetTime(600);
  fr.Step();
  EXPECT_EQ(fr.c.minute_gui, 10);
  EXPECT_EQ(fr.c.doneprecent, 0);
  EXPECT_EQ(fr.c.guiprecentage, 0);
}

// The level is read when batt_read_timer runs out, on update 8001, and the counter then returns to
// 0. Saving needs a level strictly below 40. A negative level is replaced by 50, which keeps
// saving off when no usable reading exists.
TEST(FrameBattery, PollOnThe8001stFrameSwitchesOnBelowForty) {
  struct Case {
    int level;
    bool saving;
  };
  for (const Case& k : {Case{37, true}, Case{40, false}, Case{-1, false}}) {
    Frames fr;
    fr.f.system.has_battery = true;
    fr.f.system.battery_level = k.level;
    auto& c = fr.c;
    for (int n = 0; n < 8000; ++n) {
      fr.f.clock.Advance(1 / 60.);
      c.Update();
    }
    EXPECT_FALSE(c.Battery_Saving) << k.level;
    fr.f.clock.Advance(1 / 60.);
    c.Update();
    EXPECT_EQ(c.Battery_Saving, k.saving) << k.level;
    EXPECT_EQ(c.batt_read_timer, 0) << k.level;
    EXPECT_FLOAT_EQ(c.Android_Battery_Level, k.level < 0 ? 50 : k.level) << k.level;
  }
}

// The run of 200 updates ends long before the battery poll on update 8001, so inactivity is the
// only cause that the two saving rows can show.
TEST(FrameBattery, InactivityCountsOnlyOnTheEmissionScreens) {
  struct Case {
    int screen;
    bool saving_after_200s;
  };
  for (const Case& k : {Case{2, true}, Case{5, true}, Case{1, false}, Case{-1, false}}) {
    Frames fr;
    auto& c = fr.c;
    c.GUIMENUID = k.screen;
    // The threshold is a point on the clock, not a duration, so the 180 s are added to the current
    // time.
    c.GoToBatterSave_Tresholdtime = fr.f.clock.Time() + 180;
    for (int s = 0; s < 200; ++s) {
      fr.f.clock.Advance(1);
      c.Update();
    }
    EXPECT_EQ(c.Battery_Saving, k.saving_after_200s) << k.screen;
  }
}

TEST(FrameBattery, ATouchOrAHeldMouseRestartsTheInactivityTime) {
  for (bool mouse : {false, true}) {
    Frames fr;
    auto& c = fr.c;
    c.GUIMENUID = 2;
    c.GoToBatterSave_Tresholdtime = fr.f.clock.Time() + 180;
    // Sets touches and mouse on each call, so activity from one second does not linger into the
    // next. The finger rests, which shows that mere contact counts without any movement.
    auto second = [&](bool active) {
      fr.f.input.SetTouches(active && !mouse ? std::vector<Touch>{Finger(TouchPhase::Stationary)}
                                             : std::vector<Touch>{});
      fr.f.input.SetMouse(0, 0, active && mouse);
      fr.f.clock.Advance(1);
      c.Update();
    };
    for (int s = 0; s < 178; ++s) second(false);
    second(true);  // at 179 s
    // Activity at 179 s moves the deadline to 359 s. These idle seconds end at 358 s, well past
    // the first deadline of 180 s, and saving must still be off.
    for (int s = 0; s < 179; ++s) second(false);
    EXPECT_FALSE(c.Battery_Saving) << mouse;
    // The first of these two seconds lands exactly on the deadline at 359 s; the second passes it.
    second(false);
    second(false);
    EXPECT_TRUE(c.Battery_Saving) << mouse;
  }
}

}  // namespace
