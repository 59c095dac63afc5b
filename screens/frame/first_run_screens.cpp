// The three first-run screens: promotion (-2), first-time setup (-1) and first-time
// initialisation (0). Each has a deadline so that a first run never stalls.
#include <algorithm>

#include "app/base_script.h"

namespace app {

namespace {

using platform::ScaleMode;

// Seven gaps are non-breaking spaces, as the text was delivered.
constexpr char kStartDescription[] =
    "This application is the driver for the Veltrano prototypes. The application generates "
    "precise vibrations in the range of 1-16Khz. It contains different frequency\u00A0sequences "
    "and a custom dual-channel function generator. There is a prototype library where you can "
    "choose your device. The research purpose\u00A0is to explore new technologies and "
    "frequencies which helps in the following fields:\u00A0 improve\u00A0and support the body "
    "healing, spiritual abilities, extended brain functionality and IQ,\u00A0 improved thought "
    "processes, boosting placebo effect, open new brain areas, and abilities,\u00A0increase "
    "creativity and speed up the learning process. This technology affecting your energy field "
    "and body directly and needs a great awareness to get the most benefit out of the "
    "system.\u00A0";

}  // namespace

// Draws the continue bar shared by the three screens and tells whether to move on. Five or more
// fingers on the screen count as a press too, wherever they are.
bool BaseScript::FirstRunContinue() {
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  const Rect bar{0, 0.86f * sh, sw, 0.1f * sh};
  s_.gui.DrawTexture(bar, ItemAt(guilib, 6), ScaleMode::ScaleAndCrop);
  // Called before the touch count is looked at, so the button is drawn and handled in every call.
  const bool clicked = s_.gui.Button(bar, ItemAt(guilib, 29));
  return clicked || s_.input.TouchCount() > 4;
}

void BaseScript::PromotionScreen() {
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  // The picture's extra height creeps towards a tenth of the screen height, which gives a slow
  // zoom.
  lerpSize = Lerp(lerpSize, 0.1f * sh, 0.1f * dt());
  s_.gui.DrawTexture({0, 0, sw, sh + lerpSize}, ItemAt(guilib, 28), ScaleMode::ScaleAndCrop);
  if (FirstRunContinue()) {
    ShowScreen(-1);
    // This also keeps the deadline test below from passing in the same call, so the screen is left
    // once.
    DebugTimerForAvoidStartStucking = t() + 25;
    WriteStatistic("FirstTimeRun: StartScreen Promotion - passed...");
  }
  if (t() > DebugTimerForAvoidStartStucking) {
    ShowScreen(-1);
    // A visitor who let the time run out gets 15 s on the next screen, against 25 s after a press.
    DebugTimerForAvoidStartStucking = t() + 15;
    WriteStatistic("FirstTimeRun: StartScreen Promotion - timeover passed...");
  }
}

// Lets the user try text sizes while the description shows the result. A press on either size
// button sets the deadline anew, and leaving by the bar or by time-out goes through
// LeaveFirstTimeSetup.
void BaseScript::FirstTimeSetupScreen() {
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  auto& gui = s_.gui;
  const Rect frame{0.05f * sw, 0.054f * sh, 0.9f * sw, 0.75f * sh};
  gui.DrawTexture(frame, ItemAt(guilib, 25), ScaleMode::StretchToFill);
  // The title ends where the picture begins, so large text does not run under it.
  gui.Label({0.05f * sw, 0.054f * sh, sw, 0.046f * sh}, "Veltrano - First Time Setup");
  gui.DrawTexture({0.05f * sw, 0.1f * sh, 0.9f * sw, 0.49f * sw}, ItemAt(guilib, 24),
                  ScaleMode::ScaleAndCrop);

  // The rest of this event draws with the new font sizes.
  if (TextSizeMultipiler < 120 &&
      gui.Button({0.85f * sw, 0.1f * sh, 0.1f * sw, 0.1f * sw}, ItemAt(menu_items, 24))) {
    // The test comes before the step, so a size of 119 still grows, to 122.
    TextSizeMultipiler += 3;
    ApplyTextSize();
    gui.Skin() = customGuiStyle;
    DebugTimerForAvoidStartStucking = t() + 25;
  }
  if (TextSizeMultipiler >= 11 &&
      gui.Button({0.75f * sw, 0.1f * sh, 0.1f * sw, 0.1f * sw}, ItemAt(menu_items, 25))) {
    // Likewise the smallest size reached is 8, from 11.
    TextSizeMultipiler -= 3;
    ApplyTextSize();
    gui.Skin() = customGuiStyle;
    // Counted from the press, whatever time was left before it.
    DebugTimerForAvoidStartStucking = t() + 10;
  }

  StartDescription = kStartDescription;
  // It ends inside the frame, above its rounded corners; longer text scrolls there.
  const float top = 0.14f * sh + 0.48f * (0.9f * sw);
  const float bottom = frame.y + kCardTextEnd * frame.height;
  // The top follows the screen's width and the bottom its height, so on a wide screen the top can
  // fall below the bottom; the clamp then gives a height of 0 instead of a negative one.
  gui.ScrollLabel({0.05f * sw, top, 0.9f * sw, std::clamp(bottom - top, 0.f, 0.55f * sh)},
                  StartDescription);

  if (FirstRunContinue()) LeaveFirstTimeSetup();
  // After a press on the bar the deadline has already moved 10 s ahead, so this does not leave a
  // second time. A time-out writes two statistic lines, the one from LeaveFirstTimeSetup first.
  if (t() > DebugTimerForAvoidStartStucking) {
    LeaveFirstTimeSetup();
    WriteStatistic("FirstTimeRun: StartScreen Promotion - timeover passed...");
  }
}

// The text size is stored here, once, and not at each press of the size buttons. The deadline set
// last is the one that FirstTimeInitialisationScreen then waits for.
void BaseScript::LeaveFirstTimeSetup() {
  ShowScreen(0, 0);
  s_.settings.SetInt("TextSizeMultipiler", TextSizeMultipiler);
  WriteStatistic("FirstTimeRun: TextSizeScreen - passed...");
  DebugTimerForAvoidStartStucking = t() + 10;
}

void BaseScript::FirstTimeInitialisationScreen() {
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  s_.gui.DrawTexture({0, 0, sw, sh}, ItemAt(guilib, 9), ScaleMode::ScaleAndCrop);
  // A press and the time-out share one path, so the statistic does not tell them apart.
  if (FirstRunContinue() || t() > DebugTimerForAvoidStartStucking) {
    ShowScreen(1);
    // Neither of the two earlier screens sets this, so it is stored only once the last one is
    // passed.
    s_.settings.SetInt("emitter_ok", 1);
    WriteStatistic("FirstTimeRun: FirstTimeInitialization Done...");
  }
}

}  // namespace app
