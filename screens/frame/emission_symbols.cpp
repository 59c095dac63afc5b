// The emission screens (2 and 5), the selected emitter's picture, the activity mark
// and the sliding home background.
#include <string>

#include "app/base_script.h"
#include "platform/format.h"

namespace app {

using platform::ScaleMode;

using platform::TrimEnd;

// A SelectedCoilID below 1 or past the end of CoilsImage falls back to picture 0.
Picture BaseScript::MAinScreenGUI() {
  if (SelectedCoilID >= 1 && SelectedCoilID < static_cast<int>(CoilsImage.size()))
    return CoilsImage[static_cast<std::size_t>(SelectedCoilID)];
  return ItemAt(CoilsImage, 0);
}

// Moves the mark on by one step at most once a second, however often it is called; after a long
// gap it still moves only one step.
void BaseScript::EmissionSymbol() {
  if (t() <= stepsec) return;
  // Seven steps, 0 to 6: 5 gives 6, and 6 gives 0.
  step = step + 1 > 6 ? 0 : step + 1;
  eemm = ItemAt(eemmarr, step);
  stepsec = t() + 1;
}

void BaseScript::BackgroundMoved() {
  if (GUIMENUID != 1) return;
  shifx = -shift_step * static_cast<float>(id - ToneID);
  // Each call covers a share of the distance left, so the slide slows as it nears its target: at a
  // dt of 0.02 s the share is 3%.
  shifxlerp = Lerp(shifxlerp, shifx, 1.5f * dt());
  const float sh = static_cast<float>(H());
  s_.gui.DrawTexture({shifxlerp, 0, 2.15f * sh, sh}, ItemAt(guilib, 0), ScaleMode::StretchToFill);
}

void BaseScript::EmitterBackground() {
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  s_.gui.DrawTexture({0, 0, sw, sh}, ItemAt(guilib, 7), ScaleMode::ScaleAndCrop);
  s_.gui.DrawTexture({0, 0, sw, sw}, MAinScreenGUI(), ScaleMode::ScaleToFit);
}

void BaseScript::EmissionScreen() {
  if (!Battery_Saving) EmitterBackground();
  MainMenu_List();
  if (SUBGUIMENUID != 0 && SUBGUIMENUID != 2) return;

  GUIRotator();
  if (Battery_Saving) {
    // The button is drawn before the text is rebuilt below, so it shows the text left by the
    // previous call. It exists only while saving, so here a tap can only end the saving mode.
    if (s_.gui.Button({x, y, w, w}, main_info_gui)) Battery_Saving = !Battery_Saving;
    EmissionSymbol();
    main_info_gui =
        "Emission Active\n" + eemm + "\n" + CustomGUISCreenInfo + "\n\nBattery Saving Mode\n[ " +
        platform::FormatFixed(Android_Battery_Level, 1) + "% ]\n\n" + timerDisplayMainText;
  } else if (SUBGUIMENUID == 2) {
    main_info_gui = CustomGUISCreenInfo;
  } else {
    main_info_gui = TrimEnd(ItemAt(Title, ToneID)) + "\n" +
                    platform::FormatDefault(ItemAt(FreqfrencyDB, ToneID)) + " Hz\n";
  }
}

// Unlike EmissionScreen, the button here is drawn in both modes, so a tap on the square switches
// battery saving on as well as off.
void BaseScript::SequenceRunScreen() {
  if (!Battery_Saving) EmitterBackground();
  MainMenu_List();
  SequenzeGUI();
  const float sw = static_cast<float>(W());
  if (s_.gui.Button({0, 0, sw, sw}, main_info_gui)) Battery_Saving = !Battery_Saving;
  EmissionSymbol();
  GUIRotator();
}

}  // namespace app
