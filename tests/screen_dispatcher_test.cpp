/*
 * Drives app::BaseScript through its screens on fake services and checks what it draws, what
 * clicks change and which reports it sends. Screens builds and starts a controller; its Frame
 * moves the clock, calls Update and then OnGUI once per event, while ClickGui records the draw
 * calls and turns a pointer position into a button press. The records are cleared at the start of
 * an event, so what a test finds after Frame is the Repaint drawing. Many tests write GUIMENUID
 * and SUBGUIMENUID directly to enter a screen without clicking their way there.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/base_script.h"
#include "fake_services.h"
#include "platform/null/null_backends.h"

namespace {

using platform::GuiEventType;
using platform::Rect;
using platform::ScaleMode;
using platform::Touch;
using platform::TouchPhase;
using testing_support::FakeServices;
using testing_support::Named;
using testing_support::Pictures;
using testing_support::Reports;

// A GUI that keeps the calls of the last event and clicks where the test points: a
// button is clicked in a MouseUp event that lands inside it, and the click uses the
// event up, as a real GUI does, so a button drawn later in that event is not clicked.
class ClickGui : public platform::NullGui {
 public:
  // One recorded call. Only DrawTexture fills in the mode; buttons and labels leave it at its
  // default.
  struct Call {
    std::string what;  // picture name or text
    Rect r;
    ScaleMode mode = ScaleMode::StretchToFill;
  };

  // Has to run before OnGUI for every event, because Hit decides by the event type set here. It
  // also empties the vectors that FindPicture and FindButton point into, so a pointer from either
  // must not be used after the next event begins.
  void Begin(GuiEventType type) {
    SetEvent(type);
    pictures.clear();
    labels.clear();
    buttons.clear();
  }

  bool Button(const Rect& r, const std::string& text) override {
    buttons.push_back({text, r});
    return Hit(r);
  }
  bool Button(const Rect& r, const platform::Picture& image) override {
    buttons.push_back({Name(image), r});
    return Hit(r);
  }
  // Lays buttons out from left to right: in an area at x = 10, widths 50 and 30 land at x = 10 and
  // x = 60. The cursor moves on whether or not the button is hit, and only BeginArea sets it back.
  bool LayoutButton(const platform::Picture& image, float width, float height) override {
    const Rect r{area_.x + cursor_, area_.y, width, height};
    cursor_ += width;
    return Button(r, image);
  }
  void BeginArea(const Rect& r) override {
    area_ = r;
    cursor_ = 0;
  }
  void DrawTexture(const Rect& r, const platform::Picture& image, ScaleMode mode, bool) override {
    pictures.push_back({Name(image), r, mode});
  }
  void Label(const Rect& r, const std::string& text) override { labels.push_back({text, r}); }
  void Label(const Rect& r, const std::string& text, const platform::GuiStyle&) override {
    labels.push_back({text, r});
  }
  void ScrollLabel(const Rect& r, const std::string& text, bool) override {
    labels.push_back({text, r});
  }

  const Call* FindPicture(const std::string& name) const { return Find(pictures, name); }
  const Call* FindButton(const std::string& name) const { return Find(buttons, name); }

  // An empty picture gets a name of its own, so tests can compare a missing picture without
  // dereferencing null.
  static std::string Name(const platform::Picture& p) { return p ? p->Name() : "(none)"; }

  std::optional<std::pair<float, float>> pointer;  // where the next click lands
  std::vector<Call> pictures, labels, buttons;

 private:
  // The left and top edges count as inside, the right and bottom edges do not: with x = 0 and
  // width 100, a pointer at 0 hits and one at 100 misses, so buttons that merely touch cannot both
  // claim a point.
  bool Hit(const Rect& r) {
    if (CurrentEventType() != GuiEventType::MouseUp || !pointer) return false;
    const auto [px, py] = *pointer;
    if (px < r.x || px >= r.x + r.width || py < r.y || py >= r.y + r.height) return false;
    SetEvent(GuiEventType::Used);
    return true;
  }
  // Gives the first match in drawing order, or null when nothing of that name was drawn in the
  // last event.
  static const Call* Find(const std::vector<Call>& calls, const std::string& name) {
    for (const Call& c : calls)
      if (c.what == name) return &c;
    return nullptr;
  }

  Rect area_;
  float cursor_ = 0;
};

// A controller on a 540 x 960 screen with the delivered pictures, driven as the host
// drives it: the frame update, then Layout, the click's events, Repaint.
struct Screens {
  // The lists are filled and the settings written before Awake and Start run, so start-up already
  // sees them. The five tones are 100 to 104 Hz, named T0 to T4. With first_run false the stored
  // key makes the controller skip the first-run screens, which otherwise begin at -2.
  explicit Screens(bool first_run = true) : c(services) {
    for (int k = 0; k < 5; ++k) {
      c.FreqfrencyDB.push_back(100 + k);
      c.Title.push_back("T" + std::to_string(k));
      c.Description.push_back("D");
      c.CoverImageDB.emplace_back();
    }
    c.guilib = Pictures("guilib", 30);
    c.menu_items = Pictures("menu", 38);
    c.CoilsImage = Pictures("coil", 3);
    for (int k = 0; k < 7; ++k) c.eemmarr.push_back("e" + std::to_string(k));
    if (!first_run) f.settings.SetInt("emitter_ok", 1);
    c.Awake();
    c.Start();
    f.http.urls.clear();  // the start report
  }

  void Event(GuiEventType type) {
    gui.Begin(type);
    c.OnGUI();
  }
  // Steps the clock by 1/60 s. The touches are replaced on every call, so a plain Frame() hands
  // over an empty list, and the two mouse events are sent only while a pointer is set.
  void Frame(std::vector<Touch> touches = {}) {
    f.input.BeginFrame();
    f.input.SetTouches(std::move(touches));
    f.clock.Advance(1 / 60.);
    c.Update();
    Event(GuiEventType::Layout);
    if (gui.pointer) {
      Event(GuiEventType::MouseDown);
      Event(GuiEventType::MouseUp);
    }
    Event(GuiEventType::Repaint);
  }
  // Aims at the centre of the rectangle, runs one whole frame and then drops the pointer, so later
  // frames do not click again.
  void Click(const Rect& r) {
    gui.pointer = {r.x + r.width / 2, r.y + r.height / 2};
    Frame();
    gui.pointer.reset();
  }
  // Moves in whole frames, so it can stop up to about one frame past the given time, and it does
  // nothing if that time has already been reached.
  void RunUntil(float time) {
    while (f.clock.Time() < time) Frame();
  }
  float t() const { return f.clock.Time(); }

  // The order of these members matters: services is made from f and the address of gui, and c from
  // services, so c must be built last and destroyed first.
  FakeServices f{540, 960};
  ClickGui gui;
  platform::Services services = f.With({.gui = &gui});
  app::BaseScript c;
};

constexpr float kW = 540, kH = 960;
// The top edge is at 0.86 * 960 = 825.6, and Click aims at the centre, (270, 873.6).
const Rect kBottomBar{0, 0.86f * kH, kW, 0.1f * kH};

TEST(FirstRun, DeadlinesAloneReachTheLibraryAtAboutFortySeconds) {
  Screens s;
  ASSERT_EQ(s.c.GUIMENUID, -2);
  // Nothing is touched or clicked here, so time alone moves the screens on: 15 s on screen -2, 15
  // s more on -1 and 10 s on 0, which enters the library at about 40 s.
  std::vector<std::pair<int, float>> entered;
  while (s.t() < 50) {
    const int before = s.c.GUIMENUID;
    s.Frame();
    if (s.c.GUIMENUID != before) entered.push_back({s.c.GUIMENUID, s.t()});
  }
  ASSERT_EQ(entered.size(), 3u);
  const std::pair<int, float> expected[] = {{-1, 15}, {0, 30}, {1, 40}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(entered[k].first, expected[k].first);
    EXPECT_NEAR(entered[k].second, expected[k].second, 0.1) << entered[k].first;
  }
  EXPECT_EQ(Reports(s.f), (std::vector<std::string>{
                              "FirstTimeRun: StartScreen Promotion - timeover passed...",
                              "FirstTimeRun: TextSizeScreen - passed...",
                              "FirstTimeRun: StartScreen Promotion - timeover passed...",
                              "FirstTimeRun: FirstTimeInitialization Done...",
                          }));
  EXPECT_EQ(s.f.settings.GetInt("emitter_ok"), 1);
}

TEST(FirstRun, MoreThanFourTouchesPassEveryFirstRunScreenInOneEvent) {
  struct Case {
    int touches;
    int screen;
  };
  // One Layout event is sent without Update or a clock step, so five touches must carry the
  // controller from -2 past -1 and 0 to 1 within a single OnGUI call. Four touches change nothing,
  // send no report and store no key.
  for (const Case& k : {Case{4, -2}, Case{5, 1}, Case{6, 1}}) {
    Screens s;
    s.f.input.SetTouches(std::vector<Touch>(k.touches));
    s.Event(GuiEventType::Layout);
    EXPECT_EQ(s.c.GUIMENUID, k.screen) << k.touches;
    const auto expected = k.screen == 1 ? std::vector<std::string>{
                                              "FirstTimeRun: StartScreen Promotion - passed...",
                                              "FirstTimeRun: TextSizeScreen - passed...",
                                              "FirstTimeRun: FirstTimeInitialization Done...",
                                          }
                                        : std::vector<std::string>{};
    EXPECT_EQ(Reports(s.f), expected) << k.touches;
    EXPECT_EQ(s.f.settings.HasKey("emitter_ok"), k.screen == 1) << k.touches;
  }
}

TEST(FirstRun, ContinueButtonPassesOneScreenPerClick) {
  Screens s;
  s.Frame();
  const auto* bar = s.gui.FindPicture("guilib 6");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->mode, ScaleMode::ScaleAndCrop);
  ASSERT_NE(s.gui.FindButton("guilib 29"), nullptr);
  EXPECT_FLOAT_EQ(s.gui.FindButton("guilib 29")->r.y, kBottomBar.y);

  s.Click(kBottomBar);
  EXPECT_EQ(s.c.GUIMENUID, -1);
  // Frame moves the clock before the click is handled, so the deadline counts from the time read
  // now: 25 s on entering -1, and 10 s on entering 0 further down.
  EXPECT_NEAR(s.c.DebugTimerForAvoidStartStucking, s.t() + 25, 1e-3);
  // A leftover sub-screen, to show that passing on to screen 0 sets it back to 0.
  s.c.SUBGUIMENUID = 4;
  s.Click(kBottomBar);
  EXPECT_EQ(s.c.GUIMENUID, 0);
  EXPECT_EQ(s.c.SUBGUIMENUID, 0);
  EXPECT_NEAR(s.c.DebugTimerForAvoidStartStucking, s.t() + 10, 1e-3);
  s.Click(kBottomBar);
  EXPECT_EQ(s.c.GUIMENUID, 1);
  EXPECT_EQ(Reports(s.f), (std::vector<std::string>{
                              "FirstTimeRun: StartScreen Promotion - passed...",
                              "FirstTimeRun: TextSizeScreen - passed...",
                              "FirstTimeRun: FirstTimeInitialization Done...",
                          }));
}

TEST(FirstRun, TextSizeButtonsStopAtTheirLimits) {
  const Rect larger{0.85f * kW, 0.1f * kH, 0.1f * kW, 0.1f * kW};
  const Rect smaller{0.75f * kW, 0.1f * kH, 0.1f * kW, 0.1f * kW};
  struct Case {
    int start;
    bool press_larger;
    int after;
    bool larger_shown, smaller_shown;
    float deadline;  // seconds from the press; 0: unchanged
  };
  // A press moves the value by 3, and the limit is tested before the step, not after it: 119 still
  // goes to 122 and 11 to 8. At 120 or 10 the button is no longer there, so the press has no
  // effect.
  const Case cases[] = {
      {119, true, 122, false, true, 25}, {11, false, 8, true, false, 10},
      {60, true, 63, true, true, 25},    {60, false, 57, true, true, 10},
      {120, true, 120, false, true, 0},  {10, false, 10, true, false, 0},
  };
  for (const Case& k : cases) {
    Screens s;
    s.c.GUIMENUID = -1;
    s.c.TextSizeMultipiler = k.start;
    // A marker value: an ignored press leaves it at 100, while one that counts replaces it with
    // the current time plus 25 s or 10 s.
    s.c.DebugTimerForAvoidStartStucking = 100;
    s.Click(k.press_larger ? larger : smaller);
    auto& c = s.c;
    EXPECT_EQ(c.TextSizeMultipiler, k.after) << k.start;
    EXPECT_EQ(s.gui.FindButton("menu 24") != nullptr, k.larger_shown) << k.start;
    EXPECT_EQ(s.gui.FindButton("menu 25") != nullptr, k.smaller_shown) << k.start;
    EXPECT_NEAR(c.DebugTimerForAvoidStartStucking, k.deadline ? s.t() + k.deadline : 100, 1e-3)
        << k.start;
    if (k.after == k.start) continue;
    // Integer division cuts off at each step. For 63, 960 / 63 gives 15, the label font becomes
    // 540 / 15 = 36 and the text area gets half of that, 18.
    const int test_size = 960 / k.after;
    EXPECT_EQ(c.testSize, test_size) << k.start;
    EXPECT_EQ(c.customGuiStyle.label.font_size, 540 / test_size) << k.start;
    EXPECT_EQ(c.customGuiStyle.text_area.font_size, 540 / test_size / 2) << k.start;
    EXPECT_EQ(s.gui.Skin().button.font_size, 540 / test_size) << k.start;
    EXPECT_EQ(s.f.settings.GetInt("TextSizeMultipiler"), k.after) << k.start;
  }
}

TEST(FirstRun, SetupTextKeepsItsSevenNonBreakingSpaces) {
  Screens s;
  s.c.GUIMENUID = -1;
  s.Frame();
  const std::string& text = s.c.StartDescription;
  std::vector<std::string> pieces;
  std::size_t from = 0;
  // The non-breaking space takes two bytes, so the search goes on at at + 2. Seven of them give
  // seven pieces in the loop, and the push after it adds the tail as the eighth, which is empty
  // because the text ends with one.
  for (std::size_t at; (at = text.find("\u00A0", from)) != std::string::npos; from = at + 2)
    pieces.push_back(text.substr(from, at - from));
  pieces.push_back(text.substr(from));
  const char* const before[] = {"frequency", "purpose",    "fields:", "improve",
                                "IQ,",       "abilities,", "system."};
  ASSERT_EQ(pieces.size(), 8u);
  for (int k = 0; k < 7; ++k) EXPECT_TRUE(pieces[k].ends_with(before[k])) << k << ": " << pieces[k];
  EXPECT_TRUE(pieces[7].empty());
  EXPECT_TRUE(pieces[0].starts_with("This application is the driver for the Veltrano"));
  EXPECT_TRUE(pieces[3].starts_with(" improve"));  // a plain space follows "fields:\u00A0"
  EXPECT_TRUE(pieces[6].starts_with("increase creativity"));
  EXPECT_EQ(text.size(), 762u + 7u);  // 762 characters, seven of them two bytes long

  bool drawn = false;
  // The top of the text is expected at 0.14 * 960 + 0.48 * 486 = 367.68, and the comparison is
  // exact, without a tolerance.
  for (const auto& l : s.gui.labels)
    drawn |= l.what == text && l.r.y == 0.14f * kH + 0.48f * (0.9f * kW);
  EXPECT_TRUE(drawn);
}

// The home screen with the top menu settled open.
struct Home : Screens {
  Home() : Screens(/*first_run=*/false) { RunUntil(0.5f); }
  // The entries stand in a row, each TopWith wide, at the height the menu has slid to at this
  // moment, so take the rectangle only once the menu has settled.
  Rect Entry(int k) const { return {k * c.TopWith, c.MenuSlideDown, c.TopWith, c.TopHeight}; }
  // The time at which the menu hides itself, watched up to 10 s.
  float HidesAt() {
    while (c.MenuShow && t() < 10) Frame();
    // If the menu never hides, this is about 10 s, which fails the caller's comparison instead of
    // looping for ever.
    return t();
  }
};

