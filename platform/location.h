// Location service and the text widgets the location tracker writes to.
// Main thread only; Start returns at once and the status moves on later frames.
#pragma once

#include <cmath>
#include <string>

namespace platform {

enum class LocationStatus { Stopped, Initializing, Running, Failed };

struct LocationFix {
  float latitude = 0, longitude = 0;  // degrees
  float altitude = 0;                 // metres
  double timestamp = 0;               // seconds since the Unix epoch
  float horizontal_accuracy = NAN;    // metres; NaN when the service does not tell
};

class LocationService {
 public:
  virtual ~LocationService() = default;
  virtual bool IsEnabledByUser() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual LocationStatus Status() = 0;
  virtual LocationFix LastData() = 0;
};

// A text element of the platform's UI (not of the immediate-mode GUI).
class TextWidget {
 public:
  std::string text;
};

}  // namespace platform
