// The control bar of the emission screens: the stop button and its sliding
// confirmation dialog, after the suggestion slider.
#include "app/base_script.h"

namespace app {

using platform::ScaleMode;

void BaseScript::MainMenu_List() {
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  auto& gui = s_.gui;

  auto steps = [&] {
    Suggestions_Slider();
    OutputLevelGUI();
    // Return presses the stop button, or YES once the confirmation is open.
    const bool confirming = stop_confirm;
    const bool return_pressed = (!stop_confirm || stop_confirm_y < 0.309f * sw) && ReturnPressed();

    const Rect stop{static_cast<float>(W() / 2) - 0.5f * mit, sh - mit, mit, mit};
    gui.DrawTexture(stop, ItemAt(menu_items, Battery_Saving ? 9 : 6), ScaleMode::StretchToFill);

    if (!stop_confirm) {
      stop_confirm_y = Lerp(stop_confirm_y, 0.31f * sh, 1.5f * dt());
      // In battery-saving mode the first press only brings the normal display back.
      if (gui.Button(stop, "") || return_pressed) {
        if (Battery_Saving)
          Battery_Saving = false;
        else
          stop_confirm = true;
      }
    }
    if (stop_confirm) stop_confirm_y = Lerp(stop_confirm_y, 0, 1.5f * dt());

    // Measured against the width, so on a portrait screen the dialog vanishes just
    // before it reaches its resting offset.
    if (stop_confirm_y < 0.309f * sw) {
      const float top = stop_confirm_y + 0.75f * sh;
      gui.DrawTexture({0, top, sw, 0.5f * sh}, ItemAt(guilib, 5), ScaleMode::StretchToFill);
      gui.BlockInput({0, top, sw, 0.5f * sh});
      gui.Button({0, top, sw, 0.15f * sh}, "Terminate emission? \n");
      if (gui.Button({0, stop_confirm_y + 0.85f * sh, 0.5f * sw, 0.15f * sh}, "YES") ||
          (confirming && stop_confirm && return_pressed))
        StopEmission();
      if (gui.Button({0.5f * sw, stop_confirm_y + 0.85f * sh, 0.5f * sw, 0.15f * sh}, "NO"))
        stop_confirm = false;
    }
  };

  if (GUIMENUID == 5) steps();
  if (GUIMENUID == 2) steps();
}

}  // namespace app