TEST(DispatchTopMenu, EntryRules) {
  struct Case {
    int entry;
    int sub;
    bool extends;  // menuTimer = click + 3
  };
  const Case cases[] = {{1, 1, true}, {2, 2, true}, {3, 3, false}, {4, 4, true}, {5, 5, true}};
  for (const Case& k : cases) {
    Home h;
    h.c.DoualLayer.assign(8, true);  // a dual-layer emitter keeps the two channels apart
    h.f.settings.SetFloat("LeftCFreqfrency", 300);
    h.f.settings.SetFloat("RightCFreqfrency", 450);
    // The click comes just after 0.5 s. An entry that extends the timer therefore hides the menu
    // just after 3.5 s, while entry 3 leaves it at 3 s, a gap well beyond the 0.05 s tolerance
    // used below.
    const float timer_before = h.c.menuTimer;
    h.Click(h.Entry(k.entry));
    const float clicked_at = h.t();
    EXPECT_EQ(h.c.SUBGUIMENUID, k.sub) << k.entry;
    EXPECT_NEAR(h.c.MenuSlideDownSecondary, -0.14f * kH, 0.01f * kH) << k.entry;
    EXPECT_FLOAT_EQ(h.c.menuTimer, k.extends ? clicked_at + 3 : timer_before) << k.entry;
    // Start-up gave both 125; only entry 2 reads the store again.
    EXPECT_EQ(h.c.LeftCFreqfrency, k.entry == 2 ? 300 : 125) << k.entry;
    EXPECT_EQ(h.c.RightCFreqfrency, k.entry == 2 ? 450 : 125) << k.entry;
    for (int e = 0; e < 6; ++e) {
      // Each entry has two pictures, 12 + 2e when plain and the next one when selected. With entry
      // 2 selected the menu shows 12, 14, 17, 18, 20 and 22.
      const int slot = 12 + 2 * e + (e == k.entry ? 1 : 0);
      EXPECT_NE(h.gui.FindButton("menu " + std::to_string(slot)), nullptr) << k.entry << e;
    }
    EXPECT_EQ(ClickGui::Name(h.c.SubTexture_), "menu " + std::to_string(32 + k.entry));
    EXPECT_NEAR(h.HidesAt(), k.extends ? clicked_at + 3 : 3, 0.05) << k.entry;
  }
}

