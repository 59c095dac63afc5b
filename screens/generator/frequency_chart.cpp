// The custom generator's frequency chart: a scale band that scrolls to one of three
// scales chosen by the larger channel frequency, and the two rulers that glide on it.
#include <algorithm>

#include "app/base_script.h"

namespace app {

using platform::ScaleMode;

namespace {

constexpr float kFullScale[] = {23000, 4000, 500};  // by Chart_ID

int ChartFor(float larger) {
  if (larger <= 500) return 2;
  if (larger <= 4000) return 1;
  return 0;
}

}  // namespace

void BaseScript::FreqfrrncyChart(float posy) {
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  const int band = W() / 5;
  auto& gui = s_.gui;

  TopHeight = 0.08f * sh;
  butsize = static_cast<float>(band);

  // The target follows the previous call's scale, so the scroll starts one call late.
  targetPositionY = static_cast<float>(2 * Chart_ID * band);
  LerpTargetPostionY = Lerp(LerpTargetPostionY, targetPositionY, 1.7f * dt());
  ChartMain = {0, posy - LerpTargetPostionY, sw, sw};
  gui.DrawTexture(ChartMain, ItemAt(GUICFreqfrency, 18), ScaleMode::StretchToFill);

  // Masks above and below the band, with the emitter picture over the upper one.
  gui.DrawTexture({0, TopHeight, sw, posy - TopHeight}, ItemAt(menu_items, 0),
                  ScaleMode::StretchToFill);
  gui.DrawTexture({0, 0, sw, TopMarginStart * sh}, ItemAt(CoilsImage, SelectedEmitter()),
                  ScaleMode::ScaleAndCrop);
  gui.DrawTexture({0, posy + static_cast<float>(band), sw, posy}, ItemAt(menu_items, 0),
                  ScaleMode::StretchToFill);

  Chart_ID = ChartFor(std::max(LeftCFreqfrency, RightCFreqfrency));
  const float full = kFullScale[Chart_ID];
  ARullerX = LeftCFreqfrency / full * sw;
  BRullerX = RightCFreqfrency / full * sw;
  if (Chart_ID != lastChart_ID) {
    // On a new scale the rulers start again from the left edge.
    ARullerX = BRullerX = ARullerXL = BRullerXL = 0;
    lastChart_ID = Chart_ID;
  }
  ARullerXL = Lerp(ARullerXL, ARullerX, 2.5f * dt());
  BRullerXL = Lerp(BRullerXL, BRullerX, 2.5f * dt());

  ArullerRec = {ARullerXL - 0.5f * butsize, posy, butsize, butsize};
  BrullerRec = {BRullerXL - 0.5f * butsize, posy, butsize, butsize};
  gui.DrawTexture(ArullerRec, ItemAt(GUICFreqfrency, 16), ScaleMode::StretchToFill);
  gui.DrawTexture(BrullerRec, ItemAt(GUICFreqfrency, 17), ScaleMode::StretchToFill);
}

}  // namespace app
