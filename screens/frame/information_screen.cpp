// The information sub-screen of the home screen, with the hidden four-finger reset.
#include "app/base_script.h"
#include "screens/sharing/experience_form.h"

namespace app {

void BaseScript::InformationScreen() {
  ExperienceForm& form = Form();
  if (form.open) {
    GUI_SubmitExperience();
    // Its close button leaves for the library; the next visit shows the information again.
    if (SUBGUIMENUID != 5) form.open = false;
    return;
  }
  // Its text spans all but the picture's outer twentieth left and right.
  DrawTextPicture({0, 0, static_cast<float>(W()), static_cast<float>(H())}, ItemAt(guilib, 26),
                  {0.05f, 0.14f, 0.9f, 0.8f}, /*extend_edges=*/true);
  // The way in to experience sharing: the centre cell of a bottom bar.
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  const Rect share{static_cast<float>(W() / 2) - 0.5f * mit, sh - mit, mit, mit};
  s_.gui.DrawTexture({0, sh - mit, sw, mit}, ItemAt(menu_items, 0),
                     platform::ScaleMode::StretchToFill);
  s_.gui.DrawTexture(share, ItemAt(menu_items, 28), platform::ScaleMode::StretchToFill);
  platform::GuiStyle caption = s_.gui.Skin().label;
  caption.alignment = platform::TextAnchor::MiddleLeft;
  s_.gui.Label({share.x + mit, sh - mit, sw - share.x - mit, mit}, "Share your experience",
               caption);
  if (s_.gui.Button(share, "")) {
    UpadteFieldsForSHaring();
    form.open = true;
  }
  if (s_.input.TouchCount() == 4 && resetKeystashEnabledFromInfoMenu) {
    resetKeystashEnabledFromInfoMenu = false;
    WriteStatistic("ResetKeystash() executed from info Screen");
    s_.settings.DeleteAll();
    // A new controller then runs start-up, and without "emitter_ok" the first run follows.
    s_.app.ReloadScene();
  }
}

}  // namespace app