TEST(DispatchTopMenu, SelectedEntryHidesAndTheMenuButtonReopensForFourSeconds) {
  Home h;
  h.Click(h.Entry(0));
  EXPECT_FALSE(h.c.MenuShow);
  EXPECT_EQ(h.c.SUBGUIMENUID, 0);
  EXPECT_NE(h.gui.FindButton("menu 30"), nullptr);

  h.RunUntil(5);
  const float side = static_cast<float>(540 / 5);
  // The button starts off the screen at -20 and is 540 / 5 = 108 wide, so its centre is at (34,
  // 34), a point on the screen.
  h.Click({-20, -20, side, side});
  EXPECT_TRUE(h.c.MenuShow);
  EXPECT_FLOAT_EQ(h.c.menuTimer, h.t() + 4);
  EXPECT_EQ(h.gui.FindButton("menu 30"), nullptr);
  EXPECT_EQ(h.c.SUBGUIMENUID, 0);
}

TEST(DispatchInfoScreen, ExactlyFourFingersResetOnlyWhileArmed) {
  struct Case {
    int touches;
    bool armed;
    bool resets;
  };
  const Case cases[] = {{4, true, true}, {3, true, false}, {5, true, false}, {4, false, false}};
  for (const Case& k : cases) {
    Screens s(/*first_run=*/false);
    s.c.SUBGUIMENUID = 5;
    // The delivered page's shape, which covers the 540 x 960 screen with its text whole.
    s.c.guilib[26] = std::make_shared<platform::NullTexture>("guilib 26", 540, 960);
    s.c.resetKeystashEnabledFromInfoMenu = k.armed;
    s.Frame(std::vector<Touch>(k.touches));
    EXPECT_EQ(s.f.control.reloads, k.resets ? 1 : 0) << k.touches << k.armed;
    // Screens stored this key before start-up, so its absence shows that the reset removed it.
    EXPECT_EQ(s.f.settings.HasKey("emitter_ok"), !k.resets) << k.touches << k.armed;
    EXPECT_EQ(Reports(s.f), k.resets ? std::vector<std::string>{"ResetKeystash() executed from "
                                                                "info Screen"}
                                     : std::vector<std::string>{});
    const auto* page = s.gui.FindPicture("guilib 26");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->mode, ScaleMode::ScaleAndCrop);
    // Held on, the fingers reset no more: the flag is used up.
    s.Frame(std::vector<Touch>(k.touches));
    EXPECT_EQ(s.f.control.reloads, k.resets ? 1 : 0);
    // Only a reset uses the flag up: after three or five fingers it is still armed.
    EXPECT_EQ(s.c.resetKeystashEnabledFromInfoMenu, k.armed && !k.resets);
  }
}

