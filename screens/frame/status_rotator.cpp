// The animated field display of the emission screens (rings, overlay, two turning
// layers, the status button) and the battery and timer panels of the status page.
#include <algorithm>
#include <cmath>

#include "app/base_script.h"
#include "platform/format.h"

namespace app {

using platform::ScaleMode;

void BaseScript::GUIRotator() {
  const int iw = W();
  const float sw = static_cast<float>(iw), sh = static_cast<float>(H());
  const float half = static_cast<float>(iw / 2);
  auto& gui = s_.gui;

  if (!Battery_Saving) {
    for (float d : {wd, wd2, wd3})
      gui.DrawTexture({half - 0.5f * d, half - 0.5f * d, d, d}, ItemAt(guilib2, 1),
                      ScaleMode::StretchToFill);
    gui.DrawTexture({0, 0, sw, sw}, ItemAt(guilib2, 2), ScaleMode::StretchToFill);
    w = Lerp(w, sw, 0.5f * dt());
    for (float* d : {&wd, &wd2, &wd3}) *d = Lerp(*d + wfade, 5.71f * sw, 0.1f * dt());
    x = half - 0.5f * w;
    y = x;
    center = half;
    if (wd2 == wd) {
      wd2 = sw;
      wd3 = 2 * sw;
    }
    // The lower the volume, the faster the rings spread.
    wfade = (1 - Volume) * 5;
    if (!VolumeFadeOut)
      for (float* d : {&wd, &wd2, &wd3})
        if (*d > 3.5f * sw) *d = 0;
    r1 += dt() * speed * Volume;
    r2 += dt() * speed * Volume;
    r3 += Volume * (dt() * speed * 3);
    r4 += Volume * (dt() * speed * 3);
  }

  // The sequence run draws this text again over the whole square: one rect for both, so
  // that they are one text at one size while the centre square shrinks.
  const Rect status = GUIMENUID == 5 ? Rect{0, 0, sw, sw} : Rect{x, y, w, w};
  if (gui.Button(status, main_info_gui)) Battery_Saving = !Battery_Saving;

  const float s = quit_dialogShiftUp;
  if (GUIMENUID == 2) {
    Battery_GUI(dx + 0.12f * sw, 0.62f * sh - s, 0.33f * sw);
    Timer_GUI(dx + 0.55f * sw, 0.62f * sh - s, 0.33f * sw);
  }
  if (GUIMENUID == 5 && AndroidMode) Battery_GUI(dx + 0.35f * sw, 0.6f * sh - s, 0.3f * sw);
  if (Battery_Saving) return;

  // Lifts the panels by up to 0.06 H as the stop dialog slides up.
  quit_dialogShiftUp = (0.3f * sh - stop_confirm_y) * 0.2f;

  gui.BeginGroup({0, 0, sw, sw});
  gui.RotateAroundPivot(r1, center, center);
  gui.DrawTexture({x, y, w, w}, ItemAt(guilib2, 3), ScaleMode::StretchToFill);
  gui.RotateAroundPivot(r3, center, center);
  gui.DrawTexture({x, y, w, w}, ItemAt(guilib2, 4), ScaleMode::StretchToFill);
  gui.EndGroup();
  // Whatever is drawn after the field display (the debug line) stays upright.
  gui.ResetMatrix();
}

void BaseScript::Battery_GUI(float px, float py, float z) {
  level = Android_Battery_Level / 5;
  // A level outside 0 to 100 % (or no number at all) still names a battery picture.
  const float limited = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 20.0f);
  battguilevel = static_cast<int>(std::floor(limited));
  batter_mainGuiText = platform::FormatFixed(Android_Battery_Level, 0) + "%";
  if (Battery_Saving) return;
  const Rect r{px, py, z, z};
  s_.gui.DrawTexture(r, ItemAt(battIndicator, battguilevel), ScaleMode::StretchToFill);
  s_.gui.Button(r, batter_mainGuiText);
}

void BaseScript::Timer_GUI(float px, float py, float z) {
  FieldTimeRequest = 25;
  const Rect r{px, py, z, z};
  const int pictures = static_cast<int>(Timer_GUI_DB.size());
  const int picture = static_cast<int>(std::floor(guiprecentage));
  const std::string elapsed = hours + ":" + minutes + ":" + seconds;

  if (minute_gui > -1 && minute_gui < 25) {
    if (!Battery_Saving) {
      const bool known = guiprecentage > -1 && guiprecentage < static_cast<float>(pictures);
      s_.gui.DrawTexture(r, ItemAt(Timer_GUI_DB, known ? picture : 0), ScaleMode::StretchToFill);
    }
    timerDisplayMainText = elapsed + "\n" + platform::FormatGeneral(doneprecent) + "%";
  } else {
    if (!Battery_Saving && guiprecentage > 0 && guiprecentage < static_cast<float>(pictures))
      s_.gui.DrawTexture(r, ItemAt(Timer_GUI_DB, picture), ScaleMode::StretchToFill);
    timerDisplayMainText = elapsed;
  }
  if (Battery_Saving) return;
  s_.gui.Button(r, timerDisplayMainText);
}

}  // namespace app
