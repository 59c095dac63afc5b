#include "platform/web/web_system.h"

#include <emscripten.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/log.h"
#include "platform/sdl/sdl_system.h"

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

  void OpenURL(const std::string& url) override {
    // With 'noopener' the browser hands back no window even when it opened one.
    WebOpenURL(url.c_str());
    Log::Debug("open URL: " + url);
  }

  // A random identifier made once and kept in the persistent folder.
  std::string DeviceUniqueIdentifier() override {
    if (!id_.empty()) return id_;
    const std::string path = c_.id_dir + "/device-id";
    {
      std::ifstream in(path);
      std::string id;
      if (in >> id && id.size() == 32) return id_ = id;
    }
    std::random_device rd;
    static const char kHex[] = "0123456789abcdef";
    for (int k = 0; k < 32; ++k) id_ += kHex[rd() & 15];
    std::ofstream out(path, std::ios::trunc);
    out << id_ << "\n";
    if (!out)
      Log::Warning("cannot keep the device identifier in " + path + "; it lasts for this run only");
    return id_;
  }

  bool LoadTextResource(const std::string& name, std::string* text) override {
    for (const char* ext : {"", ".txt"}) {
      std::ifstream in(ResourcePath(name) + ext, std::ios::binary);
      if (!in) continue;
      std::ostringstream ss;
      ss << in.rdbuf();
      *text = ss.str();
      return true;
    }
    return false;
  }

  Picture LoadImageResource(const std::string& name) override {
    if (!c_.textures) return {};
    for (const char* ext : {".png", ".jpg", ""}) {
      const std::string p = ResourcePath(name) + ext;
      std::error_code ec;
      if (!std::filesystem::is_regular_file(p, ec)) continue;
      std::string err;
      if (Picture pic = c_.textures->LoadFile(p, &err)) return pic;
    }
    return {};
  }

  std::string NowGeneralDateTime() override {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return GeneralDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                           tm.tm_sec);
  }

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
  std::string ResourcePath(const std::string& name) const {
    std::string safe;
    for (char ch : name) safe += (ch == '/' || ch == '\\') ? '_' : ch;
    if (safe == "." || safe == "..") safe = "_";
    return c_.content_dir + "/resources/" + safe;
  }

  WebSystemConfig c_;
  std::string id_;
};

}  // namespace

std::unique_ptr<System> CreateWebSystem(const WebSystemConfig& config) {
  return std::make_unique<WebSystem>(config);
}

}  // namespace platform