// The emission screen of a library tone.
struct Emission : Screens {
  Emission() : Screens(/*first_run=*/false) {
    c.GUIMENUID = 2;
    c.ToneID = 2;
    // The blanks and the tab at the end must not reach the status text, which is expected to read
    // "Tone two" directly followed by a line break.
    c.Title[2] = "Tone two \t ";
    c.FreqfrencyDB[2] = 102;
    c.CustomGUISCreenInfo = "L 100 Hz R 200 Hz";
    c.main_info_gui = "before";
    c.Android_Battery_Level = 37.5f;
    c.base_timer_started = -62;  // the timer panel reads 00:01:02 and 4 %
    c.FieldTimeRequest = 25;     // as after the panel's first drawing
    c.GoToBatterSave_Tresholdtime = 1e6f;
    c.SelectedCoilID = 1;
  }
};

TEST(DispatchEmission, StatusTextBySubScreenAndBatterySaving) {
  const std::string saving =
      "Emission Active\ne1\nL 100 Hz R 200 Hz\n\nBattery Saving Mode\n[ 37.5% ]\n\n00:01:02\n4%";
  struct Case {
    int sub;
    bool battery_saving;
    std::string expected;
  };
  // Sub-screens 0 and 2 have texts of their own but share one while saving battery. Sub-screen 1
  // leaves main_info_gui alone in both modes, so "before" survives.
  const Case cases[] = {
      {0, false, "Tone two\n102 Hz\n"},
      {2, false, "L 100 Hz R 200 Hz"},
      {1, false, "before"},
      {0, true, saving},
      {2, true, saving},
      {1, true, "before"},
  };
  for (const Case& k : cases) {
    Emission e;
    e.c.SUBGUIMENUID = k.sub;
    e.c.Battery_Saving = k.battery_saving;
    e.Frame();
    EXPECT_EQ(e.c.main_info_gui, k.expected) << k.sub << k.battery_saving;
    const auto* back = e.gui.FindPicture("guilib 7");
    const auto* coil = e.gui.FindPicture("coil 1");
    EXPECT_EQ(back != nullptr, !k.battery_saving);
    EXPECT_EQ(coil != nullptr, !k.battery_saving);
    if (coil) {
      EXPECT_FLOAT_EQ(coil->r.height, kW);
      EXPECT_EQ(coil->mode, ScaleMode::ScaleToFit);
    }
  }
}

