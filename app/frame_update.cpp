// The per-frame step of the controller: touch velocity, swipes, keys, the back key,
// the emitter animation and the volume fade of the main audio source.
#include <algorithm>

#include "app/base_script.h"
#include "platform/format.h"

namespace app {

namespace {

constexpr float kSwipeThreshold = 150;       // 10 x pixels per frame
constexpr float kFadeOutTarget = 0.000001f;  // keeps a faded-out tone looping inaudibly

// One pass of 0.04 s frames, then a 3 s rest on frame 0; `frame` and `next` are shared
// by both animations.
Picture NextAnimationFrame(const std::vector<Picture>& frames, float t, int& frame, float& next) {
  if (t > next) {
    next = t + 0.04f;
    ++frame;
    if (frame > static_cast<int>(frames.size()) - 1) {
      frame = 0;
      next = t + 3;
    }
  }
  return ItemAt(frames, frame);
}

}  // namespace

void BaseScript::Update() {
  Timer_Calculations();
  // A stop from the desktop (a media key, the sound menu) is the stop dialog's YES, in
  // battery-saving mode too.
  if (s_.app.TakeEmissionStop() && (GUIMENUID == 2 || GUIMENUID == 5)) StopEmission();
  if (s_.app.TakeEmissionRestart()) RestartLastEmission();
  AndroidTouchHandler();
  GetBatteryLevel();
  GoToBatterSave();
  AnimationOverride();
  FetchThumbnailsNearTheList();

  // Swipes: one step per touch, re-armed when the finger lifts. A drag that scrolls a
  // description is no swipe.
  const bool swipes = !s_.gui.PointerScrollsText();
  if (swipes && GUIMENUID == 2) {
    if (function_released && X_Velocity > kSwipeThreshold) {
      if (ss_id <= 0) ++ss_id;
      ss_timer = 0;
      function_released = false;
    }
    if (function_released && X_Velocity < -kSwipeThreshold) {
      if (ss_id >= -5) --ss_id;
      ss_timer = 0;
      function_released = false;
    }
  }
  if (swipes && GUIMENUID == 1) {
    if (function_released && X_Velocity > kSwipeThreshold) {
      VolumeFadeOut = true;
      ++ToneID;
      function_released = false;
    }
    if (function_released && X_Velocity < -kSwipeThreshold) {
      VolumeFadeOut = true;
      --ToneID;
      function_released = false;
    }
  }

  const auto& input = s_.input;
  if (input.GetKeyDown(platform::Key::Right)) --ToneID;
  if (input.GetKeyDown(platform::Key::Left)) ++ToneID;
  const int n = static_cast<int>(FreqfrencyDB.size());
  if (ToneID > n - 1) ToneID = n - 1;
  if (ToneID < 0) ToneID = 0;

  if (input.GetKeyDown(platform::Key::Escape)) {
    if (GUIMENUID != 2) {
      WriteStatistic("  App Closed");
      ResetKeystash();
      s_.app.Quit();
    } else if (!Battery_Saving) {
      ShowScreen(1);
      VolumeFadeOut = true;
    }
  }

  const float full = static_cast<float>(boost + 1);
  if (VolumeFadeOut || Volume < full)
    Volume = Lerp(Volume, VolumeFadeOut ? kFadeOutTarget : full, 2 * dt());
  speed = 2 * Volume;
  if (mainAudio) mainAudio->SetVolume(Volume);
  ReportEmission();
}

void BaseScript::AndroidTouchHandler() {
  const auto& input = s_.input;
  if (input.TouchCount() != 1) {
    X_Velocity = 0;
    Y_Velocity = 0;
    function_released = true;
    return;
  }
  const platform::Touch& touch = input.GetTouch(0);
  if (touch.phase == platform::TouchPhase::Began) {
    mx_late = touch.delta_x;
    my_late = touch.delta_y;
  }
  if (touch.phase != platform::TouchPhase::Moved) return;
  i += 1;
  if (i >= 5) {
    i = 0;
    mx_late = 0;
    my_late = 0;
  }
  X_Velocity = (touch.delta_x - mx_late) * 10;
  Y_Velocity = (touch.delta_y - my_late) * 10;
  AndroidDebugString = "YVelocity=" + platform::FormatGeneral(Y_Velocity);
}

void BaseScript::AnimationOverride() {
  if (Battery_Saving || DisableAnimationMode) return;
  if (SUBGUIMENUID != 0 && SUBGUIMENUID != 2 && SUBGUIMENUID != 3) return;
  if (GUIMENUID == 2 || GUIMENUID == 5) CoilID = SelectedCoilID;
  // An emitter index outside the picture table has no picture to replace.
  const bool has_picture = CoilID >= 0 && CoilID < static_cast<int>(CoilsImage.size());
  if (has_picture && CoilID == HAlcyonCoiID && EnableAnimationOnHalcyon)
    CoilsImage[static_cast<std::size_t>(CoilID)] = GetAnimationSequenceHalcyon();
  if (has_picture && CoilID == ORBCoiID && EnableAnimationOnOrb)
    CoilsImage[static_cast<std::size_t>(CoilID)] = GetAnimationSequenceORB();
}

Picture BaseScript::GetAnimationSequenceHalcyon() {
  return NextAnimationFrame(HalcyonAnimFrames, t(), Frame, NextVideoFrametime);
}

Picture BaseScript::GetAnimationSequenceORB() {
  return NextAnimationFrame(ORBAnimFrames, t(), Frame, NextVideoFrametime);
}

}  // namespace app
