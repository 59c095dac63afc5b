// BaseScript: the application controller. One component that holds the state record
// and whose operations live in the files of the subsystem that owns each of them.
#pragma once

#include <string>

#include "app/base_script_state.h"
#include "platform/services.h"

namespace app {

class BaseScript : public platform::Component, public BaseScriptState {
 public:
  explicit BaseScript(platform::Services& services);

  // Lifecycle (app/startup.cpp)
  void Awake() override;              // creation step
  void Start() override;              // start step
  void OnApplicationQuit() override;  // quit step
  void ResetKeystash();               // the debug reset
  void IphoneIostextsizeMultipiplerSetup();
  void ApplyTextSize();  // the text-size rule for the current TextSizeMultipiler

  // Battery monitor (app/battery_monitor.cpp)
  float GetBatteryLevel2();

  // Usage statistics (online/usage_statistics.cpp)
  void WriteStatistic(const std::string& _sent_Data);
  void WriteURLStatistic(const std::string& _sent_Data);

  // Links database (online/links_database.cpp)
  void StartVideoLinksDownloadOrUpdate();

 protected:
  platform::Services& s_;

  float t() const { return s_.clock.Time(); }
  int W() const { return s_.screen.Width(); }
  int H() const { return s_.screen.Height(); }
};

// Integer division of screen sizes: truncates toward zero, a zero divisor gives 0.
inline int DivOrZero(int a, int b) { return b == 0 ? 0 : a / b; }

// The separate component that wipes the settings store at its creation when armed.
class ResetKeystashes : public platform::Component {
 public:
  explicit ResetKeystashes(platform::Services& services) : s_(services) {}
  bool resetKeystashes = false;  // delivered
  void Awake() override;

 private:
  platform::Services& s_;
};

}  // namespace app