TEST(DispatchEmission, StatusButtonTogglesBatterySaving) {
  struct Case {
    int screen;
    bool before;
  };
  for (const Case& k : {Case{2, true}, Case{5, false}, Case{5, true}}) {
    Emission e;
    e.c.GUIMENUID = k.screen;
    e.c.SUBGUIMENUID = k.screen == 5 ? 1 : 0;
    e.c.Battery_Saving = k.before;
    e.c.x = e.c.y = 20;
    e.c.w = 500;
    // A Click sends a single MouseUp, so the flag has to flip exactly once, in either direction.
    e.Click({20, 20, 500, 500});
    EXPECT_EQ(e.c.Battery_Saving, !k.before) << k.screen << k.before;
  }
}

TEST(DispatchEmission, ActivityMarkChangesOncePerSecond) {
  Emission e;
  e.c.GUIMENUID = 5;
  e.c.SUBGUIMENUID = 1;
  std::vector<std::string> marks;
  std::vector<float> at;
  // Only changes are recorded, counted from the mark that start-up left. The list holds e0 to e6,
  // so the mark after e6 is e0 again.
  std::string shown = e.c.eemm;
  while (e.t() < 8) {
    e.Frame();
    if (e.c.eemm != shown) {
      marks.push_back(e.c.eemm);
      at.push_back(e.t());
      shown = e.c.eemm;
    }
  }
  EXPECT_EQ(marks, (std::vector<std::string>{"e1", "e2", "e3", "e4", "e5", "e6", "e0", "e1"}));
  // The tolerance of 0.02 s is a little more than one frame of 1/60 s, the step in which a change
  // can be noticed.
  for (std::size_t k = 1; k < at.size(); ++k) EXPECT_NEAR(at[k] - at[k - 1], 1.0, 0.02);
}

