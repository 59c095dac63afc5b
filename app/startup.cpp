// Construction, creation, start and quit of the controller, and the text-size rule.
#include <algorithm>

#include "app/base_script.h"
#include "app/stored_values.h"
#include "platform/log.h"

namespace app {

using platform::Log;

// The body calls H(), which reads through s_, so s_ has to be set in the initializer list; mit
// keeps the screen height seen at construction.
BaseScript::BaseScript(platform::Services& services) : s_(services) {
  TopMarginStart = 0.3f;
  mit = 0.08f * static_cast<float>(H());
  ExperienceDatabaseFilename = "Veltrano_UserReports.html";
}

// Does nothing unless ResetKeystashOnStart is set. Awake, OnApplicationQuit and the back key in
// Update call it, so an armed switch also wipes what the session stored.
void BaseScript::ResetKeystash() {
  if (!ResetKeystashOnStart) return;
  s_.settings.DeleteAll();
  Log::Error(
      "ResetKeystashOnStart: all settings were deleted. Turn ResetKeystashOnStart off in a "
      "release build!");
}

void BaseScript::Awake() {
  // The wipe precedes Start, so an armed reset makes Start find no keys and take its first-run
  // branches.
  ResetKeystash();
  if (EnableOnlineFunctions) StartVideoLinksDownloadOrUpdate();
  AndroidMode = true;
  s_.app.SetTimeScale(1);
  if (DebugTimeScale != 1) {
    s_.app.SetTimeScale(static_cast<float>(DebugTimeScale));
    Log::Error("DebugTimeScale is changed!  set back to 1 in build!");
  }
}

void BaseScript::Start() {
  auto& store = s_.settings;
  RestoreOutputLevel();
  const int n = static_cast<int>(FreqfrencyDB.size());

  DebugTimerForAvoidStartStucking = t() + 15;

  if (store.HasKey("TextSizeMultipiler")) {
    TextSizeMultipiler =
        ReadStoredInt(store, "TextSizeMultipiler", kTextSizeMultipilerMin, kTextSizeMultipilerMax);
    testSize = DivOrZero(H(), TextSizeMultipiler);
  } else {
    IphoneIostextsizeMultipiplerSetup();
    store.SetInt("TextSizeMultipiler", TextSizeMultipiler);
    // Without it a tall phone's first-run screens are drawn at the skin's own size, a few
    // pixels high at three device pixels to the point.
    if (TallPortrait()) testSize = DivOrZero(H(), TextSizeMultipiler);
  }

  if (!store.HasKey("time_intervallID")) store.SetInt("time_intervallID", 15);
  time_intervallID = ReadStoredInt(store, "time_intervallID", kIntervalMin, kIntervalMax);

  SUBGUIMENUID = 0;

  if (!store.HasKey("LeftCFreqfrency")) {
    store.SetFloat("LeftCFreqfrency", 125.0f);
    LeftCFreqfrency = store.GetFloat("LeftCFreqfrency");
  }
  if (!store.HasKey("RightCFreqfrency")) {
    store.SetFloat("RightCFreqfrency", 125.0f);
    RightCFreqfrency = store.GetFloat("RightCFreqfrency");
  }

  if (store.HasKey("SelectedCoilID")) {
    SelectedCoilID = store.GetInt("SelectedCoilID");
  } else {
    store.SetInt("SelectedCoilID", SelectedCoilID);
    SelectedCoilID = 0;
  }

  ss_timer = 1200;
  ss_id = 0;
  Volume = 0;
  ss_slide = static_cast<float>(W());

  ShowScreen(store.GetInt("emitter_ok") == 1 ? 1 : -2);

  Battery_Saving = false;
  ToneID = n - 1;
  VolumeFadeOut = false;
  ListLenght = n;
  id = n;

  s_.app.SetTargetFrameRate(60);
  s_.app.SetNeverSleep(true);

  Android_Battery_Level = GetBatteryLevel2();

  shift_step = static_cast<float>(n == 1 ? 0 : DivOrZero(2 * H() - W(), n - 1));

  customGuiStyle.label.font_size = DivOrZero(W(), testSize);
  customGuiStyle.button.font_size = customGuiStyle.label.font_size;
  customGuiStyle.text_field.font_size = customGuiStyle.label.font_size / 2;
  customGuiStyle.text_area.font_size = customGuiStyle.label.font_size / 2;

  MenuSlideDown = 0.1f * static_cast<float>(H());
  MenuSlideDownSecondary = -0.34f * static_cast<float>(H());
  MenuShow = true;
  menuTimer = t() + 3;

  WriteStatistic("Started-" + s_.system.NowGeneralDateTime());

  CoilID = 6;
}

void BaseScript::OnApplicationQuit() {
  ResetKeystash();
}

void BaseScript::IphoneIostextsizeMultipiplerSetup() {
  struct Row {
    int w, h, value;  // h 0: any height
  };
  static constexpr Row kRows[] = {
      {750, 0, 40},  {1125, 0, 88}, {828, 0, 67},   {1242, 0, 100},  {1536, 0, 49},
      {2048, 0, 67}, {1668, 0, 55}, {640, 960, 28}, {640, 1136, 37}, {768, 1024, 25},
  };
  int value = 28;
  for (const Row& row : kRows)
    if (W() == row.w && (row.h == 0 || H() == row.h)) value = row.value;
  // The table stops at 1136 pixels high; taller portrait screens get labels of at least
  // about W / 30, the ratio of its 640 x 1136 row.
  if (TallPortrait())
    value = std::clamp(std::max(value, H() / 30), kTextSizeMultipilerMin, kTextSizeMultipilerMax);
  TextSizeMultipiler = value;
}

bool BaseScript::TallPortrait() const {
  return H() > W() && H() > 1136;
}

// A larger multiplier gives larger text, through two truncating divisions: on 1080 by 1920, 40
// gives testSize 48, label font 22 and text field font 11.
void BaseScript::ApplyTextSize() {
  testSize = DivOrZero(H(), TextSizeMultipiler);
  customGuiStyle.label.font_size = DivOrZero(W(), testSize);
  customGuiStyle.button.font_size = customGuiStyle.label.font_size;
  customGuiStyle.text_field.font_size = customGuiStyle.label.font_size / 2;
  customGuiStyle.text_area.font_size = customGuiStyle.label.font_size / 2;
  s_.settings.SetInt("TextSizeMultipiler", TextSizeMultipiler);
}

// Has its own switch, independent of ResetKeystashOnStart, and logs nothing.
void ResetKeystashes::Awake() {
  if (resetKeystashes) s_.settings.DeleteAll();
}

}  // namespace app
