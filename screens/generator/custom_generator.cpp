// The custom dual-channel generator: step sizes, reset, channel coupling, the frequency
// rows of channel A and B over the chart, and the start of a two-channel emission.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/base_script.h"
#include "platform/format.h"
#include "screens/generator/typed_frequency.h"
#include "tone/frequency_rule.h"

namespace app {

using platform::ScaleMode;
using platform::TextAnchor;

namespace {

constexpr float kLowest = 3, kHighest = 23000;
constexpr int kTypedLength = 9;

// What the readout's field starts with: the value in whole hertz, as the engines emit it.
std::string TypedStart(float f) {
  return std::to_string(static_cast<long>(std::trunc(f)));
}

// Digits only: anything else typed is not taken, so what the field shows is what applies.
std::string TypedDigits(const std::string& typed) {
  std::string out;
  for (char c : typed)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

}  // namespace

void OwnDelete::operator()(TypedFrequency* typed) const {
  delete typed;
}

TypedFrequency& BaseScript::Typed() {
  if (!typed_) typed_.reset(new TypedFrequency);
  return *typed_;
}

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

  // One frequency row: held steps, single steps and the label between them. A click on
  // the label makes it a field for typing the value: Return applies it, Tab applies it and
  // goes on to the other channel's, Escape or a click elsewhere (the field loses the focus)
  // leaves the value as it was. A value out of the range is refused, the rule shown beside
  // the field, which keeps the focus.
  const float s = ItemAt(FreqfrencyStepLib, FreqfrencyStepID);
  TypedFrequency& entry = Typed();
  auto readout = [&](int which, float& f, const std::string& text) {
    const Rect cell = gui.LayoutSpace();
    if (entry.readout != which) {
      gui.Label(cell, text);
      // Tab opens the other field from the next frame's layout on, so that each of this
      // frame's passes draws the same fields.
      const bool tabbed_to =
          entry.tab_to == which && gui.CurrentEventType() == platform::GuiEventType::Layout;
      if (!gui.Button(cell, "") && !tabbed_to) return;
      entry.tab_to = 0;
      entry.readout = which;
      entry.text = TypedStart(f);
      entry.refused = false;
      gui.FocusNextText();
    }
    // The skin's field, with the readout's size and centring.
    platform::GuiStyle& style = gui.Skin().text_field;
    const platform::GuiStyle skin_field = style;
    style.font_size = gui.Skin().label.font_size;
    style.alignment = TextAnchor::MiddleCenter;
    entry.text = TypedDigits(gui.TextField(cell, entry.text, kTypedLength));
    style = skin_field;
    const platform::Gui::TextState state = gui.LastText();
    int typed = 0;
    if ((state.returned || state.tabbed) && !entry.text.empty() &&
        !tone::ParseHertz(entry.text, &typed)) {
      entry.refused = true;
    } else if (state.returned || state.tabbed) {
      if (!entry.text.empty()) {
        f = static_cast<float>(typed);
        if (SyncChannels) RightCFreqfrency = f;
      }
      entry.readout = 0;
      entry.refused = false;
      if (state.tabbed && !SyncChannels) entry.tab_to = which == 1 ? 2 : 1;
    } else if (!state.focused) {
      entry.readout = 0;
      entry.refused = false;
    }
  };
  auto row = [&](float top, float& f, const std::string& prefix, int which) {
    const Rect r{0, top, sw, TopHeight};
    gui.DrawTexture(r, ItemAt(menu_items, 0), ScaleMode::StretchToFill);
    f = std::min(f, kHighest);
    gui.BeginArea(r);
    gui.BeginHorizontal();
    if (gui.LayoutRepeatButton(ItemAt(GUICFreqfrency, 15), TopWith, TopHeight))
      f = std::max(f - s, kLowest);
    if (gui.LayoutButton(ItemAt(GUICFreqfrency, 13), TopWith, TopHeight))
      f = std::max(f - s, kLowest);
    readout(which, f, prefix + platform::FormatFixed(f, 2) + " Hz ]");
    if (gui.LayoutButton(ItemAt(GUICFreqfrency, 12), TopWith, TopHeight))
      f = std::min(f + s, kHighest);
    if (gui.LayoutRepeatButton(ItemAt(GUICFreqfrency, 14), TopWith, TopHeight))
      f = std::min(f + s, kHighest);
    gui.EndHorizontal();
    gui.EndArea();
    if (entry.refused && entry.readout == which) {
      platform::GuiStyle& label = gui.Skin().label;
      const platform::GuiStyle skin_label = label;
      label.font_size = skin_label.font_size / 2;
      gui.Label({0, top + TopHeight, sw, TopHeight / 2}, tone::kHertzRuleText);
      label = skin_label;
    }
  };
  // The + and - keys step like a tap of the single-step buttons, once per frame.
  if (gui.CurrentEventType() == platform::GuiEventType::Layout) {
    if (s_.input.GetKeyDown(platform::Key::Plus))
      LeftCFreqfrency = std::min(LeftCFreqfrency + s, kHighest);
    if (s_.input.GetKeyDown(platform::Key::Minus))
      LeftCFreqfrency = std::max(LeftCFreqfrency - s, kLowest);
  }
  if (SyncChannels) {
    // A step made here reaches the right channel in the next event.
    RightCFreqfrency = LeftCFreqfrency;
    row(0.4f * sh, LeftCFreqfrency, "Freqfrency \n[ ", 1);
  } else {
    row(0.4f * sh, LeftCFreqfrency, "Channel A\n[ ", 1);
    row(0.4f * sh + TopHeight, RightCFreqfrency, "Channel B \n[ ", 2);
  }

  gui.Skin().label.alignment = TextAnchor::UpperLeft;

  if (BottomBar(/*start_button=*/true).start) {
    PlayEmissionCustom(LeftCFreqfrency, RightCFreqfrency,
                       "User Freqfrency \nLeft C[" + platform::FormatFixed(LeftCFreqfrency, 1) +
                           "Hz] Right C[" + platform::FormatFixed(RightCFreqfrency, 1) + "Hz]");
  }
  GeneratorBookmarksGUI();
}

}  // namespace app