TEST(DispatchEmission, SelectedEmitterPictureFallsBackToTheFirst) {
  struct Case {
    int selected, pictures;
    const char* expected;
  };
  // An index outside the list falls back to picture 0: 3 of three, -1, and 1 when there is just
  // one picture. With no pictures at all the result is empty, hence "(none)".
  const Case cases[] = {{0, 3, "coil 0"},  {1, 3, "coil 1"}, {2, 3, "coil 2"}, {3, 3, "coil 0"},
                        {-1, 3, "coil 0"}, {1, 1, "coil 0"}, {0, 0, "(none)"}};
  for (const Case& k : cases) {
    Emission e;
    e.c.CoilsImage = Pictures("coil", k.pictures);
    e.c.SelectedCoilID = k.selected;
    EXPECT_EQ(ClickGui::Name(e.c.MAinScreenGUI()), k.expected) << k.selected << k.pictures;
  }
}

TEST(DispatchBackground, SlidesByShiftStepOnTheLibraryOnly) {
  Home h;
  // This is 1380 / 4 = 345 pixels for each step between tones.
  ASSERT_FLOAT_EQ(h.c.shift_step, (2 * 960 - 540) / 4);
  h.c.ToneID = 2;
  // The picture only closes part of the remaining distance in each event, so it needs these
  // seconds to come within half a pixel. Tone 2 of the five settles three steps to the left, at
  // -1035.
  h.RunUntil(12);
  const auto* back = h.gui.FindPicture("guilib 0");
  ASSERT_NE(back, nullptr);
  EXPECT_NEAR(back->r.x, -345 * 3, 0.5);
  EXPECT_FLOAT_EQ(back->r.width, 2.15f * kH);
  EXPECT_FLOAT_EQ(back->r.height, kH);

  // One event closes 1.5·dt of the distance.
  h.c.ToneID = 4;
  const float from = h.c.shifxlerp;
  // A single event without a clock step gives exactly one move, 1.5 / 60 = 0.025 of the distance.
  // From about -1035 towards -345 that is 17.25 pixels, to about -1017.75.
  h.Event(GuiEventType::Repaint);
  EXPECT_FLOAT_EQ(h.c.shifxlerp, from + (-345 - from) * (1.5f / 60));

  struct Case {
    int screen;
    bool battery_saving;
  };
  // Screen 1 loses its background only because battery saving is on; the other three go without it
  // even when saving is off.
  for (const Case& k : {Case{1, true}, Case{2, false}, Case{-2, false}, Case{5, false}}) {
    Screens s(/*first_run=*/false);
    s.c.GUIMENUID = k.screen;
    s.c.Battery_Saving = k.battery_saving;
    s.c.GoToBatterSave_Tresholdtime = 1e6f;
    s.Frame();
    EXPECT_EQ(s.gui.FindPicture("guilib 0"), nullptr) << k.screen;
  }
}

