// A one-line status of battery level and screen size; no screen calls it.
#include "app/base_script.h"
#include "platform/format.h"

namespace app {

void BaseScript::DEbugGUI() {
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  s_.gui.Label({0.05f * sw, 0.93f * sh, sw, 0.8f * sh},
               "[ Battery: " + platform::FormatGeneral(Android_Battery_Level) + " % ] " +
                   std::to_string(W()) + "x" + std::to_string(H()));
}

}  // namespace app
