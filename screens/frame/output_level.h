// The output level between events: the level in dB, stored as "OutputLevel", and how long
// it shows.
#pragma once

namespace app {

struct OutputLevelState {
  int db = 0;
  float shown_until = -1;
  float wheel = 0;  // wheel steps not yet taken
};

}  // namespace app