TEST(DispatchDebug, DebugLineLiesOnTopOnlyWhenEnabled) {
  Screens s;
  s.c.AndroidDebugString = "hidden";
  s.Frame();
  for (const auto& l : s.gui.labels) EXPECT_NE(l.what, "hidden");

  Screens on;
  on.c.AndroidDebugTextEnabled = true;
  on.Frame();
  // The label drawn last lies on top, so back() is the one to look at, and the list must not be
  // empty before it is called.
  ASSERT_FALSE(on.gui.labels.empty());
  EXPECT_EQ(on.gui.labels.back().what, "");  // no touch movement yet
  EXPECT_FLOAT_EQ(on.gui.labels.back().r.width, kW);
  EXPECT_FLOAT_EQ(on.gui.labels.back().r.height, kH);

  Touch moved;
  moved.phase = TouchPhase::Moved;
  moved.delta_y = 2.5f;
  on.Frame({moved});
  EXPECT_EQ(on.gui.labels.back().what, "YVelocity=25");
}

// A tone file that could not be written is said where the missing output would be, in
// plain words, whether or not an output is there.
TEST(DispatchNotice, AToneThatCouldNotBePreparedIsSaidOnTheLibrary) {
  Screens s(/*first_run=*/false);
  s.c.GUIMENUID = 1;
  s.c.SUBGUIMENUID = 0;
  // This text is not shown as it stands: the label says "the data folder's disk" where the error
  // says "device".
  s.c.ToneProblem = "No space left on device";
  s.Frame();
  bool shown = false;
  for (const auto& l : s.gui.labels)
    shown |= l.what == "The tone could not be prepared: No space left on the data folder's disk";
  EXPECT_TRUE(shown);

  // Once the problem is cleared, the very next frame must be without the message.
  s.c.ToneProblem.clear();
  s.Frame();
  for (const auto& l : s.gui.labels)
    EXPECT_EQ(l.what.find("could not be prepared"), std::string::npos);
}

