// The handler of every GUI event: draws the whole interface anew from GUIMENUID and
// SUBGUIMENUID. Screen blocks run in order and each tests GUIMENUID anew, so a block
// that moves on lets the next screen draw in the same event.
#include "app/base_script.h"

namespace app {

void BaseScript::OnGUI() {
  customGuiStyle.label.alignment = platform::TextAnchor::UpperLeft;
  s_.gui.Skin() = customGuiStyle;
  mit = 0.08f * static_cast<float>(H());
  PrefetchNearbyPictures();

  if (!Battery_Saving) BackgroundMoved();

  if (GUIMENUID == -2) PromotionScreen();
  if (GUIMENUID == -1) FirstTimeSetupScreen();
  if (GUIMENUID == 0) FirstTimeInitialisationScreen();
  if (GUIMENUID == 1) HomeScreen();
  if (GUIMENUID == 2) EmissionScreen();
  if (GUIMENUID == 5) SequenceRunScreen();
  if (GUIMENUID == 2 || GUIMENUID == 5) NoAudioNotice(true);

  // Last, so that it lies on top of everything.
  if (AndroidDebugTextEnabled)
    s_.gui.Label({0, 0, static_cast<float>(W()), static_cast<float>(H())}, AndroidDebugString);
}

void BaseScript::HomeScreen() {
  TopHeight = 0.08f * static_cast<float>(H());
  TopWith = static_cast<float>(W() / 6 - 5);

  if (SUBGUIMENUID == 0) Freqferency_GUI_list();
  if (SUBGUIMENUID == 1) Sequenze_list();
  if (SUBGUIMENUID == 2) CustomFreqffencyGeneratorGUI();
  if (SUBGUIMENUID == 3) Emitter_GUI_list();
  if (SUBGUIMENUID == 4) Video_list();
  if (SUBGUIMENUID == 5) InformationScreen();
  if (SUBGUIMENUID == 0 || SUBGUIMENUID == 2) NoAudioNotice(false);

  TopMenu();
}

}  // namespace app
