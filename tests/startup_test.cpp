/*
 * Checks what a controller's start step leaves in its fields, in the settings store and in the
 * calls recorded by the fakes, and how it reads the battery level. A test builds FakeServices,
 * adjusts its clock, settings or battery data, and passes its services to a Controller, which
 * fills a small library. Fields are set between construction and Run so that the start step sees
 * them. Run calls Awake and then Start; tests of a single rule call just that method. The
 * emitter_ok setting picks the path: a stored 1 gives a later run, other values or a missing key a
 * first run.
 */
#include <gtest/gtest.h>

#include "app/base_script.h"
#include "fake_services.h"
#include "platform/log.h"

namespace {

using platform::LogCapture;
using platform::LogLevel;
using testing_support::FakeServices;

// A controller with a small library, constructed the way the scene builder does.
struct Controller {
  explicit Controller(FakeServices& f, int entries = 5) : c(f.services) {
    // The four lists grow together, so one index is valid in all of them; a test passes entries =
    // 1 to reach the edge case of a single-item library.
    for (int k = 0; k < entries; ++k) {
      c.FreqfrencyDB.push_back(100 + k);
      c.Title.push_back("T" + std::to_string(k));
      c.Description.push_back("D");
      c.CoverImageDB.emplace_back();
    }
  }
  void Run() {
    c.Awake();
    c.Start();
  }
  app::BaseScript c;
};

TEST(Startup, FirstRunOn640x1136StoresTheFirstRunValues) {
  FakeServices f(640, 1136);
  f.clock.SetTime(2);
  Controller ctl(f);
  auto& c = ctl.c;
  // Values that differ from the expected results, so the checks below can tell a field that was
  // overwritten from one that was never touched.
  c.SelectedCoilID = 3;
  c.LeftCFreqfrency = 7;
  ctl.Run();

  EXPECT_EQ(f.settings.GetInt("TextSizeMultipiler"), 37);
  EXPECT_EQ(f.settings.GetInt("time_intervallID"), 15);
  EXPECT_EQ(f.settings.GetFloat("LeftCFreqfrency"), 125.0f);
  EXPECT_EQ(f.settings.GetFloat("RightCFreqfrency"), 125.0f);
  // The store receives the 3 set above although the field itself ends at 0, so the value has to be
  // saved before the field is cleared.
  EXPECT_EQ(f.settings.GetInt("SelectedCoilID"), 3);
  // The start step does not mark the first run as done; as long as nothing else stores this key,
  // the next start is a first run again.
  EXPECT_FALSE(f.settings.HasKey("emitter_ok"));
  EXPECT_EQ(c.SelectedCoilID, 0);
  EXPECT_EQ(c.GUIMENUID, -2);
  EXPECT_EQ(c.CoilID, 6);
  EXPECT_EQ(c.TextSizeMultipiler, 37);
  // The size of 37 is chosen and stored but not applied on this screen: testSize and the fonts
  // stay at 0, which keeps the skin's own size.
  EXPECT_EQ(c.testSize, 0);
  EXPECT_EQ(c.customGuiStyle.label.font_size, 0);
  EXPECT_EQ(c.customGuiStyle.button.font_size, 0);
  EXPECT_EQ(c.customGuiStyle.text_field.font_size, 0);
  EXPECT_EQ(c.customGuiStyle.text_area.font_size, 0);
  EXPECT_EQ(c.LeftCFreqfrency, 125.0f);
  EXPECT_EQ(c.RightCFreqfrency, 125.0f);
  EXPECT_EQ(c.time_intervallID, 15);

  // The rest of the start step.
  EXPECT_FLOAT_EQ(c.DebugTimerForAvoidStartStucking, 17);
  EXPECT_FLOAT_EQ(c.menuTimer, 5);
  EXPECT_TRUE(c.MenuShow);
  EXPECT_FLOAT_EQ(c.MenuSlideDown, 113.6f);
  EXPECT_FLOAT_EQ(c.MenuSlideDownSecondary, -0.34f * 1136);
  EXPECT_EQ(c.ss_timer, 1200);
  EXPECT_EQ(c.ss_slide, 640);
  // The last index of the five entries, while ListLenght is their count.
  EXPECT_EQ(c.ToneID, 4);
  EXPECT_EQ(c.ListLenght, 5);
  EXPECT_EQ(c.id, 5);
  // The divisor is the number of entries minus one: (2272 - 640) / 4 = 408.
  EXPECT_EQ(c.shift_step, (2 * 1136 - 640) / 4);
  EXPECT_TRUE(c.AndroidMode);
  EXPECT_EQ(f.control.target_fps, 60);
  EXPECT_TRUE(f.control.never_sleep);
  EXPECT_EQ(c.Android_Battery_Level, 100);  // a desktop without battery information
  EXPECT_FLOAT_EQ(c.mit, 0.08f * 1136);
  EXPECT_FLOAT_EQ(c.TopMarginStart, 0.3f);
  EXPECT_EQ(c.ExperienceDatabaseFilename, "Veltrano_UserReports.html");
}

TEST(Startup, SizeTableLastMatchingRowWins) {
  struct Case {
    int w, h, expected;
  };
  // In the tall portrait rows H / 30 is rounded down and only raises a smaller value: 1920 / 30
  // gives 64, 1125 x 2436 keeps 88 although 2436 / 30 is 81, and 4000 / 30 = 133 is cut to 122.
  const Case cases[] = {
      {640, 1000, 28},
      {768, 1024, 25},
      {2048, 1536, 67},
      {640, 960, 28},
      {640, 1136, 37},
      {768, 900, 28},
      // Portrait screens taller than 1136: at least H / 30, within 8..122.
      {1080, 1920, 64},
      {2048, 2732, 91},
      {750, 1334, 44},
      {1125, 2436, 88},
      {828, 1792, 67},
      {1242, 2688, 100},
      {1536, 2048, 68},
      {1668, 2224, 74},
      {1170, 2532, 84},
      {1000, 1137, 37},
      {1440, 3200, 106},
      {1600, 4000, 122},
      {2400, 1080, 28},
      {1200, 1200, 28},
  };
  for (const Case& k : cases) {
    FakeServices f(k.w, k.h);
    Controller ctl(f);
    ctl.c.IphoneIostextsizeMultipiplerSetup();
    EXPECT_EQ(ctl.c.TextSizeMultipiler, k.expected) << k.w << "x" << k.h;
  }
}

TEST(Startup, TallPortraitFirstRunDrawsAtTheFirstValue) {
  struct Case {
    int w, h, test_size, label;
  };
  // 1170 x 2532 and 1080 x 1920 are phones at three device pixels to the point; 540 x 960
  // and a landscape window keep the skin's own size on the first run.
  const Case cases[] = {
      {1170, 2532, 30, 39}, {1080, 1920, 30, 36}, {540, 960, 0, 0}, {2400, 1080, 0, 0}};
  for (const Case& k : cases) {
    FakeServices f(k.w, k.h);
    Controller ctl(f);
    ctl.Run();
    // testSize is H divided by the text size, and the label font is W divided by testSize, both
    // rounded down. For 1170 x 2532 the text size is 84, so 2532 / 84 = 30 and 1170 / 30 = 39; the
    // text area gets half, 19.
    EXPECT_EQ(ctl.c.testSize, k.test_size) << k.w << "x" << k.h;
    EXPECT_EQ(ctl.c.customGuiStyle.label.font_size, k.label) << k.w << "x" << k.h;
    EXPECT_EQ(ctl.c.customGuiStyle.text_area.font_size, k.label / 2) << k.w << "x" << k.h;
  }

  // A stored value is kept on a tall screen too.
  FakeServices g(1170, 2532);
  // emitter_ok is not set, so this is still a first run, yet the stored 28 wins over the 84 this
  // screen would get: 2532 / 28 = 90 and 1170 / 90 = 13.
  g.settings.SetInt("TextSizeMultipiler", 28);
  Controller later(g);
  later.Run();
  EXPECT_EQ(later.c.TextSizeMultipiler, 28);
  EXPECT_EQ(later.c.testSize, 90);
  EXPECT_EQ(later.c.customGuiStyle.label.font_size, 13);
  EXPECT_EQ(g.settings.GetInt("TextSizeMultipiler"), 28);
}

TEST(Startup, LaterRunReadsTheStoreButNotTheCustomFrequencies) {
  FakeServices f(1200, 2000);
  f.settings.SetInt("TextSizeMultipiler", 40);
  f.settings.SetInt("time_intervallID", 30);
  f.settings.SetFloat("LeftCFreqfrency", 300);
  f.settings.SetFloat("RightCFreqfrency", 400);
  f.settings.SetInt("SelectedCoilID", 2);
  f.settings.SetInt("emitter_ok", 1);
  Controller ctl(f);
  ctl.c.LeftCFreqfrency = 11;
  ctl.Run();
  const auto& c = ctl.c;
  // 2000 / 40 = 50, then 1200 / 50 = 24 for labels and buttons and half of that for the text
  // fields.
  EXPECT_EQ(c.testSize, 50);
  EXPECT_EQ(c.customGuiStyle.label.font_size, 24);
  EXPECT_EQ(c.customGuiStyle.button.font_size, 24);
  EXPECT_EQ(c.customGuiStyle.text_field.font_size, 12);
  EXPECT_EQ(c.customGuiStyle.text_area.font_size, 12);
  EXPECT_EQ(c.time_intervallID, 30);
  EXPECT_EQ(c.SelectedCoilID, 2);
  // The stored 300 and 400 are ignored: the left value stays as set before Run and the right one
  // stays at 0.
  EXPECT_EQ(c.LeftCFreqfrency, 11);
  EXPECT_EQ(c.RightCFreqfrency, 0);
  EXPECT_EQ(c.GUIMENUID, 1);
  EXPECT_EQ(c.SUBGUIMENUID, 0);
}

TEST(Startup, OnlyEmitterOkOfExactlyOneSkipsTheFirstRun) {
  for (int value : {0, 2, -1, 1}) {
    FakeServices f;
    f.settings.SetInt("emitter_ok", value);
    Controller ctl(f);
    ctl.Run();
    EXPECT_EQ(ctl.c.GUIMENUID, value == 1 ? 1 : -2) << value;
  }
}

TEST(Startup, OneLibraryEntryAndZeroDivisors) {
  FakeServices f;
  Controller ctl(f, 1);
  ctl.Run();
  // With one entry the divisor, entries minus one, is 0; the step must then be 0 rather than a
  // division by zero.
  EXPECT_EQ(ctl.c.shift_step, 0);
  EXPECT_EQ(ctl.c.ToneID, 0);

  // A screen without height gives a text size of 0, which leaves the divisions at 0
  // instead of failing (a stored 0 is raised to the smallest text size at start).
  FakeServices g(540, 0);
  // A valid stored size makes the height the only source of the zero: 0 / 28 gives testSize 0, and
  // the font division by that 0 must be skipped.
  g.settings.SetInt("TextSizeMultipiler", 28);
  Controller zero(g);
  zero.Run();
  EXPECT_EQ(zero.c.testSize, 0);
  EXPECT_EQ(zero.c.customGuiStyle.label.font_size, 0);
}

TEST(Startup, TextSizeRuleStoresAndSizesFonts) {
  FakeServices f(1080, 1920);
  Controller ctl(f);
  ctl.c.TextSizeMultipiler = 40;
  ctl.c.ApplyTextSize();
  // 1920 / 40 = 48, and 1080 / 48 = 22.5 is cut to 22; the text field gets half, 11.
  EXPECT_EQ(ctl.c.testSize, 48);
  EXPECT_EQ(ctl.c.customGuiStyle.label.font_size, 22);
  EXPECT_EQ(ctl.c.customGuiStyle.text_field.font_size, 11);
  EXPECT_EQ(f.settings.GetInt("TextSizeMultipiler"), 40);
}

TEST(Startup, DebugTimeScaleWritesItsMessageOnlyWhenNotOne) {
  for (int scale : {1, 4}) {
    FakeServices f;
    LogCapture log;
    Controller ctl(f);
    ctl.c.DebugTimeScale = scale;
    ctl.Run();
    const auto errors = log.Texts(LogLevel::Error);
    if (scale == 1) {
      EXPECT_TRUE(errors.empty());
      EXPECT_EQ(f.control.time_scale_calls, std::vector<float>{1});
    } else {
      EXPECT_EQ(errors,
                std::vector<std::string>{"DebugTimeScale is changed!  set back to 1 in build!"});
      // The scale is first set to 1 and then to the debug value. The extra parentheses keep the
      // macro from splitting its arguments at the comma inside the braces.
      EXPECT_EQ(f.control.time_scale_calls, (std::vector<float>{1, 4}));
      EXPECT_EQ(f.clock.TimeScale(), 4);
    }
  }
}

TEST(Startup, ResetKeystashOnStartMakesEveryRunAFirstRun) {
  FakeServices f;
  f.settings.SetInt("emitter_ok", 1);
  f.settings.SetString("NickName", "kim");
  LogCapture log;
  Controller ctl(f);
  ctl.c.ResetKeystashOnStart = true;
  ctl.Run();
  // The stored emitter_ok of 1 has no effect, because the wipe comes before the key is read.
  EXPECT_EQ(ctl.c.GUIMENUID, -2);
  EXPECT_FALSE(f.settings.HasKey("NickName"));
  EXPECT_TRUE(f.settings.HasKey("TextSizeMultipiler"));  // written again by the start step
  ctl.c.OnApplicationQuit();
  EXPECT_FALSE(f.settings.HasKey("TextSizeMultipiler"));
  EXPECT_EQ(log.Texts(LogLevel::Error).size(), 2u);  // one per wipe

  // Switched off, the quit step leaves the store alone.
  FakeServices g;
  Controller keep(g);
  keep.Run();
  keep.c.OnApplicationQuit();
  EXPECT_TRUE(g.settings.HasKey("TextSizeMultipiler"));
}

TEST(Startup, ResetKeystashesComponentWipesOnlyWhenArmed) {
  for (bool armed : {false, true}) {
    FakeServices f;
    f.settings.SetInt("emitter_ok", 1);
    app::ResetKeystashes r(f.services);
    r.resetKeystashes = armed;
    r.Awake();
    EXPECT_EQ(f.settings.HasKey("emitter_ok"), !armed);
  }
}

TEST(Startup, ReportsStartedWithTheDateAsOneRequest) {
  FakeServices f;
  Controller ctl(f);
  ctl.c.ContentServerBase = "http://127.0.0.1:8080/android/veltrano/";
  ctl.Run();
  // An assertion that ends the test, since urls[0] must not be read from an empty list.
  ASSERT_EQ(f.http.urls.size(), 1u);
  EXPECT_EQ(f.http.urls[0],
            "http://127.0.0.1:8080/android/veltrano/addline.php?&s1=test-device&s2=Started-12%2f23%"
            "2f2026+2%3a13%3a14+AM");
}

TEST(Battery, ReadingThroughTheBridgeReleasesEveryHandle) {
  struct Case {
    const char* what;
    bool has_activity, has_intent, throws;
    int level, scale;
    float expected;
    // The default lets the rows leave this out; only the last one turns the player class off.
    bool has_player = true;
  };
  // A usable reading is level * 100 / scale, so 80 of 200 gives 40. A negative level or a scale of
  // zero or less gives 50, and a failure on the way to the reading gives 100.
  const Case cases[] = {
      {"37 of 100", true, true, false, 37, 100, 37},
      {"80 of 200", true, true, false, 80, 200, 40},
      {"no scale", true, true, false, 80, -1, 50},
      {"no level", true, true, false, -1, 100, 50},
      {"scale of zero", true, true, false, 80, 0, 50},
      {"java exception", true, true, true, 80, 100, 100},
      {"no intent", true, false, false, 80, 100, 100},
      {"no activity", false, true, false, 80, 100, 100},
      {"no player class", true, true, false, 80, 100, 100, false},
  };
  for (const Case& k : cases) {
    FakeServices f;
    f.system.android = true;
    f.android.has_player = k.has_player;
    f.android.has_activity = k.has_activity;
    f.android.has_intent = k.has_intent;
    f.android.throws = k.throws;
    f.android.level = k.level;
    f.android.scale = k.scale;
    Controller ctl(f);
    EXPECT_FLOAT_EQ(ctl.c.GetBatteryLevel2(), k.expected) << k.what;
    // Handles must be released on the early exits and after the exception too, not just after a
    // good reading.
    EXPECT_EQ(f.android.live, 0) << k.what;
  }
}

TEST(Battery, DesktopReadingFollowsThePowerInformation) {
  struct Case {
    bool has_battery;
    int level;
    float expected;
  };
  // No battery counts as full, a battery with an unknown level as 50, and a known level is passed
  // through.
  for (const Case& k : {Case{false, -1, 100}, Case{true, -1, 50}, Case{true, 63, 63}}) {
    FakeServices f;
    f.system.has_battery = k.has_battery;
    f.system.battery_level = k.level;
    Controller ctl(f);
    EXPECT_FLOAT_EQ(ctl.c.GetBatteryLevel2(), k.expected);
  }
}

}  // namespace
