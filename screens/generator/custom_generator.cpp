// The custom dual-channel generator: step sizes, reset, channel coupling, the frequency
// rows of channel A and B over the chart, and the start of a two-channel emission.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/base_script.h"
#include "platform/format.h"

namespace app {

using platform::ScaleMode;
using platform::TextAnchor;

namespace {

constexpr float kLowest = 3, kHighest = 23000;
constexpr int kTypedLength = 9;

// What the readout's field starts with: the value without trailing zeros.
std::string TypedStart(float f) {
  std::string text = platform::FormatFixed(f, 2);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// Digits and one decimal point (a comma counts as one); anything else typed is dropped.
std::string TypedDigits(const std::string& typed) {
  std::string out;
  bool point = false;
  for (char c : typed) {
    if (c >= '0' && c <= '9') {
      out += c;
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
      out += '.';
    }
  }
  return out;
}

// The typed value, within the range and in whole hertz as the engines emit it; false
// when there is no number to apply.
bool TypedFrequency(const std::string& text, float* f) {
  const std::string digits = TypedDigits(text);
  if (digits.empty() || digits == ".") return false;
  const double v = std::strtod(digits.c_str(), nullptr);
  *f = static_cast<float>(std::trunc(std::clamp(v, double{kLowest}, double{kHighest})));
  return true;
}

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

  // One frequency row: held steps, single steps and the label between them. A click on
  // the label makes it a field for typing the value: Return applies it, Escape or a
  // click elsewhere (the field loses the focus) leaves the value as it was.
  const float s = ItemAt(FreqfrencyStepLib, FreqfrencyStepID);
  auto readout = [&](int which, float& f, const std::string& text) {
    const Rect cell = gui.LayoutSpace();
    if (typed_readout_ != which) {
      gui.Label(cell, text);
      if (!gui.Button(cell, "")) return;
      typed_readout_ = which;
      typed_text_ = TypedStart(f);
      gui.FocusNextText();
    }
    // The skin's field, with the readout's size and centring.
    platform::GuiStyle& style = gui.Skin().text_field;
    const platform::GuiStyle skin_field = style;
    style.font_size = gui.Skin().label.font_size;
    style.alignment = TextAnchor::MiddleCenter;
    typed_text_ = TypedDigits(gui.TextField(cell, typed_text_, kTypedLength));
    style = skin_field;
    const platform::Gui::TextState state = gui.LastText();
    if (state.returned) {
      float typed = 0;
      if (TypedFrequency(typed_text_, &typed)) {
        f = typed;
        if (SyncChannels) RightCFreqfrency = typed;
      }
      typed_readout_ = 0;
    } else if (!state.focused) {
      typed_readout_ = 0;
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
