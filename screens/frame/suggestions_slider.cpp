// The strip of pages across the emission screen that steps by itself toward the
// status page and follows swipes (the frame update changes ss_id).
#include "app/base_script.h"

namespace app {

using platform::ScaleMode;

void BaseScript::Suggestions_Slider() {
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());

  // Counts calls, not seconds: one page per 1500 GUI events on the emission screens.
  if (ss_timer < 1501) ss_timer += 1;
  if (ss_timer > 1500 && ss_id != -4) {
    ss_timer = 0;
    ss_id += ss_id < -3 ? 1 : -1;
  }
  ss_slide = Lerp(ss_slide, static_cast<float>(ss_id) * sw, dt());
  dx = ss_slide + 4 * sw;
  if (Battery_Saving) return;

  auto& gui = s_.gui;
  gui.DrawTexture({ss_slide, 0.6f * sh, 4 * sw, static_cast<float>(W() / 2)}, ItemAt(guilib, 4),
                  ScaleMode::StretchToFill);
  if (SUBGUIMENUID != 0) return;
  gui.DrawTexture({ss_slide + 5 * sw, 0.6f * sh, sw, 0.25f * sh}, ItemAt(CoverImageDB, ToneID),
                  ScaleMode::ScaleAndCrop);
  // The wheel sets the output level on this screen, so the description scrolls by drag.
  gui.ScrollLabel({ss_slide + 6 * sw, 0.6f * sh, sw, 0.3f * sh}, ItemAt(Description, ToneID),
                  /*wheel=*/false);
}

}  // namespace app
