// The information sub-screen of the home screen, with the hidden four-finger reset.
#include "app/base_script.h"

namespace app {

void BaseScript::InformationScreen() {
  s_.gui.DrawTexture({0, 0, static_cast<float>(W()), static_cast<float>(H())}, ItemAt(guilib, 26),
                     platform::ScaleMode::ScaleAndCrop);
  if (s_.input.TouchCount() == 4 && resetKeystashEnabledFromInfoMenu) {
    resetKeystashEnabledFromInfoMenu = false;
    WriteStatistic("ResetKeystash() executed from info Screen");
    s_.settings.DeleteAll();
    // A new controller then runs start-up, and without "emitter_ok" the first run follows.
    s_.app.ReloadScene();
  }
}

}  // namespace app
