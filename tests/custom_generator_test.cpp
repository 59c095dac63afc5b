/*
 * Drives the generator screen one repaint at a time with made-up pointer, key and touch input,
 * then checks the draw list, the script's fields and the tone engines. Most tests build a fresh
 * Generator, change its fields, call Frame once to fill the draw list and look up a control's rect
 * there before pressing it. A later Frame replaces that list, so texts and rects have to be read
 * after the repaint they belong to. The typing tests send GUI key events, the plus and minus test
 * sets key state on the input service, and the bookmark tests pair touches with pointer events.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/base_script.h"
#include "fake_services.h"
#include "platform/log.h"
#include "platform/null/recording_gui.h"
#include "screens/generator/generator_bookmarks.h"
#include "tone/freqfrency_generator.h"
#include "tone/wav_engine.h"

namespace {

using platform::GuiDraw;
using platform::GuiEventType;
using platform::RecordingGui;
using platform::Rect;
using testing_support::FakeServices;
using testing_support::Pictures;

constexpr float kW = 540, kH = 960;

// Sub-screen 2 on a 540 x 960 screen, emitters 0 (one layer) and 1, 2 (two layers),
// wired to both tone engines.
struct Generator {
  // The members are built in the order they are declared below, whatever this list says: services
  // exists by the time c takes it, and tones comes last because it needs services, the audio fake
  // and c.
  Generator() : c(services) {
    c.GUICFreqfrency = Pictures("gen", 22);
    c.menu_items = Pictures("menu", 38);
    c.CoilsImage = Pictures("coil", 3);
    c.DoualLayer = {false, true, true};
    // Indexed by FreqfrencyStepID: 0 steps by 0.1 Hz and 3 by 100 Hz.
    c.FreqfrencyStepLib = {0.1f, 1, 10, 100};
    c.LeftCFreqfrency = c.RightCFreqfrency = 125;
    // Starting an emission turns this into 2, so the tests read it to see whether one was started.
    c.GUIMENUID = 1;
    c.SUBGUIMENUID = 2;
    // The side of a control, 0.08 x 960 = 76.8; the rects the tests compute by hand use the same
    // fraction.
    c.mit = 0.08f * kH;
  }

  // The clock moves before the repaint, so whatever is timed sees 1/60 s for each call and 30
  // calls make half a second. Without events it is still a repaint, in which a held control acts
  // again.
  void Frame(const std::vector<platform::GuiInput>& events = {}) {
    f.clock.Advance(1 / 60.);
    gui.Frame([&] { c.CustomFreqffencyGeneratorGUI(); }, events);
  }
  // Both events go into one frame, so a single call is a whole click, and the draw list afterwards
  // already shows its effect.
  void Tap(const Rect& r) {
    const float x = r.x + r.width / 2, y = r.y + r.height / 2;
    Frame({RecordingGui::Press(x, y), RecordingGui::Release(x, y)});
  }
  // Down for one frame, up in the next: a held control acts once, a button on release.
  void PressAndRelease(const Rect& r) {
    const float x = r.x + r.width / 2, y = r.y + r.height / 2;
    Frame({RecordingGui::Press(x, y)});
    Frame({RecordingGui::Release(x, y)});
  }
  // Every rect at which the last Repaint drew this picture, in drawing order.
  std::vector<Rect> Drawn(const std::string& name) const {
    std::vector<Rect> out;
    // The kind is tested first, so the picture pointer is followed for picture draws alone.
    for (const GuiDraw& d : gui.Draws())
      if (d.kind == GuiDraw::Kind::Picture && d.picture->Name() == name) out.push_back(d.rect);
    return out;
  }
  // Row counts matches in drawing order: 0 is channel A or the coupled row, 1 is channel B. A
  // missing control fails the test without stopping it, and the rect returned lies off the screen,
  // so the tap that follows hits nothing.
  Rect Control(const std::string& name, std::size_t row = 0) const {
    const auto rects = Drawn(name);
    EXPECT_GT(rects.size(), row) << name;
    return rects.size() > row ? rects[row] : Rect{-100, -100, 1, 1};
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const GuiDraw& d : gui.Draws())
      if (d.kind == GuiDraw::Kind::Text) out.push_back(d.text);
    return out;
  }

  // Declaration order matters here: gui is handed to services by address, and services, f.audio
  // and c are all used to build tones.
  FakeServices f{540, 960};
  RecordingGui gui{kW, kH};
  platform::Services services = f.With({.gui = &gui});
  app::BaseScript c;
  testing_support::ToneEngines tones{services, f.audio, c};
};

// Centred at the bottom edge: x runs from 231.6 to 308.4 and y from 883.2 to 960.
const Rect kStart{270 - 0.04f * kH, 0.92f * kH, 0.08f * kH, 0.08f * kH};

// The emitter's layer flag decides the layout during the repaint, with no click: two layers offer
// the toggle and two rows, one layer forces coupling.
TEST(CustomGenerator, CouplingToggleOnlyForADualLayerEmitter) {
  struct Case {
    int selected;
    bool toggle;  // offered; otherwise the channels are coupled
  };
  // 3 and -1: a stored choice the content no longer has counts as model 0.
  for (const Case& k :
       {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, false}, Case{-1, false}}) {
    Generator g;
    g.c.SelectedCoilID = k.selected;
    g.c.RightCFreqfrency = 300;
    g.Frame();
    // The toggle has two pictures: gen 10 while the channels are separate, gen 11 while they are
    // coupled.
    EXPECT_EQ(g.Drawn("gen 10").size(), k.toggle ? 1u : 0u) << k.selected;
    EXPECT_TRUE(g.Drawn("gen 11").empty()) << k.selected;
    EXPECT_EQ(g.c.SyncChannels, !k.toggle) << k.selected;
    // Each frequency row draws one gen 12, so its count is the number of rows.
    EXPECT_EQ(g.Drawn("gen 12").size(), k.toggle ? 2u : 1u) << k.selected;
    // Coupling overwrites the right channel with the left one, so 300 becomes 125; separate
    // channels keep it.
    EXPECT_EQ(g.c.RightCFreqfrency, k.toggle ? 300 : 125) << k.selected;
  }
}

// The right channel starts at 300 to show that the left value replaces it before either engine is
// started.
TEST(CustomGenerator, SingleLayerEmitsTheSameFrequencyOnBothChannels) {
  for (bool direct : {false, true}) {
    Generator g;
    // Chooses which engine receives the tone: the WAV engine when set, the streaming generator
    // otherwise.
    g.c.DirectWaveMode = direct;
    g.c.RightCFreqfrency = 300;
    g.Frame();
    g.Tap(g.Control("gen 12"));  // one step of 0.1 Hz up
    g.Tap(kStart);
    EXPECT_EQ(g.c.GUIMENUID, 2) << direct;
    EXPECT_FLOAT_EQ(g.c.LeftCFreqfrency, 125.1f) << direct;
    EXPECT_EQ(g.c.RightCFreqfrency, g.c.LeftCFreqfrency) << direct;
    if (direct) {
      // The WAV engine holds whole hertz, so 125.1 arrives as 125.
      EXPECT_EQ(g.tones.engine->ChannelLF, 125);
      EXPECT_EQ(g.tones.engine->ChannelRF, 125);
    } else {
      // The generator gets the float unchanged, which is why exact equality holds here.
      EXPECT_EQ(g.tones.generator->frequencyL.load(), g.c.LeftCFreqfrency);
      EXPECT_EQ(g.tones.generator->frequencyR.load(), g.c.LeftCFreqfrency);
    }
    EXPECT_EQ(g.c.CustomGUISCreenInfo, "User Freqfrency \nLeft C[125.1Hz] Right C[125.1Hz]");
  }
}

TEST(CustomGenerator, SeparateRowsEachChangeTheirOwnChannel) {
  Generator g;
  g.c.SelectedCoilID = 1;
  // Step 3 is 100 Hz, so the left channel goes from 125 up to 225 and the right one from 125 down
  // to 25.
  g.c.FreqfrencyStepID = 3;
  g.Frame();
  g.Tap(g.Control("gen 12", 0));
  EXPECT_EQ(g.c.LeftCFreqfrency, 225);
  EXPECT_EQ(g.c.RightCFreqfrency, 125);
  g.Tap(g.Control("gen 13", 1));
  EXPECT_EQ(g.c.LeftCFreqfrency, 225);
  EXPECT_EQ(g.c.RightCFreqfrency, 25);

  // Rows sit at 0.4·H and one control height lower; labels with two decimals.
  EXPECT_FLOAT_EQ(g.Control("gen 15", 0).y, 0.4f * kH);
  // 384 + 76.8 = 460.8.
  EXPECT_FLOAT_EQ(g.Control("gen 15", 1).y, 0.4f * kH + 0.08f * kH);
  const auto texts = g.Texts();
  for (const char* line : {"Channel A", "[ 225.00 Hz ]", "[ 25.00 Hz ]"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;

  g.Tap(kStart);
  EXPECT_EQ(g.tones.generator->frequencyL.load(), 225);
  EXPECT_EQ(g.tones.generator->frequencyR.load(), 25);
  // The info line rounds to one decimal, unlike the two decimals of the row labels.
  EXPECT_EQ(g.c.main_info_gui, "User Freqfrency \nLeft C[225.0Hz] Right C[25.0Hz]");
}

// A step that would leave the range lands on its limit instead of being dropped.
TEST(CustomGenerator, StepsStayWithinThreeAndTwentyThreeThousandHertz) {
  struct Case {
    float from;
    int step_id;
    const char* control;
    float to;
  };
  // For example, 3.05 - 0.1 = 2.95 is raised to 3, 22950 + 100 = 23050 is cut to 23000, and 125 -
  // 10 = 115 passes unchanged. Gen 12 and 13 step up and down once a click; gen 14 and 15 do so
  // while held.
  const Case cases[] = {
      {3, 0, "gen 13", 3},         {3.05f, 0, "gen 13", 3},     {50, 3, "gen 13", 3},
      {3, 3, "gen 15", 3},         {23000, 3, "gen 12", 23000}, {22999.9f, 1, "gen 14", 23000},
      {22950, 3, "gen 12", 23000}, {125, 2, "gen 13", 115},
  };
  for (const Case& k : cases) {
    Generator g;
    g.c.SelectedCoilID = 1;
    g.c.FreqfrencyStepID = k.step_id;
    g.c.LeftCFreqfrency = k.from;
    g.Frame();
    // Two frames are used because the table mixes both kinds of control, and this way each of them
    // steps exactly once.
    g.PressAndRelease(g.Control(k.control));
    EXPECT_FLOAT_EQ(g.c.LeftCFreqfrency, k.to) << k.from << " " << k.control;
  }
}

// Drawing alone corrects the value, without a tap. In the coupled run the first repaint copies
// 30000 to the right and then cuts the left to 23000; the second copies 23000.
TEST(CustomGenerator, AStoredFrequencyAboveTheRangeIsLoweredWhenItsRowIsDrawn) {
  for (bool coupled : {false, true}) {
    Generator g;
    g.c.SelectedCoilID = coupled ? 0 : 1;
    g.c.LeftCFreqfrency = g.c.RightCFreqfrency = 30000;
    g.Frame();
    EXPECT_EQ(g.c.LeftCFreqfrency, 23000) << coupled;
    g.Frame();  // the coupled row copies the left channel before lowering it
    EXPECT_EQ(g.c.RightCFreqfrency, 23000) << coupled;
    const auto texts = g.Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "[ 23000.00 Hz ]"), texts.end());
  }
}

TEST(CustomGenerator, HeldStepControlStepsOncePerRepaint) {
  Generator g;
  g.c.SelectedCoilID = 1;
  g.c.FreqfrencyStepID = 1;
  g.Frame();
  const Rect held = g.Control("gen 14");
  const float x = held.x + held.width / 2, y = held.y + held.height / 2;
  // The repaint that carries the press already counts as one step, 125 to 126; the four below
  // bring it to 130, and the release adds none.
  g.Frame({RecordingGui::Press(x, y)});
  EXPECT_EQ(g.c.LeftCFreqfrency, 126);
  for (int k = 0; k < 4; ++k) g.Frame();
  EXPECT_EQ(g.c.LeftCFreqfrency, 130);
  g.Frame({RecordingGui::Release(x, y)});
  g.Frame();
  EXPECT_EQ(g.c.LeftCFreqfrency, 130);

  // A single-step control held down steps once, on release.
  const Rect single = g.Control("gen 13");
  const float sx = single.x + single.width / 2, sy = single.y + single.height / 2;
  g.Frame({RecordingGui::Press(sx, sy)});
  for (int k = 0; k < 4; ++k) g.Frame();
  EXPECT_EQ(g.c.LeftCFreqfrency, 130);
  g.Frame({RecordingGui::Release(sx, sy)});
  EXPECT_EQ(g.c.LeftCFreqfrency, 129);
}

TEST(CustomGenerator, StepSizeButtons) {
  Generator g;
  g.Frame();
  // The step comes from the library even before a button set FreqfrencyStep.
  EXPECT_EQ(g.c.FreqfrencyStep, 0);
  // Each size has a pair of pictures, the even number when it is not chosen and the odd one when
  // it is: gen 1 marks size 0 as chosen, and after the tap on gen 4 it is gen 5 and gen 0.
  EXPECT_EQ(g.Drawn("gen 1").size(), 1u);
  for (const char* other : {"gen 2", "gen 4", "gen 6"}) EXPECT_EQ(g.Drawn(other).size(), 1u);

  g.Tap(g.Control("gen 4"));
  EXPECT_EQ(g.c.FreqfrencyStepID, 2);
  EXPECT_EQ(g.c.FreqfrencyStep, 10);
  EXPECT_EQ(g.Drawn("gen 5").size(), 1u);
  EXPECT_EQ(g.Drawn("gen 0").size(), 1u);

  // 7 is not in the step library, so it would turn back into 10 if the click were acted on.
  g.c.FreqfrencyStep = 7;  // a click on the chosen size does nothing
  g.Tap(g.Control("gen 5"));
  EXPECT_EQ(g.c.FreqfrencyStepID, 2);
  EXPECT_EQ(g.c.FreqfrencyStep, 7);

  // Step bar: six controls of ⌊W/6⌋ - 5 at 0.3·H.
  const Rect first = g.Control("gen 0");
  EXPECT_FLOAT_EQ(first.y, 0.3f * kH);
  EXPECT_FLOAT_EQ(first.width, 85);
  EXPECT_FLOAT_EQ(first.height, 0.08f * kH);
}

// Reset sets both channels to 100 Hz whether or not they are coupled, and leaves the coupling as
// it was, as the toggle picture tapped next shows.
TEST(CustomGenerator, ResetAndToggle) {
  for (bool coupled : {false, true}) {
    Generator g;
    g.c.SelectedCoilID = 1;
    // With two layers the stored choice is respected; a single-layer emitter would override it.
    g.c.SyncChannels = coupled;
    g.c.LeftCFreqfrency = 700;
    g.c.RightCFreqfrency = 9000;
    g.Frame();
    g.Tap(g.Control("gen 8"));
    EXPECT_EQ(g.c.LeftCFreqfrency, 100) << coupled;
    EXPECT_EQ(g.c.RightCFreqfrency, 100) << coupled;

    g.Tap(g.Control(coupled ? "gen 11" : "gen 10"));
    EXPECT_EQ(g.c.SyncChannels, !coupled);
    EXPECT_EQ(g.Drawn(coupled ? "gen 10" : "gen 11").size(), 1u);
    // The tap has reversed the mode, so the run that began coupled now has two rows and the other
    // has one.
    EXPECT_EQ(g.Drawn("gen 12").size(), coupled ? 2u : 1u);
    const auto texts = g.Texts();
    // The coupled row is headed Freqfrency; Channel B appears when the rows are separate.
    EXPECT_NE(std::find(texts.begin(), texts.end(), coupled ? "Channel B" : "Freqfrency"),
              texts.end());
  }
}

}  // namespace

namespace {

using KC = platform::GuiInput::KeyCode;

// The middle of a frequency row's readout, between its step buttons.
platform::GuiInput ReadoutPress(int row, bool press) {
  // Row 0 has its middle at 384 + 38.4 = 422.4, row 1 at 499.2.
  const float x = kW / 2, y = 0.4f * kH + 0.08f * kH * (static_cast<float>(row) + 0.5f);
  return press ? RecordingGui::Press(x, y) : RecordingGui::Release(x, y);
}

// Only digits are taken, so what the field shows is what applies; a value out of the range
// is refused with the rule beside the field, which keeps the focus and the value as it was.
TEST(CustomGeneratorTyping, AClickedReadoutTakesATypedFrequency) {
  using G = RecordingGui;
  const platform::GuiInput kReturn = G::Key(KC::Return), kEscape = G::Key(KC::Escape);
  const platform::GuiInput kTab = G::Key(KC::Tab);
  const platform::GuiInput kElsewhere = G::Press(kW / 2, 0.75f * kH);  // on the chart
  struct Case {
    const char* name;
    bool coupled;
    int row;  // 0: the coupled row or channel A, 1: channel B
    std::vector<platform::GuiInput> keys;
    float left, right;     // afterwards, from 125 and 300 (coupled: 125 and 125)
    const char* label;     // the edited row's number line afterwards
    bool refused = false;  // the field keeps the focus and shows the rule
  };
  // Return and Tab both apply the text, and Tab then moves to the other row, from B back to A as
  // well. Characters that are not digits drop out, so 4a3-2.5 becomes 4325. Backspace clears the
  // selected text, and applying an empty field keeps the old value. A null label means the number
  // line is not checked.
  const Case cases[] = {
      {"a point at the end", false, 0, {G::Type("432."), kReturn}, 432, 300, "[ 432.00 Hz ]"},
      {"a point is not taken", false, 0, {G::Type("432.7"), kReturn}, 4327, 300, "[ 4327.00 Hz ]"},
      {"the top of the range",
       false,
       0,
       {G::Type("23000"), kReturn},
       23000,
       300,
       "[ 23000.00 Hz ]"},
      {"the bottom of the range", false, 0, {G::Type("3"), kReturn}, 3, 300, "[ 3.00 Hz ]"},
      {"above the range", false, 0, {G::Type("44099"), kReturn}, 125, 300, nullptr, true},
      {"below the range", false, 0, {G::Type("2"), kReturn}, 125, 300, nullptr, true},
      {"zero", false, 1, {G::Type("0"), kTab}, 125, 300, nullptr, true},
      {"only digits", false, 0, {G::Type("4a3-2.5"), kReturn}, 4325, 300, nullptr},
      {"channel B", false, 1, {G::Type("250"), kReturn}, 125, 250, "[ 250.00 Hz ]"},
      {"tab on to channel B",
       false,
       0,
       {G::Type("432"), kTab, G::Type("528"), kReturn},
       432,
       528,
       "[ 528.00 Hz ]"},
      {"tab back to channel A",
       false,
       1,
       {G::Type("528"), kTab, G::Type("432"), kReturn},
       432,
       528,
       "[ 432.00 Hz ]"},
      {"coupled sets both", true, 0, {G::Type("528"), kReturn}, 528, 528, "[ 528.00 Hz ]"},
      {"escape cancels", false, 0, {G::Type("432"), kEscape}, 125, 300, "[ 125.00 Hz ]"},
      {"a click elsewhere cancels", false, 0, {G::Type("432"), kElsewhere}, 125, 300, nullptr},
      {"nothing typed keeps the value",
       false,
       0,
       {G::Key(KC::Backspace), kReturn},
       125,
       300,
       "[ 125.00 Hz ]"},
      {"return at once keeps it", false, 1, {kReturn}, 125, 300, "[ 300.00 Hz ]"},
  };
  for (const Case& c : cases) {
    Generator g;
    g.c.SelectedCoilID = 1;
    g.c.SyncChannels = c.coupled;
    // In the coupled cases the next repaint replaces this with 125.
    g.c.RightCFreqfrency = 300;
    g.Frame();
    g.Frame({ReadoutPress(c.row, true), ReadoutPress(c.row, false)});
    ASSERT_TRUE(g.gui.HasKeyboardFocus()) << c.name;
    // The field holds the current value, all of it selected.
    const auto texts = g.Texts();
    // The field shows whole hertz, 125, where the readout had 125.00.
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.row == 0 ? "125" : "300"), texts.end())
        << c.name;
    // One event a frame, so a focus change made by Tab is in place before the next text arrives.
    for (const platform::GuiInput& k : c.keys) g.Frame({k});
    g.Frame();
    EXPECT_EQ(g.gui.HasKeyboardFocus(), c.refused) << c.name;
    EXPECT_EQ(g.c.LeftCFreqfrency, c.left) << c.name;
    EXPECT_EQ(g.c.RightCFreqfrency, c.right) << c.name;
    const auto after = g.Texts();
    if (c.label) {
      EXPECT_NE(std::find(after.begin(), after.end(), c.label), after.end()) << c.name;
    }
    // The rule has to be shown when a value is refused and be absent in all other cases.
    EXPECT_EQ(std::find(after.begin(), after.end(), "Whole hertz, 3 to 23000") != after.end(),
              c.refused)
        << c.name;
  }
}

// The keys act on the left channel: while the rows are separate the right one stays at 300, and
// while coupled both end at 225. The range limits hold as for the buttons, so 22950 + 100 stops at
// 23000 and 50 - 100 at 3.
TEST(CustomGeneratorTyping, PlusAndMinusKeysStepLikeTheSingleStepButtons) {
  struct Case {
    bool coupled;
    int step_id;
    float from;
    std::vector<platform::Key> keys;  // one a frame
    float left, right;
  };
  using K = platform::Key;
  const Case cases[] = {
      {false, 3, 125, {K::Plus, K::Plus}, 325, 300}, {false, 2, 125, {K::Minus}, 115, 300},
      {false, 3, 22950, {K::Plus}, 23000, 300},      {false, 3, 50, {K::Minus}, 3, 300},
      {true, 3, 125, {K::Plus}, 225, 225},
  };
  for (const Case& c : cases) {
    Generator g;
    g.c.SelectedCoilID = 1;
    g.c.SyncChannels = c.coupled;
    g.c.FreqfrencyStepID = c.step_id;
    g.c.LeftCFreqfrency = c.from;
    g.c.RightCFreqfrency = 300;
    for (K k : c.keys) {
      // BeginFrame comes before SetKeyDown, since it starts the new frame's input and the key has
      // to belong to the repaint that follows.
      g.f.input.BeginFrame();
      g.f.input.SetKeyDown(k);
      g.Frame();
    }
    // A frame without a key shows that the last press does not step a second time.
    g.f.input.BeginFrame();
    g.Frame();
    EXPECT_EQ(g.c.LeftCFreqfrency, c.left) << c.from;
    EXPECT_EQ(g.c.RightCFreqfrency, c.right) << c.from;
  }
}

}  // namespace

namespace {

// The bookmark button and chips on the 540 x 960 screen: the button left of the exit
// button, chip k at x = 135k in the band at y = 0.56 H + 2, 34.4 high.
const Rect kSaveBookmark{540 - 2 * 0.08f * kH, 0.92f * kH, 0.08f * kH, 0.08f * kH};
// Holds for an unscrolled strip. Chips are 135 apart and 129 wide, which leaves a gap of 6, and
// four of them fill the 540.
Rect Chip(int k) {
  return {135.f * static_cast<float>(k), 0.56f * kH + 2, 129, 0.04f * kH - 4};
}

// Picks texts by height alone, between 537.6 and 576, so chips that are scrolled out and not drawn
// do not appear.
std::vector<std::string> ChipTexts(const Generator& g) {
  std::vector<std::string> out;
  for (const GuiDraw& d : g.gui.Draws())
    if (d.kind == GuiDraw::Kind::Text && d.rect.y > 0.56f * kH && d.rect.y < 0.6f * kH)
      out.push_back(d.text);
  return out;
}

// Finger 0 as the host reports it (y grows upward) with the GUI events of the frame.
void TouchFrame(Generator& g, platform::TouchPhase phase, float x, float y, float dx,
                const std::vector<platform::GuiInput>& events) {
  // The touch state must be in place before Frame repaints, because the screen reads the finger
  // from the input service and the click from the GUI events.
  g.f.input.BeginFrame();
  platform::Touch t;
  t.phase = phase;
  t.x = x;
  // Pointer events count y downwards, so the middle of a chip at 556.8 is reported as 403.2.
  t.y = kH - y;
  t.delta_x = dx;
  // A finger that has been lifted is reported as no touch at all, not as one in the Ended phase.
  g.f.input.SetTouches(phase == platform::TouchPhase::Ended ? std::vector<platform::Touch>{}
                                                            : std::vector<platform::Touch>{t});
  g.Frame(events);
}

TEST(CustomGeneratorBookmarks, SaveNewestFirstTapLoadsLongPressRemoves) {
  Generator g;
  g.c.SelectedCoilID = 1;
  g.c.SyncChannels = false;
  g.c.RightCFreqfrency = 300;
  g.Frame();
  EXPECT_TRUE(ChipTexts(g).empty());
  g.Tap(kSaveBookmark);
  g.c.LeftCFreqfrency = 500;
  g.Tap(kSaveBookmark);
  g.c.LeftCFreqfrency = 125;
  // The order goes from 125 to 500, 125 and back to 125, 500: saving a kept pair moves it and adds
  // no second entry.
  g.Tap(kSaveBookmark);  // already kept: moves to the front
  g.Frame();
  EXPECT_EQ(g.f.settings.GetString("GeneratorBookmarks"), "125:300;500:300");
  EXPECT_EQ(ChipTexts(g), (std::vector<std::string>{"125 | 300", "500 | 300"}));
  const auto texts = g.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Bookmark saved"), texts.end());

  // A tap loads the pair and starts nothing.
  g.Tap(Chip(1));
  EXPECT_EQ(g.c.LeftCFreqfrency, 500);
  EXPECT_EQ(g.c.RightCFreqfrency, 300);
  EXPECT_EQ(g.c.GUIMENUID, 1);

  // A long press removes the chip; its release loads nothing.
  g.c.LeftCFreqfrency = 777;
  const Rect r = Chip(0);
  const float x = r.x + r.width / 2, y = r.y + r.height / 2;
  TouchFrame(g, platform::TouchPhase::Began, x, y, 0, {RecordingGui::Press(x, y)});
  // 30 x 1/60 s brings the press to half a second with both chips still drawn; the ten frames
  // after the check carry it past the limit.
  for (int k = 0; k < 30; ++k) TouchFrame(g, platform::TouchPhase::Stationary, x, y, 0, {});
  EXPECT_EQ(ChipTexts(g).size(), 2u) << "removed after half a second";
  for (int k = 0; k < 10; ++k) TouchFrame(g, platform::TouchPhase::Stationary, x, y, 0, {});
  // The remaining chip has moved into slot 0, under the finger, so a release taken as a tap would
  // load 500 over the 777.
  TouchFrame(g, platform::TouchPhase::Ended, x, y, 0, {RecordingGui::Release(x, y)});
  g.Frame();
  EXPECT_EQ(ChipTexts(g), std::vector<std::string>{"500 | 300"});
  EXPECT_EQ(g.f.settings.GetString("GeneratorBookmarks"), "500:300");
  EXPECT_EQ(g.c.LeftCFreqfrency, 777);
}

TEST(CustomGeneratorBookmarks, TwelveAtMostAndADragScrollsWithoutLoading) {
  Generator g;
  g.c.SelectedCoilID = 0;  // one layer: the coupled pair is saved
  g.Frame();
  // Saves 100 to 112, one more than fits; the oldest, 100, drops out and leaves 112 at the front
  // and 101 at the back.
  for (int k = 0; k < 13; ++k) {
    g.c.LeftCFreqfrency = static_cast<float>(100 + k);
    g.Tap(kSaveBookmark);
  }
  g.Frame();
  std::vector<app::GeneratorBookmark> kept;
  ASSERT_TRUE(app::ParseGeneratorBookmarks(g.f.settings.GetString("GeneratorBookmarks"), &kept));
  ASSERT_EQ(kept.size(), 12u);
  EXPECT_EQ(kept.front(), (app::GeneratorBookmark{112, 112}));
  EXPECT_EQ(kept.back(), (app::GeneratorBookmark{101, 101}));
  // Equal channels give a chip one number with its unit instead of a pair.
  EXPECT_EQ(ChipTexts(g), (std::vector<std::string>{"112 Hz", "111 Hz", "110 Hz", "109 Hz"}))
      << "four chips fit the width";

  const Rect r = Chip(1);
  const float x = r.x + r.width / 2, y = r.y + r.height / 2;
  TouchFrame(g, platform::TouchPhase::Began, x, y, 0, {RecordingGui::Press(x, y)});
  TouchFrame(g, platform::TouchPhase::Moved, x - 100, y, -100, {RecordingGui::Drag(x - 100, y)});
  // Another repaint with the finger at rest, so that the draw list shows the scrolled position.
  TouchFrame(g, platform::TouchPhase::Moved, x - 100, y, 0, {});
  const GuiDraw* second = g.gui.FindText("111 Hz");
  ASSERT_NE(second, nullptr);
  EXPECT_FLOAT_EQ(second->rect.x, 135 - 100 + 4);  // inside the label padding
  // 40 frames are about 0.67 s, long enough to remove a chip had the finger not moved.
  for (int k = 0; k < 40; ++k) TouchFrame(g, platform::TouchPhase::Stationary, x - 100, y, 0, {});
  TouchFrame(g, platform::TouchPhase::Ended, x - 100, y, 0, {RecordingGui::Release(x - 100, y)});
  g.Frame();
  // The finger at 99.5 is still over the chip for 111, which now starts at 35, so a tap would have
  // loaded 111.
  EXPECT_EQ(g.c.LeftCFreqfrency, 112) << "a drag is no tap";
  // A pair such as 111:111 takes seven characters and a separator follows all but the last, so 12
  // x 8 - 1 = 95 means that none was removed.
  EXPECT_EQ(g.f.settings.GetString("GeneratorBookmarks").size(), kept.size() * 8 - 1)
      << "a drag is no long press";
}

// One bad part rejects the whole string, even when another pair in it is good, as in 125:300; with
// its empty end. Values outside 3 to 23000 count as damage too.
TEST(CustomGeneratorBookmarks, ADamagedStoredValueIsIgnoredWithOneWarning) {
  for (const char* stored : {"125:abc", "125", "125:300;", "2:300", "125:30000", "nan:5",
                             "125:300;;400:400", "125:300:400"}) {
    Generator g;
    g.f.settings.SetString("GeneratorBookmarks", stored);
    // The capture has to exist before the first repaint, which is when the stored value is read.
    platform::LogCapture log;
    g.Frame();
    g.Frame();
    // Two repaints give one warning, so the value is not reported again with each frame.
    EXPECT_EQ(log.Texts(platform::LogLevel::Warning).size(), 1u) << stored;
    EXPECT_TRUE(ChipTexts(g).empty()) << stored;
    EXPECT_EQ(g.f.settings.GetString("GeneratorBookmarks"), stored) << "left as it was";
  }
}

}  // namespace
