// A Services bundle of fakes for unit tests: a hand-stepped clock, a fixed screen,
// an in-memory settings store, recorders for HTTP, URLs and the frame loop.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/android_bridge.h"
#include "platform/null/memory_settings_store.h"
#include "platform/null/null_audio.h"
#include "platform/null/null_backends.h"
#include "platform/services.h"
#include "platform/std/std_files.h"

namespace testing_support {

class RecordingControl : public platform::AppControl {
 public:
  RecordingControl(platform::ManualClock& clock) : clock_(clock) {}
  void Quit() override { ++quits; }
  void ReloadScene() override { ++reloads; }
  void SetTargetFrameRate(int fps) override { target_fps = fps; }
  void SetNeverSleep(bool n) override { never_sleep = n; }
  void SetTimeScale(float s) override {
    time_scale_calls.push_back(s);
    clock_.SetTimeScale(s);
  }
  int quits = 0, reloads = 0, target_fps = 0;
  bool never_sleep = false;
  std::vector<float> time_scale_calls;

 private:
  platform::ManualClock& clock_;
};

class RecordingHttp : public platform::Http {
 public:
  std::shared_ptr<platform::HttpRequest> Get(const std::string& url) override {
    urls.push_back(url);
    return inner_.Get(url);
  }
  void Poll() override {}
  int InFlight() const override { return 0; }
  void Drain(double) override {}
  std::vector<std::string> urls;

 private:
  platform::NullHttp inner_;
};

class FakeSystem : public platform::System {
 public:
  void OpenURL(const std::string& url) override { opened.push_back(url); }
  std::string DeviceUniqueIdentifier() override { return device_id; }
  bool LoadTextResource(const std::string& name, std::string* text) override {
    auto it = resources.find(name);
    if (it == resources.end()) return false;
    *text = it->second;
    return true;
  }
  platform::Picture LoadImageResource(const std::string&) override { return {}; }
  std::string NowGeneralDateTime() override { return now; }
  bool IsAndroid() const override { return android; }
  bool PowerInfo(bool* has_level, int* percent) override {
    if (!has_battery) return false;
    *has_level = battery_level >= 0;
    *percent = battery_level;
    return true;
  }

  std::vector<std::string> opened;
  std::string device_id = "test-device";
  std::string now = "12/23/2026 2:13:14 AM";
  std::map<std::string, std::string> resources;
  bool android = false;
  bool has_battery = false;
  int battery_level = -1;
};

class NullTextures : public platform::Textures {
 public:
  platform::Picture LoadFile(const std::string& path, std::string* error) override {
    if (error) *error = "no textures in unit tests";
    (void)path;
    return {};
  }
  platform::Picture LoadMemory(const std::string&, const std::vector<std::uint8_t>&,
                               std::string* error) override {
    if (error) *error = "no textures in unit tests";
    return {};
  }
};

// A bridge that plays a phone's battery intent; counts handles to catch leaks.
class FakeAndroidBridge : public platform::AndroidBridge {
 public:
  bool Available() const override { return available; }
  std::string PlayerClassName() const override { return "test.Player"; }
  platform::JavaHandle FindClass(const std::string& name) override {
    return name == PlayerClassName() && has_player ? New() : 0;
  }
  platform::JavaHandle GetStaticObjectField(platform::JavaHandle, const std::string& f) override {
    return f == "currentActivity" && has_activity ? New() : 0;
  }
  platform::JavaHandle NewObject(const std::string& cls,
                                 const std::vector<platform::JavaArg>&) override {
    return cls == "android.content.IntentFilter" ? New() : 0;
  }
  platform::JavaHandle CallObjectMethod(platform::JavaHandle, const std::string& m,
                                        const std::vector<platform::JavaArg>&) override {
    return m == "registerReceiver" && has_intent ? New() : 0;
  }
  int CallIntMethod(platform::JavaHandle, const std::string& m,
                    const std::vector<platform::JavaArg>& args, bool* ok) override {
    *ok = !throws && m == "getIntExtra";
    const auto* key = std::get_if<std::string>(&args.at(0));
    if (key && *key == "level") return level;
    if (key && *key == "scale") return scale;
    return -1;
  }
  void Release(platform::JavaHandle) override { --live; }

  bool available = true, has_player = true, has_activity = true, has_intent = true, throws = false;
  int level = -1, scale = -1;
  int live = 0;  // handles not yet released

 private:
  platform::JavaHandle New() {
    ++live;
    return ++next_;
  }
  platform::JavaHandle next_ = 0;
};

// Owns every fake; `services` refers to them. Screen size is set at construction.
struct FakeServices {
  explicit FakeServices(int w = 540, int h = 960, std::string data_dir = "")
      : owned_dir(data_dir.empty() ? MakeTempDir() : std::string()),
        files(platform::CreateStdFiles(data_dir.empty() ? owned_dir : data_dir)),
        screen(w, h),
        control(clock) {}
  ~FakeServices() {
    if (!owned_dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(owned_dir, ec);
    }
  }
  static std::string MakeTempDir() {
    static int counter = 0;
    auto dir = std::filesystem::temp_directory_path() /
               ("veltrano-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir);
    return dir.string();
  }

  std::string owned_dir;
  std::unique_ptr<platform::Files> files;
  platform::ManualClock clock;
  platform::FixedScreen screen;
  platform::Input input;
  platform::NullGui gui;
  platform::NullAudio audio;
  platform::MemorySettingsStore settings;
  RecordingHttp http;
  FakeSystem system;
  FakeAndroidBridge android;
  platform::NullLocationService location;
  NullTextures textures;
  platform::Scheduler tasks;
  RecordingControl control;

  platform::Services services{control, clock, screen, input,   gui,      audio,    settings,
                              *files,  http,  system, android, location, textures, tasks};
};

}  // namespace testing_support
