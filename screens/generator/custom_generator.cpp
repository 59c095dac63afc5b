// The custom dual-channel generator: step sizes, reset, channel coupling, the frequency
// rows of channel A and B over the chart, and the start of a two-channel emission.
#include <algorithm>
#include <string>

#include "app/base_script.h"
#include "platform/format.h"

namespace app {

using platform::ScaleMode;
using platform::TextAnchor;

namespace {

constexpr float kLowest = 3, kHighest = 23000;

}  // namespace

void BaseScript::CustomFreqffencyGeneratorGUI() {
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  auto& gui = s_.gui;

  gui.Skin().label.alignment = TextAnchor::MiddleCenter;
  TopWith = static_cast<float>(W() / 6 - 5);
  FreqfrrncyChart(0.6f * sh);

  // Step bar.
  const Rect step_bar{0, TopMarginStart * sh, sw, TopHeight};
  gui.DrawTexture(step_bar, ItemAt(menu_items, 0), ScaleMode::StretchToFill);
  gui.BeginArea(step_bar);
  gui.BeginHorizontal();
  for (int k = 0; k < 4; ++k) {
    const bool chosen = FreqfrencyStepID == k;
    if (gui.LayoutButton(ItemAt(GUICFreqfrency, 2 * k + (chosen ? 1 : 0)), TopWith, TopHeight) &&
        !chosen) {
      FreqfrencyStepID = k;
      FreqfrencyStep = ItemAt(FreqfrencyStepLib, k);
    }
  }
  if (gui.LayoutButton(ItemAt(GUICFreqfrency, 8), TopWith, TopHeight)) {
    LeftCFreqfrency = 100;
    RightCFreqfrency = 100;
  }
  if (ItemAt(DoualLayer, SelectedEmitter())) {
    if (gui.LayoutButton(ItemAt(GUICFreqfrency, SyncChannels ? 11 : 10), TopWith, TopHeight))
      SyncChannels = !SyncChannels;
  } else {
    SyncChannels = true;  // a single layer takes one frequency only
  }
  gui.EndHorizontal();
  gui.EndArea();

  // One frequency row: held steps, single steps and the label between them.
  const float s = ItemAt(FreqfrencyStepLib, FreqfrencyStepID);
  auto row = [&](float y, float& f, const std::string& prefix) {
    const Rect r{0, y, sw, TopHeight};
    gui.DrawTexture(r, ItemAt(menu_items, 0), ScaleMode::StretchToFill);
    f = std::min(f, kHighest);
    gui.BeginArea(r);
    gui.BeginHorizontal();
    if (gui.LayoutRepeatButton(ItemAt(GUICFreqfrency, 15), TopWith, TopHeight))
      f = std::max(f - s, kLowest);
    if (gui.LayoutButton(ItemAt(GUICFreqfrency, 13), TopWith, TopHeight))
      f = std::max(f - s, kLowest);
    gui.LayoutLabel(prefix + platform::FormatFixed(f, 2) + " Hz ]");
    if (gui.LayoutButton(ItemAt(GUICFreqfrency, 12), TopWith, TopHeight))
      f = std::min(f + s, kHighest);
    if (gui.LayoutRepeatButton(ItemAt(GUICFreqfrency, 14), TopWith, TopHeight))
      f = std::min(f + s, kHighest);
    gui.EndHorizontal();
    gui.EndArea();
  };
  if (SyncChannels) {
    // A step made here reaches the right channel in the next event.
    RightCFreqfrency = LeftCFreqfrency;
    row(0.4f * sh, LeftCFreqfrency, "Freqfrency \n[ ");
  } else {
    row(0.4f * sh, LeftCFreqfrency, "Channel A\n[ ");
    row(0.4f * sh + TopHeight, RightCFreqfrency, "Channel B \n[ ");
  }

  gui.Skin().label.alignment = TextAnchor::UpperLeft;

  if (BottomBar(/*start_button=*/true).start) {
    PlayEmissionCustom(LeftCFreqfrency, RightCFreqfrency,
                       "User Freqfrency \nLeft C[" + platform::FormatFixed(LeftCFreqfrency, 1) +
                           "Hz] Right C[" + platform::FormatFixed(RightCFreqfrency, 1) + "Hz]");
  }
}

}  // namespace app
