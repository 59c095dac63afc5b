// The bottom bar of the home sub-screens, shared by the frequency library, sequence
// list, custom generator, emitter library and video list:
//
//   BottomBarClicks BaseScript::BottomBar(bool start_button, int* arrow_index = nullptr,
//                                         int arrow_count = 0);
//
// Always: the bar, quit (reports "  App Closed", debug reset, quits) and web page (the
// maker's page + "/vtr"). start_button: the start picture and its button in the centre
// cell; the caller acts on `.start`. arrow_index: the two sliding arrows that step
// *arrow_index within 0 to arrow_count - 1; `.previous`/`.next` tell which one acted.
#include "app/base_script.h"

namespace app {

using platform::ScaleMode;

BottomBarClicks BaseScript::BottomBar(bool start_button, int* arrow_index, int arrow_count) {
  const int iw = W();
  const float sw = static_cast<float>(iw), sh = static_cast<float>(H());
  auto& gui = s_.gui;
  BottomBarClicks clicks;

  gui.DrawTexture({0, sh - mit, sw, mit}, ItemAt(menu_items, 0), ScaleMode::StretchToFill);
  gui.BlockInput({0, sh - mit, sw, mit});

  const Rect quit{sw - mit, sh - mit, mit, mit};
  gui.DrawTexture(quit, ItemAt(menu_items, 5), ScaleMode::StretchToFill);
  if (gui.Button(quit, "")) {
    WriteStatistic("  App Closed");
    ResetKeystash();
    s_.app.Quit();
  }

  const Rect web{0, sh - mit, mit, mit};
  gui.DrawTexture(web, ItemAt(menu_items, 2), ScaleMode::StretchToFill);
  if (gui.Button(web, "")) s_.system.OpenURL(MakerWebPage + "/vtr");

  const Rect start{static_cast<float>(iw / 2) - 0.5f * mit, sh - mit, mit, mit};
  if (start_button) gui.DrawTexture(start, ItemAt(menu_items, 3), ScaleMode::StretchToFill);

  if (arrow_index) {
    gui.DrawTexture({sw - 2 * mit, sh - mit + next_1lerp, mit, mit}, ItemAt(menu_items, 10),
                    ScaleMode::StretchToFill);
    gui.DrawTexture({mit, sh - mit + next_2lerp, mit, mit}, ItemAt(menu_items, 11),
                    ScaleMode::StretchToFill);
    next_1lerp = Lerp(next_1lerp, next_1lerp_t, 2 * dt());
    next_2lerp = Lerp(next_2lerp, next_2lerp_t, 2 * dt());

    // Each arrow exists only while there is an entry to step to, so the index stays
    // within 0 to arrow_count - 1.
    if (*arrow_index >= 1) {
      next_1lerp_t = 0;
      if (gui.Button({sw - 2 * mit, sh - mit, mit, mit}, "")) {
        --*arrow_index;
        clicks.previous = true;
      }
    } else {
      next_1lerp_t = mit;
    }
    if (*arrow_index < arrow_count - 1) {
      next_2lerp_t = 0;
      if (gui.Button({mit, sh - mit, mit, mit}, "")) {
        ++*arrow_index;
        clicks.next = true;
      }
    } else {
      next_2lerp_t = mit;
    }
  }

  if (start_button && (gui.Button(start, "") || ReturnPressed())) clicks.start = true;
  return clicks;
}

// The first asker takes it: a start that opens the emission screen in this frame does not
// also press its stop button.
bool BaseScript::ReturnPressed() {
  if (s_.gui.CurrentEventType() != platform::GuiEventType::Layout ||
      !s_.input.GetKeyDown(platform::Key::Return) || return_taken_ == s_.clock.FrameCount())
    return false;
  return_taken_ = s_.clock.FrameCount();
  return true;
}

}  // namespace app
