// Battery level reading: the Android bridge on a phone, the platform's power
// information elsewhere.
#include "app/base_script.h"
#include "platform/log.h"

namespace app {

float BaseScript::GetBatteryLevel2() {
  if (!s_.system.IsAndroid() || !s_.android.Available()) {
    bool has_level = false;
    int percent = 0;
    if (!s_.system.PowerInfo(&has_level, &percent)) return 100;
    return has_level ? static_cast<float>(percent) : 50;
  }

  auto& jni = s_.android;
  using platform::JavaHandle;
  using platform::JavaNull;
  JavaHandle player = 0, activity = 0, filter = 0, intent = 0;
  float result = 100;
  bool ok = true;
  player = jni.FindClass(jni.PlayerClassName());
  if (player) activity = jni.GetStaticObjectField(player, "currentActivity");
  if (player && activity) {
    filter = jni.NewObject("android.content.IntentFilter",
                           {std::string("android.intent.action.BATTERY_CHANGED")});
    if (filter) intent = jni.CallObjectMethod(activity, "registerReceiver", {JavaNull{}, filter});
    if (intent) {
      bool ok_level = false, ok_scale = false;
      const int lvl =
          jni.CallIntMethod(intent, "getIntExtra", {std::string("level"), -1}, &ok_level);
      const int scale =
          jni.CallIntMethod(intent, "getIntExtra", {std::string("scale"), -1}, &ok_scale);
      ok = ok_level && ok_scale;
      if (ok)
        // A scale of 0 is a broken report: read as no level rather than dividing by it.
        result = (lvl == -1 || scale == -1 || scale == 0)
                     ? 50.0f
                     : static_cast<float>(lvl) / static_cast<float>(scale) * 100.0f;
    } else {
      ok = false;
    }
  }
  // Every handle goes back to the bridge on every path.
  if (intent) jni.Release(intent);
  if (filter) jni.Release(filter);
  if (activity) jni.Release(activity);
  if (player) jni.Release(player);
  return ok ? result : 100;
}

void BaseScript::GetBatteryLevel() {
  // The reading crosses into the Java runtime, so it is taken only every 8001 frames.
  batt_read_timer += 1;
  if (batt_read_timer > 8000) {
    batt_read_timer = 0;
    Android_Battery_Level = GetBatteryLevel2();
    if (Android_Battery_Level < 40) Battery_Saving = true;
  }
}

void BaseScript::GoToBatterSave() {
  if (GUIMENUID != 2 && GUIMENUID != 5) return;
  if (s_.input.TouchCount() >= 1 || s_.input.GetMouseButton(0))
    GoToBatterSave_Tresholdtime = t() + 180;
  if (t() > GoToBatterSave_Tresholdtime && !Battery_Saving) {
    Battery_Saving = true;
    platform::Log::Debug("battery saving on");
  }
}

}  // namespace app
