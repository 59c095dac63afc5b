#include "platform/web/web_system.h"

#include <emscripten.h>

#include "platform/log.h"
#include "platform/std/std_resources.h"

namespace platform {

namespace {

// The page keeps the battery's last reading (navigator.getBattery resolves later and then
// on every change); -1 while there is none.
// clang-format off
EM_JS(int, WebBatteryPercent, (), {
  if (!Module.veltranoBattery) {
    Module.veltranoBattery = {level: -1};
    if (navigator.getBattery) {
      navigator.getBattery().then(function(b) {
        var read = function() { Module.veltranoBattery.level = Math.round(b.level * 100); };
        read();
        b.addEventListener('levelchange', read);
      }, function() {});
    }
  }
  return Module.veltranoBattery.level;
});
// clang-format on

// clang-format off
EM_JS(int, WebOpenURL, (const char* url), {
  var w = window.open(UTF8ToString(url), '_blank', 'noopener');
  return w === null ? 0 : 1;
});
// clang-format on

class WebSystem : public System {
 public:
  explicit WebSystem(WebSystemConfig c) : c_(std::move(c)) { WebBatteryPercent(); }

  std::shared_ptr<const UrlOpening> OpenURL(const std::string& url) override {
    // With 'noopener' the browser hands back no window even when it opened one.
    WebOpenURL(url.c_str());
    Log::Debug("open URL: " + url);
    return UrlHandedOver();
  }

  std::string DeviceUniqueIdentifier() override {
    if (id_.empty()) id_ = KeptDeviceIdentifier(c_.id_dir);
    return id_;
  }

  bool LoadTextResource(const std::string& name, std::string* text) override {
    return LoadTextResourceFile(c_.content_dir, name, text);
  }

  Picture LoadImageResource(const std::string& name) override {
    return LoadImageResourceFile(c_.textures, c_.content_dir, name);
  }

  std::string NowGeneralDateTime() override { return LocalGeneralDateTime(); }

  bool IsAndroid() const override { return false; }

  // No Battery Status API (or no answer yet): no battery information, as on a desktop
  // without a battery.
  bool PowerInfo(bool* has_level, int* percent) override {
    const int level = WebBatteryPercent();
    if (level < 0) return false;
    *has_level = true;
    *percent = level;
    return true;
  }

 private:
  WebSystemConfig c_;
  std::string id_;
};

}  // namespace

std::unique_ptr<System> CreateWebSystem(const WebSystemConfig& config) {
  return std::make_unique<WebSystem>(config);
}

}  // namespace platform
