// System services: opening URLs, the device identifier, packaged resources, the
// local date and time. Main thread only. Formatting of numbers lives in format.h.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/texture.h"

namespace platform {

// How a URL handed to the system fares: pending while the program that takes it starts,
// then opened, or failed when none took it. The opener may settle it from a thread of its
// own.
class UrlOpening {
 public:
  enum State { Pending, Opened, Failed };
  explicit UrlOpening(State s = Pending) : state_(s) {}
  State Now() const { return state_.load(std::memory_order_acquire); }
  void Settle(State s) { state_.store(s, std::memory_order_release); }

 private:
  std::atomic<State> state_;
};

// For systems that cannot tell what became of a URL.
inline std::shared_ptr<const UrlOpening> UrlHandedOver() {
  return std::make_shared<UrlOpening>(UrlOpening::Opened);
}

class System {
 public:
  virtual ~System() = default;
  // To the browser or the mail program; the answer may be ignored.
  virtual std::shared_ptr<const UrlOpening> OpenURL(const std::string& url) = 0;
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
