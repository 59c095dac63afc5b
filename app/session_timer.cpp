// Elapsed emission time and field expansion, recomputed every frame from the start time.
#include <algorithm>
#include <cmath>

#include "app/base_script.h"
#include "platform/format.h"

namespace app {

void BaseScript::Timer_Calculations() {
  base_timer = t() - base_timer_started;
  T_hours = std::floor(base_timer / 60.0f / 60.0f);
  T_minutes = std::floor(base_timer / 60.0f) - T_hours * 60.0f;
  T_sec = std::fmod(base_timer, 60.0f);
  minute_gui = std::floor(base_timer / 60.0f);
  minutes = platform::FormatTwoDigits(T_minutes);
  hours = platform::FormatTwoDigits(std::floor(base_timer / 60.0f / 60.0f));
  seconds = platform::FormatTwoDigits(std::fmod(base_timer, 60.0f));

  // Until the timer panel has set the request, there is nothing to expand toward.
  doneprecent =
      FieldTimeRequest == 0 ? 0.0f : std::min(100.0f, minute_gui / FieldTimeRequest * 100.0f);
  guiprecentage = std::floor(doneprecent * 0.01f * 49.0f);
  const float pictures = static_cast<float>(Timer_GUI_DB.size());
  if (guiprecentage > pictures) guiprecentage = pictures;
}

}  // namespace app
