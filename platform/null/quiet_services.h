// A scene's Services with a quiet stand-in for every piece a host does not bring of its
// own: a hand-stepped clock, a phone-shaped screen, no drawing, no sound, settings in
// memory, no network, no Java side, no location, no pictures. Every host, tool, benchmark
// and test fixture puts its bundle together here.
#pragma once

#include <string>
#include <vector>

#include "platform/android_bridge.h"
#include "platform/clock.h"
#include "platform/null/memory_settings_store.h"
#include "platform/null/null_audio.h"
#include "platform/null/null_backends.h"
#include "platform/services.h"

namespace platform {

// Takes every request and does nothing with it but remember a quit.
class QuietControl : public AppControl {
 public:
  void Quit() override { quit = true; }
  void ReloadScene() override {}
  void SetTargetFrameRate(int) override {}
  void SetNeverSleep(bool) override {}
  void SetTimeScale(float) override {}
  bool quit = false;
};

// Links are taken as handed over; no resources, no battery, no date.
class QuietSystem : public System {
 public:
  std::shared_ptr<const UrlOpening> OpenURL(const std::string&) override { return UrlHandedOver(); }
  std::string DeviceUniqueIdentifier() override { return id; }
  bool LoadTextResource(const std::string&, std::string*) override { return false; }
  Picture LoadImageResource(const std::string&) override { return {}; }
  std::string NowGeneralDateTime() override { return {}; }
  bool IsAndroid() const override { return false; }
  bool PowerInfo(bool*, int*) override { return false; }
  std::string id = "veltrano-tool";
};

// Nothing is drawn, so no picture is ever decoded.
class NoTextures : public Textures {
 public:
  Picture LoadFile(const std::string&, std::string* error) override {
    if (error) *error = "no pictures here";
    return {};
  }
  Picture LoadMemory(const std::string&, const std::vector<std::uint8_t>&,
                     std::string* error) override {
    if (error) *error = "no pictures here";
    return {};
  }
};

// The pieces a host brings of its own; each one left null is the stand-in's.
struct ServicePieces {
  AppControl* app = nullptr;
  const Clock* clock = nullptr;
  const Screen* screen = nullptr;
  const Input* input = nullptr;
  Gui* gui = nullptr;
  Audio* audio = nullptr;
  SettingsStore* settings = nullptr;
  Http* http = nullptr;
  System* system = nullptr;
  AndroidBridge* android = nullptr;
  LocationService* location = nullptr;
  Textures* textures = nullptr;
  Scheduler* tasks = nullptr;
};

struct QuietServices {
  // The files are always the host's: they name the data folder.
  Services With(Files& files, const ServicePieces& p = {}) {
    return {.app = p.app ? *p.app : control,
            .clock = p.clock ? *p.clock : clock,
            .screen = p.screen ? *p.screen : screen,
            .input = p.input ? *p.input : input,
            .gui = p.gui ? *p.gui : gui,
            .audio = p.audio ? *p.audio : audio,
            .settings = p.settings ? *p.settings : settings,
            .files = files,
            .http = p.http ? *p.http : http,
            .system = p.system ? *p.system : system,
            .android = p.android ? *p.android : android,
            .location = p.location ? *p.location : location,
            .textures = p.textures ? *p.textures : textures,
            .tasks = p.tasks ? *p.tasks : tasks};
  }

  QuietControl control;
  ManualClock clock;
  FixedScreen screen{540, 960};
  Input input;
  NullGui gui;
  NullAudio audio;
  MemorySettingsStore settings;
  NullHttp http;
  QuietSystem system;
  NoAndroidBridge android;
  NullLocationService location;
  NoTextures textures;
  Scheduler tasks;
};

}  // namespace platform
