// The output level on the emission screens: Up and Down, or the mouse wheel, move it a dB
// at a time between 0 and -40 dB; it applies at the mixer's master with a short ramp, is
// stored under its own key, and shows as "−12 dB" for a moment.
#include "screens/frame/output_level.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/base_script.h"

namespace app {

namespace {

constexpr float kShownSeconds = 1.5f;

}  // namespace

void OwnDelete::operator()(OutputLevelState* level) const {
  delete level;
}

OutputLevelState& BaseScript::Level() {
  if (!output_level_) output_level_.reset(new OutputLevelState);
  return *output_level_;
}

void BaseScript::RestoreOutputLevel() {
  // A key of its own, cleared with the rest by a settings reset: 0 dB then.
  OutputLevelState& chosen = Level();
  chosen.db = std::clamp(s_.settings.GetInt("OutputLevel"), platform::Audio::kMinOutputLevelDb, 0);
  s_.audio.SetOutputLevel(chosen.db);
}

void BaseScript::OutputLevelGUI() {
  auto& gui = s_.gui;
  OutputLevelState& chosen = Level();
  if (gui.CurrentEventType() == platform::GuiEventType::Layout) {
    int steps = 0;
    if (s_.input.GetKeyDown(platform::Key::Up)) ++steps;
    if (s_.input.GetKeyDown(platform::Key::Down)) --steps;
    // Toward the user is down; a touchpad's fractions add up to whole steps.
    chosen.wheel -= s_.input.WheelSteps();
    const float whole = std::trunc(chosen.wheel);
    chosen.wheel -= whole;
    steps += static_cast<int>(whole);
    if (steps != 0) {
      const int db = std::clamp(chosen.db + steps, platform::Audio::kMinOutputLevelDb, 0);
      if (db != chosen.db) {
        chosen.db = db;
        s_.audio.SetOutputLevel(db);
        s_.settings.SetInt("OutputLevel", db);
      }
      chosen.shown_until = t() + kShownSeconds;
    }
  }
  if (t() >= chosen.shown_until) return;

  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  platform::GuiStyle& label = gui.Skin().label;
  const platform::GuiStyle skin_label = label;
  label.alignment = platform::TextAnchor::MiddleCenter;
  const std::string text =
      (chosen.db < 0 ? "\u2212" : "") + std::to_string(std::abs(chosen.db)) + " dB";
  gui.Label({0, 0.45f * sh, sw, 0.1f * sh}, text);
  label = skin_label;
}

}  // namespace app
