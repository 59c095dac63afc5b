#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base_script.h"
#include "fake_services.h"
#include "platform/null/recording_gui.h"

namespace {

using platform::GuiDraw;
using platform::GuiEventType;
using platform::ScaleMode;
using testing_support::FakeServices;
using testing_support::Pictures;

constexpr float kW = 540, kH = 960, kPosy = 0.6f * kH, kBand = 108;  // kBand: W / 5
constexpr float kDt = 1 / 60.f;

// The chart alone, one Repaint per call, at 60 frames per second.
struct Chart {
  Chart() : c(services) {
    c.GUICFreqfrency = Pictures("gen", 22);
    c.menu_items = Pictures("menu", 38);
    c.CoilsImage = Pictures("coil", 3);
  }
  void Call(float l, float r) {
    c.LeftCFreqfrency = l;
    c.RightCFreqfrency = r;
    f.clock.Advance(kDt);
    gui.BeginEvent(GuiEventType::Repaint, nullptr);
    c.FreqfrrncyChart(kPosy);
    gui.EndEvent();
  }
  void Settle(float l, float r) {
    for (int k = 0; k < 600; ++k) Call(l, r);
  }
  const GuiDraw& Drawn(const std::string& name) const {
    const GuiDraw* d = gui.FindPicture(name);
    EXPECT_NE(d, nullptr) << name;
    static const GuiDraw none;
    return d ? *d : none;
  }

