/*
 * Runs the model library sub-screen of app::BaseScript against a recording GUI and checks
 * selection, browsing, layout and the slide-in offsets. Each test builds a Library, which joins
 * fake services, the recorder and the controller. Frame steps the clock and runs one GUI pass; Tap
 * does the same with a press and a release in the middle of a cell. The expectations then read the
 * controller's fields, the settings store and the pictures recorded for the latest frame.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base_script.h"
#include "fake_services.h"
#include "platform/null/recording_gui.h"

namespace {

using platform::GuiDraw;
using platform::RecordingGui;
using platform::Rect;
using testing_support::FakeServices;
using testing_support::Pictures;

constexpr float kDt = 1 / 60.f;

// Sub-screen 3 alone with seven models, showing model `shown` with model `selected` chosen.
struct Library {
  explicit Library(int shown = 6, int selected = 0, int w = 540, int h = 960)
      : f(w, h), gui(static_cast<float>(w), static_cast<float>(h)), c(services) {
    c.CoilsImage = Pictures("coil", 7);
    c.CoilsDetailImage = Pictures("detail", 7);
    c.CoilsDetailTextImage = Pictures("text", 7);
    c.CoilsName = std::vector<std::string>(7, "name");
    c.DoualLayer = std::vector<bool>(7, false);
    c.guilib = Pictures("guilib", 30);
    c.menu_items = Pictures("menu", 38);
    c.GUIMENUID = 1;
    c.SUBGUIMENUID = 3;
    c.CoilID = shown;
    c.SelectedCoilID = selected;
    c.mit = 0.08f * static_cast<float>(h);
  }

  // The clock moves before the GUI pass, so each call applies one step of decay to the offsets: a
  // factor of 1 - 3/60 = 0.95 for Fade1 and Fade3.
  void Frame(const std::vector<platform::GuiInput>& events = {}) {
    f.clock.Advance(kDt);
    gui.Frame([&] { c.Emitter_GUI_list(); }, events);
  }
  void Tap(const Rect& r) {
    const float x = r.x + r.width / 2, y = r.y + r.height / 2;
    Frame({RecordingGui::Press(x, y), RecordingGui::Release(x, y)});
  }
  const GuiDraw* Drawn(const std::string& name) const { return gui.FindPicture(name); }
  float W() const { return static_cast<float>(f.screen.Width()); }
  float H() const { return static_cast<float>(f.screen.Height()); }
  Rect Centre() const {
    return {static_cast<float>(f.screen.Width() / 2) - 0.5f * c.mit, H() - c.mit, c.mit, c.mit};
  }
  // The tap area moves with Fade1, so it has to be worked out afresh for each tap. With no offset
  // at 540 x 960 it covers y 192 to 732.
  Rect Picture() const { return {0, 0.2f * H() - c.Fade1, W(), W()}; }
  // The previous arrow lies right of the centre cell and the next arrow left of it, at x 386.4 and
  // 76.8 on a 540 x 960 screen.
  Rect Previous() const { return {W() - 2 * c.mit, H() - c.mit, c.mit, c.mit}; }
  Rect Next() const { return {c.mit, H() - c.mit, c.mit, c.mit}; }

  // Members are initialised in declaration order: services needs f and gui, and c is built from
  // services.
  FakeServices f;
  RecordingGui gui;
  platform::Services services = f.With({.gui = &gui});
  app::BaseScript c;
};

TEST(EmitterLibrary, SelectingByPictureOrButton) {
  struct Case {
    int shown, selected;
    bool by_picture;
    bool stores;
  };
  const Case cases[] = {
      {4, 0, true, true},
      {4, 0, false, true},
      {4, 4, true, false},  // already selected: nothing changes
      {0, 0, true, false},
  };
  for (const Case& k : cases) {
    Library l(k.shown, k.selected);
    l.Frame();
    // The centre cell: the select button while another model is selected, else the mark.
    EXPECT_EQ(l.Drawn("guilib 19") != nullptr, k.shown != k.selected);
    EXPECT_EQ(l.Drawn("guilib 20") != nullptr, k.shown == k.selected);
    l.Tap(k.by_picture ? l.Picture() : l.Centre());
    EXPECT_EQ(l.c.SelectedCoilID, k.stores ? k.shown : k.selected) << k.shown << k.by_picture;
    // HasKey tells no write at all from a write of the same value, which the field cannot show for
    // a repeated selection.
    EXPECT_EQ(l.f.settings.HasKey("SelectedCoilID"), k.stores) << k.shown << k.by_picture;
    if (k.stores) {
      EXPECT_EQ(l.f.settings.GetInt("SelectedCoilID"), k.shown);
    }
    // The mark animation runs only after a selection.
    if (k.stores)
      EXPECT_FLOAT_EQ(l.c.Fade3, 0.85f * l.H() * (1 - 3 * kDt));
    else
      EXPECT_EQ(l.c.Fade3, 0);
    EXPECT_EQ(l.Drawn("guilib 19"), nullptr);
    EXPECT_NE(l.Drawn("guilib 20"), nullptr);
  }
}

TEST(EmitterLibrary, SelectedMarkSlidesUpToItsPlace) {
  Library l(2, 0);
  l.Frame();
  l.Tap(l.Centre());
  const float first = l.Drawn("guilib 20")->rect.y;
  // The mark travels 0.85 of the height, 816 here. After the tap's own frame 775.2 of it is left,
  // so the mark is 40.8 above the bottom edge, within the tolerance of 48.
  EXPECT_NEAR(first, l.H(), 0.05f * l.H());
  for (int k = 0; k < 300; ++k) l.Frame();
  EXPECT_NEAR(l.Drawn("guilib 20")->rect.y, 0.15f * l.H(), 0.5f);
}

TEST(EmitterLibrary, DetailPicturesOnlyOnATallScreen) {
  struct Case {
    int w, h;
    bool drawn;
  };
  // (H - W) · 0.91 against 0.6 · W: 382 > 324, 273 < 360, 0, 419 > 324.
  for (const Case& k : {Case{540, 960, true}, Case{600, 900, false}, Case{960, 540, false},
                        Case{540, 1000, true}}) {
    Library l(5, 0, k.w, k.h);
    for (int f = 0; f < 300; ++f) l.Frame();  // the slide-in offsets have decayed
    const GuiDraw* detail = l.Drawn("detail 5");
    const GuiDraw* text = l.Drawn("text 5");
    EXPECT_EQ(detail != nullptr, k.drawn) << k.w << "x" << k.h;
    EXPECT_EQ(text != nullptr, k.drawn) << k.w << "x" << k.h;
    if (!k.drawn) continue;
    // At 540 x 960 the side is 382.2, so the text picture starts at x 157.8 and overlaps the
    // detail picture.
    const float s = (l.H() - l.W()) * 0.91f;
    EXPECT_NEAR(detail->rect.x, 0, 0.01f);
    EXPECT_NEAR(detail->rect.y, l.W(), 0.01f);
    EXPECT_FLOAT_EQ(detail->rect.width, s);
    EXPECT_NEAR(text->rect.x, l.W() - s, 0.01f);
    EXPECT_FLOAT_EQ(text->rect.y, l.W());
  }
}

TEST(EmitterLibrary, ArrowsBrowseWithinTheModelsAndSlideThePicturesIn) {
  struct Case {
    int shown;
    bool previous, next;  // offered
  };
  for (const Case& k : {Case{0, false, true}, Case{3, true, true}, Case{6, true, false}}) {
    Library l(k.shown);
    l.Frame();
    // Each arrow has an offset of its own: 0 while it is offered, one cell when it is not. For
    // model 0 the first is 76.8 and the second 0.
    EXPECT_EQ(l.c.next_1lerp_t, k.previous ? 0 : l.c.mit) << k.shown;
    EXPECT_EQ(l.c.next_2lerp_t, k.next ? 0 : l.c.mit) << k.shown;
    l.Tap(l.Previous());
    EXPECT_EQ(l.c.CoilID, k.previous ? k.shown - 1 : k.shown) << k.shown;
    if (!k.previous) continue;
    // The new model's pictures slide in from half a screen and a screen away.
    EXPECT_FLOAT_EQ(l.c.Fade1, 480 * (1 - 3 * kDt));
    EXPECT_FLOAT_EQ(l.c.Fade2, 960 * (1 - 1.7f * kDt));
    const GuiDraw* main = l.Drawn("coil " + std::to_string(k.shown - 1));
    ASSERT_NE(main, nullptr);
    // On a 960-high screen Fade1 is 456 here, so the picture is drawn at y -456 and comes in from
    // above.
    EXPECT_FLOAT_EQ(main->rect.y, -l.c.Fade1);
  }
  Library l(0);
  l.Frame();
  l.Tap(l.Next());
  EXPECT_EQ(l.c.CoilID, 1);
  EXPECT_EQ(l.c.SelectedCoilID, 0);  // browsing is no selection
}

TEST(EmitterLibrary, ABrowsingPositionOutsideTheModelsShowsModelZero) {
  for (int stale : {7, 12, -1}) {
    // The selection is out of range too, so model 0 is not yet the chosen one and the centre cell
    // can still select it.
    Library l(stale, stale);
    l.Frame();
    EXPECT_EQ(l.c.CoilID, 0) << stale;
    EXPECT_NE(l.Drawn("coil 0"), nullptr) << stale;
    l.Tap(l.Centre());
    EXPECT_EQ(l.f.settings.GetInt("SelectedCoilID"), 0) << stale;
  }
}

TEST(EmitterLibrary, HeadingIsCentredAndTheAlignmentRestored) {
  Library l;
  l.Frame();
  const GuiDraw* heading = l.gui.FindText("[ Select your connected prototype ]");
  ASSERT_NE(heading, nullptr);
  EXPECT_NEAR(heading->dest.x + heading->dest.width / 2, l.W() / 2, 1);
  EXPECT_NEAR(heading->rect.y, 0.081f * l.H(), 5);
  EXPECT_EQ(l.gui.Skin().label.alignment, platform::TextAnchor::UpperLeft);
}

}  // namespace
