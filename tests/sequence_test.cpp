/*
 * Drives the sequence list and the run screen of one BaseScript headlessly, frame by frame, and
 * checks what was drawn, which state changed and which tone was set. A Sequences fixture owns the
 * fake services, the recording gui, the script and both tone engines. Tests usually set fields on
 * the script, draw a Frame, tap at a computed rectangle and then read the fields or the recorded
 * draws. Time moves only through the fake clock, so intervals of many minutes are reached by
 * shifting the start time of the step. The first half covers choosing and starting a programme,
 * the second half stepping through its frequencies.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/base_script.h"
#include "fake_services.h"
#include "platform/null/recording_gui.h"
#include "tone/freqfrency_generator.h"
#include "tone/wav_engine.h"

namespace {

using platform::GuiDraw;
using platform::RecordingGui;
using platform::Rect;
using testing_support::FakeServices;
using testing_support::Pictures;

// The sequence list (sub-screen 1) or the run screen, alone, wired to both tone engines.
struct Sequences {
  // The default 540 x 960 screen gives a mit of 76.8, the side of the square buttons below. The
  // values set here are the baseline that the tests vary: a 15 minute interval, the list screen,
  // and picture arrays long enough for the indices they look up.
  explicit Sequences(int w = 540, int h = 960) : f(w, h), gui(w, h), c(services) {
    c.solefiggo9 = {174, 285, 396, 417, 528, 639, 741, 852, 963};
    c.solefiggo12 = {174, 285, 396, 417, 528, 639, 741, 852, 963, 1074, 1185, 1296};
    c.Chackraballancing = {396, 417, 528, 639, 741, 852, 963};
    c.guilib = Pictures("guilib", 30);
    c.menu_items = Pictures("menu", 38);
    // The tests use indices up to 60, so the array needs 61 entries for the minute to serve
    // directly as the index.
    c.GUICFreqfrency = Pictures("gen", 22);
    c.SequenzeInterwallGUI = Pictures("interval", 61);
    c.time_intervallID = 15;
    c.GUIMENUID = 1;
    c.SUBGUIMENUID = 1;
    c.mit = 0.08f * static_cast<float>(h);
    f.clock.SetTime(1000);
  }

  // One frame of whichever of the two screens GUIMENUID shows.
  void Frame(const std::vector<platform::GuiInput>& events = {}) {
    // The clock moves before the screen code runs, so f.clock.Time() read after a Frame is the
    // very time that frame saw.
    f.clock.Advance(1 / 60.);
    gui.Frame(
        [&] {
          // Two separate ifs on purpose of effect: when the list changes GUIMENUID to 5, the
          // second test sees the new value and the run screen follows in the same pass.
          if (c.GUIMENUID == 1) c.Sequenze_list();
          if (c.GUIMENUID == 5) c.SequenzeGUI();
        },
        events);
  }
  // Press and release at the centre of the rectangle go into one frame, so a tap costs a single
  // 1/60 s step of the clock.
  void Tap(const Rect& r) {
    const float x = r.x + r.width / 2, y = r.y + r.height / 2;
    Frame({RecordingGui::Press(x, y), RecordingGui::Release(x, y)});
  }
  // The pointers lead into the gui's own list of draws, which holds the latest frame; use them
  // before the next Frame or Tap and call this again afterwards.
  std::vector<const GuiDraw*> Drawn(const std::string& name) const {
    std::vector<const GuiDraw*> out;
    for (const GuiDraw& d : gui.Draws())
      if (d.kind == GuiDraw::Kind::Picture && d.picture->Name() == name) out.push_back(&d);
    return out;
  }
  std::vector<const GuiDraw*> Texts() const {
    std::vector<const GuiDraw*> out;
    for (const GuiDraw& d : gui.Draws())
      if (d.kind == GuiDraw::Kind::Text) out.push_back(&d);
    return out;
  }
  float W() const { return static_cast<float>(f.screen.Width()); }
  float H() const { return static_cast<float>(f.screen.Height()); }
  // At 540 x 960 this is x 386.4, y 883.2. The button rectangles are worked out here independently
  // of the screen code, so a change of layout there must be repeated here.
  Rect Plus() const { return {W() - 2 * c.mit, H() - c.mit, c.mit, c.mit}; }
  Rect Minus() const { return {c.mit, H() - c.mit, c.mit, c.mit}; }
  Rect Start() const {
    // Width() / 2 is an integer division, which matters for odd widths; at 540 the left edge is
    // 270 - 38.4 = 231.6.
    return {static_cast<float>(f.screen.Width() / 2) - 0.5f * c.mit, H() - c.mit, c.mit, c.mit};
  }
  // k must be 0, 1 or 2, the programme number. Card 0 covers y 76.8 to 220.8 on a 960 high screen.
  Rect Card(int k) const {
    const float top[] = {0.08f, 0.25f, 0.42f};
    return {0.1f * W(), top[k] * H(), 0.8f * W(), 0.15f * H()};
  }
  // A run of programme `programme` started from the list, then one frame of the run screen.
  void StartRun(int programme) {
    // The frame before the tap draws the list with the new selection; the start then goes through
    // the real button, so all state of a run is set up as in use.
    c.SelectedSeqID = programme;
    Frame();
    Tap(Start());
    // A failed ASSERT leaves this helper but not the calling test, which carries on.
    ASSERT_EQ(c.GUIMENUID, 5);
  }
  // Moves the clock so that the current step has lasted `seconds` at the next frame.
  void StepAge(float seconds) { c.Start_time = f.clock.Time() + 1 / 60.f - seconds; }

  // Members are built in the order written here: services points at f and gui, c takes services,
  // and tones takes all of them. Moving one up would hand out an object that is not built yet.
  FakeServices f;
  RecordingGui gui;
  platform::Services services = f.With({.gui = &gui});
  app::BaseScript c;
  testing_support::ToneEngines tones{services, f.audio, c};
};

// ---------------------------------------------------------------- The list

TEST(SequenceList, TotalTimeText) {
  // The total is list length times interval, 9 x 15 = 135 min = 2 hours 15. The 59 and 60 minute
  // rows pin the point from which the hour part appears.
  struct Case {
    std::vector<int> list;
    int interval;
    const char* text;
  };
  const Case cases[] = {
      {std::vector<int>(9, 100), 15, "Complette sequenze time : 2 hour 15 min  ( 9 x 15 min )"},
      {{1, 2, 3}, 15, "Complette sequenze time : 45 min  ( 3 x 15 min )"},
      {{7}, 60, "Complette sequenze time : 1 hour 0 min  ( 1 x 60 min )"},
      {{7}, 59, "Complette sequenze time : 59 min  ( 1 x 59 min )"},
      {std::vector<int>(12, 100), 5, "Complette sequenze time : 1 hour 0 min  ( 12 x 5 min )"},
  };
  for (const Case& k : cases) {
    Sequences s;
    s.c.solefiggo9 = k.list;
    s.c.time_intervallID = k.interval;
    s.Frame();
    const GuiDraw* label = s.gui.FindText(k.text);
    ASSERT_NE(label, nullptr) << k.text;
    // The recorded rectangle of a text starts inside the label's padding, so the padding is added
    // to the label's own top at 0.8 of the height.
    EXPECT_FLOAT_EQ(label->rect.y, 0.8f * s.H() + s.gui.Skin().label.padding);
  }
}

TEST(SequenceList, DescriptionAndLengthFollowTheSelectedProgramme) {
  struct Case {
    int programme;
    int length;
    const char *starts, *ends;
  };
  const Case cases[] = {
      {0, 9, "Solfeggio 9 frequencies make up", "body, mind and spirit in perfect harmony."},
      {1, 12, "Solfeggio 12 frequencies make up", "body, mind and spirit in perfect harmony."},
      {2, 7, "Healing sequence for balancing all your chakras",
       "free flowing . This program provides you a nice balancing.   "},
  };
  for (const Case& k : cases) {
    Sequences s;
    s.Frame();
    s.Tap(s.Card(k.programme));
    EXPECT_EQ(s.c.SelectedSeqID, k.programme);
    EXPECT_EQ(s.c.lenght, k.length);
    EXPECT_TRUE(s.c.SequenzeDescripton.starts_with(k.starts)) << s.c.SequenzeDescripton;
    EXPECT_TRUE(s.c.SequenzeDescripton.ends_with(k.ends)) << s.c.SequenzeDescripton;
    // The selection frame lies over the chosen card.
    const auto frames = s.Drawn("guilib 15");
    // Stops the test before frames[0] is read from an empty vector.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FLOAT_EQ(frames[0]->rect.y, s.Card(k.programme).y);
  }
  // The two Solfeggio texts differ only in the number.
  Sequences a, b;
  // Set directly instead of by a tap: the description has to follow SelectedSeqID on the next
  // frame, however it was changed.
  b.c.SelectedSeqID = 1;
  a.Frame();
  b.Frame();
  std::string twelve = b.c.SequenzeDescripton;
  // "Solfeggio 12" is 12 characters long, so exactly the name and number are swapped and the rest
  // of the text is compared unchanged.
  twelve.replace(0, 12, "Solfeggio 9");
  EXPECT_EQ(a.c.SequenzeDescripton, twelve);
}

TEST(SequenceList, IntervalButtonsKeepOneToSixtyMinutesAndStoreTheValue) {
  struct Case {
    int from;
    bool plus;  // otherwise minus
    int to;
    bool plus_after, minus_after;
  };
  // The rows sit at both ends of the range 1 to 60: stepping onto a bound hides the button that
  // would go past it, stepping off brings it back.
  const Case cases[] = {
      {60, false, 59, true, true}, {59, true, 60, false, true}, {1, true, 2, true, true},
      {2, false, 1, true, false},  {15, true, 16, true, true},
  };
  for (const Case& k : cases) {
    Sequences s;
    s.c.time_intervallID = k.from;
    s.Frame();
    // "gen 20" is the plus button, shown up to 59, and "gen 21" the minus button, shown from 2.
    EXPECT_EQ(s.Drawn("gen 20").size(), k.from <= 59 ? 1u : 0u) << k.from;
    EXPECT_EQ(s.Drawn("gen 21").size(), k.from >= 2 ? 1u : 0u) << k.from;
    s.Tap(k.plus ? s.Plus() : s.Minus());
    EXPECT_EQ(s.c.time_intervallID, k.to) << k.from;
    EXPECT_EQ(s.f.settings.GetInt("time_intervallID"), k.to) << k.from;
    // These counts come from the frame of the tap itself, so the buttons must already match the
    // new value there.
    EXPECT_EQ(s.Drawn("gen 20").size(), k.plus_after ? 1u : 0u) << k.from;
    EXPECT_EQ(s.Drawn("gen 21").size(), k.minus_after ? 1u : 0u) << k.from;
  }
  // At the bounds a tap where the missing button would be changes nothing.
  for (const auto& [from, plus] : {std::pair{60, true}, std::pair{1, false}}) {
    Sequences s;
    s.c.time_intervallID = from;
    s.Frame();
    s.Tap(plus ? s.Plus() : s.Minus());
    EXPECT_EQ(s.c.time_intervallID, from);
    // No key at all means that the tap did not even store the unchanged value.
    EXPECT_FALSE(s.f.settings.HasKey("time_intervallID"));
  }
}

TEST(SequenceList, IntervalPictureOnlyWhereTheArrayHasOne) {
  struct Case {
    int pictures, interval;
    bool drawn;
  };
  // The interval is the array index: 16 pictures end at index 15, so 15 is drawn and 16 must be
  // skipped without reading past the end.
  const Case cases[] = {{16, 15, true}, {16, 16, false}, {61, 60, true}, {61, 1, true}};
  for (const Case& k : cases) {
    Sequences s;
    s.c.SequenzeInterwallGUI = Pictures("interval", k.pictures);
    s.c.time_intervallID = k.interval;
    s.Frame();
    const auto drawn = s.Drawn("interval " + std::to_string(k.interval));
    ASSERT_EQ(drawn.size(), k.drawn ? 1u : 0u) << k.pictures << " " << k.interval;
    if (!k.drawn) continue;
    EXPECT_FLOAT_EQ(drawn[0]->rect.y, 0.85f * s.H());
    // Integer division: the expected height is 67, not 67.5.
    EXPECT_FLOAT_EQ(drawn[0]->rect.height, 540 / 8);
  }
}

TEST(SequenceList, OpenTopMenuBlocksOnlyTheCards) {
  Sequences s;
  // With the menu open, a tap on card 2 leaves programme 0 selected, while minus still goes from
  // 15 to 14 and start still opens the run.
  s.c.MenuShow = true;
  s.Frame();
  s.Tap(s.Card(2));
  EXPECT_EQ(s.c.SelectedSeqID, 0);
  s.Tap(s.Minus());
  EXPECT_EQ(s.c.time_intervallID, 14);
  s.Tap(s.Start());
  EXPECT_EQ(s.c.GUIMENUID, 5);
}

TEST(SequenceList, StartingARunPlaysTheFirstFrequencyWithoutAReport) {
  for (bool direct : {false, true}) {
    Sequences s;
    s.c.DirectWaveMode = direct;
    // The fields set from here on hold leftovers that differ from the values expected after the
    // start, so a reset that is left out shows up. LastUsedFreqfrency is the exception: it has to
    // survive.
    s.c.LastUsedFreqfrency = "before";
    s.c.Volume = 0.8f;
    s.c.VolumeFadeOut = true;
    s.c.stop_confirm = true;
    s.c.ss_id = -2;
    s.c.SQ_ID = 4;
    s.c.SelectedSeqID = 2;
    s.Frame();
    s.Tap(s.Start());
    // The clock stands still between frames, so this equals the time at which the tap was handled.
    const float started = s.f.clock.Time();
    auto& c = s.c;
    EXPECT_EQ(c.GUIMENUID, 5);
    EXPECT_FLOAT_EQ(c.Start_time, started);
    EXPECT_EQ(c.SQ_ID, 0);
    EXPECT_EQ(c.SQ_ID_MAX, 7);
    EXPECT_EQ(c.lenght, 7);
    if (direct) {
      // 396 is the first entry of Chackraballancing, the list of programme 2, and both channels
      // get the same frequency.
      EXPECT_EQ(s.tones.engine->ChannelLF, 396);
      EXPECT_EQ(s.tones.engine->ChannelRF, 396);
    } else {
      EXPECT_EQ(s.tones.generator->frequencyL.load(), 396);
      EXPECT_EQ(s.tones.generator->frequencyR.load(), 396);
    }
    EXPECT_TRUE(s.tones.main->IsPlaying());
    // A run starts silent, unlike a later step, which sets the volume straight to 1.
    EXPECT_EQ(c.Volume, 0);
    EXPECT_FALSE(c.VolumeFadeOut);
    EXPECT_FLOAT_EQ(c.w, 1.5f * 540);
    EXPECT_EQ(c.wd, 0);
    EXPECT_FLOAT_EQ(c.base_timer_started, started);
    EXPECT_EQ(c.ss_timer, 0);
    EXPECT_EQ(c.ss_slide, 540);
    EXPECT_EQ(c.ss_id, 0);
    EXPECT_FLOAT_EQ(c.GoToBatterSave_Tresholdtime, started + 180);
    EXPECT_FALSE(c.stop_confirm);
    EXPECT_FLOAT_EQ(c.stop_confirm_y, 0.3f * 960);
    EXPECT_EQ(c.LastUsedFreqfrency, "before");
    EXPECT_FALSE(s.f.settings.HasKey("LastUsedFreqfrency"));
    // Together with the two checks above: starting a run neither records a last used frequency nor
    // sends a request.
    EXPECT_TRUE(s.f.http.urls.empty());
  }
}

TEST(SequenceList, AProgrammeThatCannotSoundIsNotStarted) {
  // An empty list has no first frequency; a tone file that cannot be written no tone.
  for (bool empty : {true, false}) {
    Sequences s;
    s.c.SelectedSeqID = 2;
    if (empty) {
      s.c.Chackraballancing.clear();
    } else {
      s.c.DirectWaveMode = true;
      // A directory now has the name of the tone file, so opening it for writing fails; the entry
      // inside keeps a plain remove from clearing it away.
      std::filesystem::create_directories(s.f.files->PersistentDataPath() + "/vtrM.wav/x");
    }
    s.Frame();
    s.Tap(s.Start());
    EXPECT_EQ(s.c.GUIMENUID, 1) << empty;
    EXPECT_FALSE(s.tones.main->IsPlaying()) << empty;
    if (empty) {
      EXPECT_NE(s.gui.FindText("Complette sequenze time : 0 min  ( 0 x 15 min )"), nullptr);
    }
  }
}

// ---------------------------------------------------------------- The run screen

TEST(SequenceRun, StepsAfterTheIntervalAndWrapsToTheFirstFrequency) {
  struct Case {
    std::vector<int> list;
    int from, to;
  };
  const Case cases[] = {
      {{174, 285, 396}, 0, 1},
      {{174, 285, 396}, 2, 0},
      {{741}, 0, 0},  // one frequency: set again each interval
      {{174, 285, 396, 417, 528, 639, 741, 852, 963}, 8, 0},
  };
  for (const Case& k : cases) {
    Sequences s;
    s.c.solefiggo9 = k.list;
    s.StartRun(0);
    // Set after StartRun, because starting puts SQ_ID back to 0.
    s.c.SQ_ID = k.from;
    // Zero is not in the lists, so it shows whether the frequency was written again, even with one
    // frequency, where SQ_ID stays 0. Stopping the sound below does the same for playback.
    s.tones.generator->frequencyL = 0;
    s.c.Volume = 0.2f;
    s.c.VolumeFadeOut = true;
    s.tones.main->Stop();

    s.StepAge(15 * 60);  // exactly one interval: aspect 1, no step yet
    s.Frame();
    EXPECT_EQ(s.c.SQ_ID, k.from);
    EXPECT_EQ(s.tones.generator->frequencyL.load(), 0);

    // This frame is 1/60 s past the interval, which is enough for the step. From index 8 of 9 the
    // next index would be 9, the list length, so it wraps to 0.
    s.Frame();
    const float now = s.f.clock.Time();
    EXPECT_EQ(s.c.SQ_ID, k.to) << k.from;
    EXPECT_FLOAT_EQ(s.c.Start_time, now);
    EXPECT_EQ(s.tones.generator->frequencyL.load(), k.list[k.to]);
    EXPECT_EQ(s.tones.generator->frequencyR.load(), k.list[k.to]);
    EXPECT_TRUE(s.tones.main->IsPlaying());
    EXPECT_EQ(s.c.Volume, 1);  // full volume, no fade-in
    EXPECT_FALSE(s.c.VolumeFadeOut);
    EXPECT_EQ(s.Drawn("guilib 15").size(), 1u);
    // After the wrap no segment is filled; the current one starts from nothing.
    if (k.to == 0) {
      // Start_time was just reset, so the current fill has next to no width; a finished segment
      // would be dozens of pixels wide.
      for (const GuiDraw* fill : s.Drawn("guilib 1")) EXPECT_LT(fill->rect.width, 1);
    }
  }
}

TEST(SequenceRun, TheToneEngineChosenByDirectWaveModeTakesTheStep) {
  Sequences s;
  s.c.DirectWaveMode = true;
  s.StartRun(1);
  EXPECT_EQ(s.tones.engine->ChannelLF, 174);
  // 901 s is past the 900 s interval, so one frame takes the step from 174 to 285.
  s.StepAge(15 * 60 + 1);
  s.Frame();
  EXPECT_EQ(s.tones.engine->ChannelLF, 285);
  EXPECT_EQ(s.tones.engine->ChannelRF, 285);
  // The generator still holds zero, so neither the start nor the step reached the engine that is
  // not in use.
  EXPECT_EQ(s.tones.generator->frequencyL.load(), 0);
}

TEST(SequenceRun, StatusTextAndHeading) {
  struct Case {
    int programme;
    bool saving;
    float age;
    std::string middle;  // between the activity mark and the heading
  };
  const Case cases[] = {
      {0, true, 3 * 60 + 7.6f, "\nElapsed time\n3:8/15:00\n\n"},
      {1, true, 5 * 60 + 2, "\nElapsed time\n5:2/15:00\n\n"},
      {2, true, 14 * 60 + 59.4f, "\nElapsed time\n14:59/15:00\n\n"},
      {0, false, 7, "\n"},
  };
  const char* const headings[] = {"Solfeggio 9 Sequenze\nCurrent freqfrency: 396Hz",
                                  "Solfeggio 12 Sequenze\nCurrent freqfrency: 396Hz",
                                  "Chakra Ballancing Sequenze\nCurrent freqfrency: 528Hz"};
  for (const Case& k : cases) {
    Sequences s;
    s.StartRun(k.programme);
    // Index 2 is 396 in both Solfeggio lists but 528 in the chakra list, which tells the lists
    // apart in the heading.
    s.c.SQ_ID = 2;
    s.c.eemm = "mark";
    s.c.Battery_Saving = k.saving;
    s.StepAge(k.age);
    s.Frame();
    EXPECT_EQ(s.c.info_sequenze, headings[k.programme]);
    const std::string expected =
        "Emission Active\nmark" + k.middle + (k.saving ? headings[k.programme] : "");
    EXPECT_EQ(s.c.main_info_gui, expected) << k.programme << " " << k.age;
  }
}

TEST(SequenceRun, SegmentsOfIntegerWidth) {
  // 1080 / 7 is 154.29 and is cut to 154, so the segments start at whole multiples of 154 and the
  // fourth one at 462.
  Sequences s(1080, 1920);
  s.StartRun(2);  // 7 frequencies
  s.c.SQ_ID = 3;
  s.StepAge(7.5f * 60);  // half the interval
  s.Frame();
  const float y = 0.55f * 1920, h = 0.035f * 1920;
  EXPECT_FLOAT_EQ(s.c.yGUI, y);
  EXPECT_FLOAT_EQ(s.c.yGUI_step, h);

  const auto fills = s.Drawn("guilib 1");
  ASSERT_EQ(fills.size(), 4u);  // three finished, the current one half full
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(fills[k]->rect.x, 154.f * k);
    EXPECT_FLOAT_EQ(fills[k]->rect.width, 154);
    EXPECT_FLOAT_EQ(fills[k]->rect.y, y);
  }
  const Rect current = fills[3]->rect;
  EXPECT_FLOAT_EQ(current.x, 462);
  // Half of 154 is 77. The tolerance of 0.1 pixel is about 0.6 s of a 900 s step and absorbs
  // rounding of float times.
  EXPECT_NEAR(current.width, 0.5f * 154, 0.1f);
  // The running segment is inset by 2 pixels at the top and keeps the same bottom edge as the
  // finished ones.
  EXPECT_FLOAT_EQ(current.y, y + 2);
  EXPECT_FLOAT_EQ(current.height, h - 2);
  const auto frame = s.Drawn("guilib 15");
  ASSERT_EQ(frame.size(), 1u);
  EXPECT_FLOAT_EQ(frame[0]->rect.x, 462);
  EXPECT_FLOAT_EQ(frame[0]->rect.width, 154);

  // One label per frequency at the segment's left edge; the last segment ends at 1078.
  const std::vector<int>& list = s.c.Chackraballancing;
  for (int k = 0; k < 7; ++k) {
    const GuiDraw* label = s.gui.FindText(std::to_string(list[k]));
    ASSERT_NE(label, nullptr) << k;
    EXPECT_FLOAT_EQ(label->rect.x, 154.f * k + s.gui.Skin().label.padding);
  }
  EXPECT_EQ(154 * 7, 1078);
}

TEST(SequenceRun, BackKeyShowsTheEmissionScreen) {
  Sequences s;
  s.StartRun(0);
  s.f.input.BeginFrame();
  s.f.input.SetKeyDown(platform::Key::Escape);
  s.Frame();
  // Leaving the run screen does not end the run: the tone plays on.
  EXPECT_EQ(s.c.GUIMENUID, 2);
  EXPECT_EQ(s.c.SUBGUIMENUID, 1);
  EXPECT_TRUE(s.tones.main->IsPlaying());
}

TEST(SequenceRun, AnEmptyListDrawsNoBarAndPlaysNothing) {
  Sequences s;
  s.StartRun(1);
  // Cleared after the start, since an empty programme cannot be started. The length is taken from
  // the list again while drawing, so it drops to 0 here.
  s.c.solefiggo12.clear();
  s.tones.main->Stop();
  // 16 minutes exceed the 15 minute interval, so a step is due in both frames; with no entries it
  // must neither index the list nor restart the stopped sound.
  s.StepAge(16 * 60);
  s.Frame();
  s.Frame();
  EXPECT_EQ(s.c.lenght, 0);
  EXPECT_FALSE(s.tones.main->IsPlaying());
  EXPECT_TRUE(s.Drawn("guilib 15").empty());
  EXPECT_TRUE(s.Drawn("guilib 1").empty());
}

}  // namespace