TEST(DispatchDebug, UnknownScreenDrawsOnlyTheDebugLine) {
  // None of these numbers has a screen. The debug line is switched on so that its one label shows
  // that OnGUI still drew something.
  for (int screen : {3, 4, 7}) {
    Screens s(/*first_run=*/false);
    s.c.GUIMENUID = screen;
    s.c.AndroidDebugTextEnabled = true;
    s.Frame();
    EXPECT_TRUE(s.gui.pictures.empty()) << screen;
    EXPECT_TRUE(s.gui.buttons.empty()) << screen;
    EXPECT_EQ(s.gui.labels.size(), 1u) << screen;
  }
}

TEST(DispatchDebug, StatusLineOfBatteryAndScreen) {
  Screens s;
  s.c.Android_Battery_Level = 37.5f;
  // DEbugGUI is called here by itself, outside OnGUI, so the event has to be begun by hand and the
  // single label can only be its own.
  s.gui.Begin(GuiEventType::Repaint);
  s.c.DEbugGUI();
  ASSERT_EQ(s.gui.labels.size(), 1u);
  EXPECT_EQ(s.gui.labels[0].what, "[ Battery: 37.5 % ] 540x960");
  EXPECT_FLOAT_EQ(s.gui.labels[0].r.x, 0.05f * kW);
  EXPECT_FLOAT_EQ(s.gui.labels[0].r.y, 0.93f * kH);
}

TEST(DispatchSkin, EveryEventDrawsWithTheControllersSkinAlignedUpperLeft) {
  Screens s(/*first_run=*/false);
  // The alignment set here must be overruled, while the font size must pass through to the skin
  // unchanged.
  s.c.customGuiStyle.label.alignment = platform::TextAnchor::MiddleCenter;
  s.c.customGuiStyle.label.font_size = 33;
  s.Frame();
  EXPECT_EQ(s.gui.Skin().label.alignment, platform::TextAnchor::UpperLeft);
  EXPECT_EQ(s.gui.Skin().label.font_size, 33);
  EXPECT_FLOAT_EQ(s.c.mit, 0.08f * kH);
}

}  // namespace
