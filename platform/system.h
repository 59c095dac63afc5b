// System services: opening URLs, the device identifier, packaged resources, the
// local date and time. Main thread only. Formatting of numbers lives in format.h.
#pragma once

#include <string>

#include "platform/texture.h"

namespace platform {

class System {
 public:
  virtual ~System() = default;
  virtual void OpenURL(const std::string& url) = 0;  // browser or mail program
  virtual std::string DeviceUniqueIdentifier() = 0;
  virtual bool LoadTextResource(const std::string& name, std::string* text) = 0;
  virtual Picture LoadImageResource(const std::string& name) = 0;  // none when absent
  // The current local date and time in the general date-and-time form of the culture
  // in use ("12/23/2026 2:13:14 AM" in the invariant English culture).
  virtual std::string NowGeneralDateTime() = 0;
  virtual bool IsAndroid() const = 0;
  // Battery of a platform without the Android bridge: false when it has no battery
  // information; else *has_level tells whether a level was reported and *percent holds it.
  virtual bool PowerInfo(bool* has_level, int* percent) = 0;
};

}  // namespace platform
