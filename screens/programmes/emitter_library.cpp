// The emitter library: one model at a time with its pictures, browsing arrows, and the
// choice of the connected model, which is stored.
#include <algorithm>
#include <string>

#include "app/base_script.h"

namespace app {

using platform::ScaleMode;
using platform::TextAnchor;

void BaseScript::Emitter_GUI_list() {
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  auto& gui = s_.gui;
  const int models = static_cast<int>(CoilsImage.size());

  // A browsing position outside the list (copied from a stale stored selection) shows,
  // and would select, model 0.
  if (CoilID < 0 || CoilID >= models) CoilID = 0;

  auto select_shown = [&] {
    SelectedCoilID = CoilID;
    s_.settings.SetInt("SelectedCoilID", SelectedCoilID);
    Fade3 = 0.85f * sh;  // the selected mark slides up from near the bottom
  };

  Fade1 = Lerp(Fade1, 0, 3 * dt());
  Fade2 = Lerp(Fade2, 0, 1.7f * dt());
  Fade3 = Lerp(Fade3, 0, 3 * dt());

  gui.DrawTexture({0, 0.06f * sh, sw, sh}, ItemAt(guilib, 5), ScaleMode::ScaleAndCrop);

  // Never wider than the screen, or the text square starts left of it on a tall one.
  const float s = std::min((sh - sw) * 0.91f, sw);
  if (s > 0.6f * sw) {
    gui.DrawTexture({0, sw - Fade2, s, s}, ItemAt(CoilsDetailImage, CoilID),
                    ScaleMode::ScaleAndCrop);
    gui.DrawTexture({Fade2 + sw - s, sw, s, s}, ItemAt(CoilsDetailTextImage, CoilID),
                    ScaleMode::ScaleAndCrop);
  }

  gui.DrawTexture({0, -Fade1, sw, sw}, ItemAt(CoilsImage, CoilID), ScaleMode::ScaleAndCrop);
  if (gui.Button({0, 0.2f * sh - Fade1, sw, sw}, std::string()) && CoilID != SelectedCoilID)
    select_shown();

  gui.Skin().label.alignment = TextAnchor::UpperCenter;
  gui.Label({0, 0.081f * sh, sw, 0.1f * sh}, "[ Select your connected prototype ]");
  gui.Skin().label.alignment = TextAnchor::UpperLeft;

  const BottomBarClicks clicks = BottomBar(/*start_button=*/false, &CoilID, models);
  if (clicks.previous || clicks.next) {
    // The new model's pictures slide in.
    Fade1 = static_cast<float>(H() / 2);
    Fade2 = sh;
  }

  const float centre = static_cast<float>(W() / 2) - 0.5f * mit;
  if (CoilID == SelectedCoilID) {
    gui.DrawTexture({centre, 0.15f * sh + Fade3, mit, mit}, ItemAt(guilib, 20),
                    ScaleMode::StretchToFill);
  } else {
    const Rect select{centre, sh - mit, mit, mit};
    gui.DrawTexture(select, ItemAt(guilib, 19), ScaleMode::StretchToFill);
    if (gui.Button(select, std::string())) select_shown();
  }
}

}  // namespace app
