/*
 * Answers the program's system requests on a desktop by handing each to SDL or to the shared
 * resource helpers, using a configuration copied at creation.
 */
#include "platform/sdl/sdl_system.h"

#include <SDL2/SDL.h>

#include "platform/log.h"
#include "platform/std/std_resources.h"

namespace platform {

namespace {

class SdlSystem : public System {
 public:
  explicit SdlSystem(SdlSystemConfig c) : c_(std::move(c)) {}

  void OpenURL(const std::string& url) override {
    if (c_.headless) {
      Log::Debug("open URL: " + url);
      return;
    }
    if (SDL_OpenURL(url.c_str()) != 0)
      Log::Warning("cannot open URL " + url + ": " + SDL_GetError());
  }

  std::string DeviceUniqueIdentifier() override {
    // Fetched on the first call and kept; an empty result is not remembered, so the next call
    // tries again.
    if (id_.empty()) id_ = KeptDeviceIdentifier(c_.data_dir);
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

  bool PowerInfo(bool* has_level, int* percent) override {
    int pct = -1;
    const SDL_PowerState st = SDL_GetPowerInfo(nullptr, &pct);
    // On false, neither output is written.
    if (st == SDL_POWERSTATE_UNKNOWN || st == SDL_POWERSTATE_NO_BATTERY) return false;
    *has_level = pct >= 0;
    *percent = pct;
    // A battery of unknown charge still returns true, with has_level false and percent -1.
    return true;
  }

 private:
  // The copy holds a borrowed `textures` pointer, which must stay valid while images are loaded.
  SdlSystemConfig c_;
  std::string id_;
};

}  // namespace

std::unique_ptr<System> CreateSdlSystem(const SdlSystemConfig& config) {
  return std::make_unique<SdlSystem>(config);
}

}  // namespace platform
