// The output level on the emission screens: Up and Down, or the mouse wheel, move it a dB
// at a time between 0 and -40 dB; it applies at the mixer's master with a short ramp, is
// stored under its own key, and shows as "−12 dB" for a moment.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/base_script.h"

namespace app {

namespace {

constexpr float kShownSeconds = 1.5f;

}  // namespace

void BaseScript::OutputLevelGUI() {
  auto& gui = s_.gui;
  if (gui.CurrentEventType() == platform::GuiEventType::Layout) {
    int steps = 0;
    if (s_.input.GetKeyDown(platform::Key::Up)) ++steps;
    if (s_.input.GetKeyDown(platform::Key::Down)) --steps;
    // Toward the user is down; a touchpad's fractions add up to whole steps.
    output_level_wheel_ -= s_.input.WheelSteps();
    const float whole = std::trunc(output_level_wheel_);
    output_level_wheel_ -= whole;
    steps += static_cast<int>(whole);
    if (steps != 0) {
      const int db = std::clamp(OutputLevel + steps, platform::Audio::kMinOutputLevelDb, 0);
      if (db != OutputLevel) {
        OutputLevel = db;
        s_.audio.SetOutputLevel(db);
        s_.settings.SetInt("OutputLevel", db);
      }
      output_level_shown_until_ = t() + kShownSeconds;
    }
  }
  if (t() >= output_level_shown_until_) return;

  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  platform::GuiStyle& label = gui.Skin().label;
  const platform::GuiStyle skin_label = label;
  label.alignment = platform::TextAnchor::MiddleCenter;
  const std::string text =
      (OutputLevel < 0 ? "\u2212" : "") + std::to_string(std::abs(OutputLevel)) + " dB";
  gui.Label({0, 0.45f * sh, sw, 0.1f * sh}, text);
  label = skin_label;
}

}  // namespace app
