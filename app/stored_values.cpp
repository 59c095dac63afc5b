/*
 * Reads a number from the settings store, forces it into range and, if that changed it, logs a
 * warning and stores the replacement, so the next read of that key is silent.
 */
#include "app/stored_values.h"

#include <cmath>

#include "platform/format.h"
#include "platform/log.h"

namespace app {

using platform::Log;

float ReadStoredFrequency(platform::SettingsStore& store, const std::string& key) {
  const float stored = store.GetFloat(key);
  float value = stored;
  // Tested before the clamp, since fmax would turn a NaN into the lowest frequency instead of the
  // default. The limits are whole, so truncating last cannot leave the range.
  if (!std::isfinite(value))
    value = kDefaultFrequency;
  else
    value = std::trunc(std::fmin(std::fmax(value, kLowestFrequency), kHighestFrequency));
  if (!(value == stored)) {  // a NaN never equals itself
    Log::Warning("settings: \"" + key + "\" held " + platform::FormatFixed(stored, 6) +
                 ", not a frequency the tone engines play; using " +
                 platform::FormatDefault(value) + " Hz");
    store.SetFloat(key, value);
  }
  return value;
}

int ReadStoredInt(platform::SettingsStore& store, const std::string& key, int lo, int hi) {
  const int stored = store.GetInt(key);
  // Assumes lo <= hi; with 8 to 122, a stored 200 becomes 122.
  const int value = stored < lo ? lo : stored > hi ? hi : stored;
  if (value != stored) {
    Log::Warning("settings: \"" + key + "\" held " + std::to_string(stored) + ", outside " +
                 std::to_string(lo) + " to " + std::to_string(hi) + "; using " +
                 std::to_string(value));
    store.SetInt(key, value);
  }
  return value;
}

}  // namespace app