  FakeServices f{540, 960};
  platform::RecordingGui gui{kW, kH};
  platform::Services services = f.With({.gui = &gui});
  app::BaseScript c;
};

TEST(FrequencyChart, ScaleFollowsTheLargerFrequency) {
  struct Case {
    float l, r;
    int chart;
    float full;
  };
  const Case cases[] = {
      {500, 500, 2, 500},    {3, 3, 2, 500},      {501, 10, 1, 4000},    {10, 501, 1, 4000},
      {4000, 4000, 1, 4000}, {4001, 3, 0, 23000}, {20, 23000, 0, 23000},
  };
  for (const Case& k : cases) {
    Chart ch;
    ch.Settle(k.l, k.r);
    EXPECT_EQ(ch.c.Chart_ID, k.chart) << k.l << " " << k.r;
    EXPECT_FLOAT_EQ(ch.c.ARullerX, k.l / k.full * kW) << k.l << " " << k.r;
    EXPECT_FLOAT_EQ(ch.c.BRullerX, k.r / k.full * kW) << k.l << " " << k.r;
    // Settled: each ruler is centred on its frequency and hangs from the band's top.
    EXPECT_NEAR(ch.c.ArullerRec.x, k.l / k.full * kW - kBand / 2, 0.01f);
    EXPECT_NEAR(ch.c.BrullerRec.x, k.r / k.full * kW - kBand / 2, 0.01f);
    EXPECT_FLOAT_EQ(ch.c.ArullerRec.y, kPosy);
    EXPECT_FLOAT_EQ(ch.c.ArullerRec.width, kBand);
    // The picture has scrolled so that the band of the scale lies at posy.
    EXPECT_NEAR(ch.c.ChartMain.y, kPosy - 2 * k.chart * kBand, 0.01f);
  }
}

TEST(FrequencyChart, ScaleChangeRestartsTheRulersAndScrollsOneCallLate) {
  Chart ch;
  ch.Settle(100, 100);
  ASSERT_EQ(ch.c.Chart_ID, 2);
  const float scrolled = ch.c.LerpTargetPostionY;
  ASSERT_NEAR(scrolled, 4 * kBand, 0.01f);

  // The call that sees the new scale puts both rulers at the left edge and still
  // scrolls toward the old band.
  ch.Call(100, 1000);
  EXPECT_EQ(ch.c.Chart_ID, 1);
  EXPECT_EQ(ch.c.lastChart_ID, 1);
  EXPECT_FLOAT_EQ(ch.c.targetPositionY, 4 * kBand);
  for (float v : {ch.c.ARullerX, ch.c.BRullerX, ch.c.ARullerXL, ch.c.BRullerXL}) EXPECT_EQ(v, 0);
  EXPECT_FLOAT_EQ(ch.Drawn("gen 16").rect.x, -kBand / 2);
  EXPECT_FLOAT_EQ(ch.Drawn("gen 17").rect.x, -kBand / 2);

  // From the next call on, the target is the new band and the rulers glide at 2.5·dt.
  ch.Call(100, 1000);
  EXPECT_FLOAT_EQ(ch.c.targetPositionY, 2 * kBand);
  EXPECT_FLOAT_EQ(ch.c.LerpTargetPostionY, scrolled + (2 * kBand - scrolled) * 1.7f * kDt);
  const float a = 100 / 4000.f * kW, b = 1000 / 4000.f * kW;
  EXPECT_FLOAT_EQ(ch.c.ARullerXL, a * 2.5f * kDt);
  EXPECT_FLOAT_EQ(ch.c.BRullerXL, b * 2.5f * kDt);
  EXPECT_FLOAT_EQ(ch.Drawn("gen 17").rect.x, b * 2.5f * kDt - kBand / 2);

  // A change within the scale glides without a restart.
  ch.Settle(100, 1000);
  ch.Call(100, 2000);
  EXPECT_NEAR(ch.c.BRullerXL, b + (2000 / 4000.f * kW - b) * 2.5f * kDt, 0.01f);
}

TEST(FrequencyChart, StartsOnTheTopBandAndScrollsFromThere) {
  Chart ch;
  ch.Call(300, 300);  // scale 2, but the scroll target is still that of scale 0
  EXPECT_FLOAT_EQ(ch.c.ChartMain.y, kPosy);
  EXPECT_FLOAT_EQ(ch.c.targetPositionY, 0);
  ch.Call(300, 300);
  EXPECT_FLOAT_EQ(ch.c.LerpTargetPostionY, 4 * kBand * 1.7f * kDt);
}

TEST(FrequencyChart, LayersFromChartToRulers) {
  Chart ch;
  ch.c.SelectedCoilID = 2;
  ch.Settle(250, 250);
  std::vector<std::string> order;
  for (const GuiDraw& d : ch.gui.Draws()) order.push_back(d.picture->Name());
  // Equal frequencies: the B ruler lies over the A ruler.
  EXPECT_EQ(order,
            (std::vector<std::string>{"gen 18", "menu 0", "coil 2", "menu 0", "gen 16", "gen 17"}));
  const auto& draws = ch.gui.Draws();
  const struct {
    std::size_t at;
    platform::Rect r;
    ScaleMode mode;
  } expected[] = {
      {0, {0, kPosy - 4 * kBand, kW, kW}, ScaleMode::StretchToFill},
      {1, {0, 0.08f * kH, kW, kPosy - 0.08f * kH}, ScaleMode::StretchToFill},
      {2, {0, 0, kW, 0.3f * kH}, ScaleMode::ScaleAndCrop},
      {3, {0, kPosy + kBand, kW, kPosy}, ScaleMode::StretchToFill},
  };
  for (const auto& e : expected) {
    const platform::Rect& r = draws[e.at].rect;
    EXPECT_NEAR(r.x, e.r.x, 0.01f) << e.at;
    EXPECT_NEAR(r.y, e.r.y, 0.01f) << e.at;
    EXPECT_FLOAT_EQ(r.width, e.r.width) << e.at;
    EXPECT_FLOAT_EQ(r.height, e.r.height) << e.at;
    EXPECT_EQ(draws[e.at].mode, e.mode) << e.at;
  }
  EXPECT_FLOAT_EQ(ch.c.TopHeight, 0.08f * kH);
}

TEST(FrequencyChart, EmitterOutsideThePicturesDrawsTheFirst) {
  struct Case {
    int selected;
    const char* expected;
  };
  for (const Case& k : {Case{0, "coil 0"}, Case{2, "coil 2"}, Case{3, "coil 0"}, Case{40, "coil 0"},
                        Case{-1, "coil 0"}}) {
    Chart ch;
    ch.c.SelectedCoilID = k.selected;
    ch.Call(100, 100);
    EXPECT_NE(ch.gui.FindPicture(k.expected), nullptr) << k.selected;
    EXPECT_EQ(ch.c.SelectedCoilID, k.selected);  // only the drawing falls back
  }
}

}  // namespace
