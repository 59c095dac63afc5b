// A Services bundle of fakes for unit tests: a hand-stepped clock, a fixed screen,
// an in-memory settings store, recorders for HTTP, URLs and the frame loop; and the
// small pieces many tests share: named pictures, the usage reports sent, temporary folders.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/base_script.h"
#include "host/scene_host.h"
#include "platform/android_bridge.h"
#include "platform/services.h"
#include "platform/std/std_files.h"
#include "tone/freqfrency_generator.h"
#include "tone/wav_engine.h"

namespace testing_support {

// A fresh folder of its own under the system's temporary folder, removed with its
// contents at the end of the scope.
class TempDir {
 public:
  // mkdtemp writes the final name over the six X characters, so it needs a writable buffer. If it
  // fails, path_ stays empty.
  explicit TempDir(const std::string& prefix = "veltrano-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    // With an error_code a failed removal is ignored and does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the folder while the other object was still using it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return (std::filesystem::path(path_) / name).string();
  }

 private:
  std::string path_;
};

// A picture the GUI recorders show by its name.
inline platform::Picture Named(const std::string& name) {
  return std::make_shared<platform::NullTexture>(name, 8, 8);
}

// A delivered picture table: "PREFIX 0" to "PREFIX count-1".
inline std::vector<platform::Picture> Pictures(const std::string& prefix, int count) {
  std::vector<platform::Picture> out;
  for (int k = 0; k < count; ++k) out.push_back(Named(prefix + " " + std::to_string(k)));
  return out;
}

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
  void EmissionChanged(bool running, const std::string& title) override {
    emissions.push_back({running, title});
  }
  bool TakeEmissionStop() override {
    const bool asked = desktop_stops > 0;
    if (asked) --desktop_stops;
    return asked;
  }
  bool TakeEmissionRestart() override {
    const bool asked = restarts > 0;
    if (asked) --restarts;
    return asked;
  }
  int quits = 0, reloads = 0, target_fps = 0;
  bool never_sleep = false;
  std::vector<float> time_scale_calls;
  std::vector<std::pair<bool, std::string>> emissions;  // what the host was told
  int desktop_stops = 0;                                // stops the desktop asks for
  int restarts = 0;                                     // plays the host's controls ask for

 private:
  platform::ManualClock& clock_;
};

// Notes the URL first and then lets NullHttp supply the request. The Reports function below reads
// the URLs back from here.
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
  std::shared_ptr<const platform::UrlOpening> OpenURL(const std::string& url) override {
    opened.push_back(url);
    return std::make_shared<platform::UrlOpening>(open_fails ? platform::UrlOpening::Failed
                                                             : platform::UrlOpening::Opened);
  }
  bool open_fails = false;  // no program takes what is opened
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
  // Loading fails with an empty picture, and the message is written only if the caller passed a
  // place for it.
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
  // The calls form a chain: player class, current activity, intent filter, battery intent, then
  // its extras. Clearing one of the has_ flags makes that link return 0, so a test can break the
  // chain at a chosen point.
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
  // Failure is reported through ok alone. The result is still worked out from the key, so a caller
  // has to look at ok before using it. A key other than level or scale gives -1, and an empty
  // argument list makes at(0) throw.
  int CallIntMethod(platform::JavaHandle, const std::string& m,
                    const std::vector<platform::JavaArg>& args, bool* ok) override {
    *ok = !throws && m == "getIntExtra";
    const auto* key = std::get_if<std::string>(&args.at(0));
    if (key && *key == "level") return level;
    if (key && *key == "scale") return scale;
    return -1;
  }
  // Counts down whatever the handle is, so live returns to 0 only if the handles from New are
  // released once each and a 0 handle is not released.
  void Release(platform::JavaHandle) override { --live; }

  bool available = true, has_player = true, has_activity = true, has_intent = true, throws = false;
  int level = -1, scale = -1;
  int live = 0;  // handles not yet released

 private:
  // Counting up before returning makes the first handle 1, which keeps 0 free to mean no object.
  platform::JavaHandle New() {
    ++live;
    return ++next_;
  }
  platform::JavaHandle next_ = 0;
};

// Owns every fake; `services` refers to them. Screen size is set at construction. The
// clock, screen, input, GUI, audio, store, location and tasks are the scene host's
// stand-ins, and Frame runs the host's frames for the components a test drives.
struct FakeServices : host::SceneHost {
  explicit FakeServices(int w = 540, int h = 960, std::string data_dir = "")
      : owned_dir(data_dir.empty() ? std::make_unique<TempDir>() : nullptr),
        files(platform::CreateStdFiles(owned_dir ? owned_dir->path() : data_dir)),
        control(clock) {
    screen.Resize(w, h);
  }
  ~FakeServices() { tasks.Clear(); }

  // The pieces a test brings of its own; the rest of the bundle stays the fakes'.
  struct Own {
    // A null pointer keeps the fake of that kind. The objects pointed to are borrowed and have to
    // outlive the bundle.
    platform::AppControl* app = nullptr;
    platform::Gui* gui = nullptr;
    platform::Audio* audio = nullptr;
    platform::Http* http = nullptr;
    platform::System* system = nullptr;
    platform::LocationService* location = nullptr;
    platform::Textures* textures = nullptr;
  };
  platform::ServicePieces Pieces(const Own& own) {
    return {.app = own.app ? own.app : &control,
            .gui = own.gui,
            .audio = own.audio,
            .http = own.http ? own.http : &http,
            .system = own.system ? own.system : &system,
            .android = &android,
            .location = own.location,
            .textures = own.textures ? own.textures : &textures};
  }
  platform::Services With(const Own& own) { return QuietServices::With(*files, Pieces(own)); }

  // One frame of `dt` seconds in the host's order (events, clock, input, HTTP, tasks),
  // then `step`: the frame step of the components the test drives by hand.
  void Frame(double dt, const std::function<void()>& step = nullptr) {
    host::FrameSteps steps;
    steps.step = [dt] { return dt; };
    steps.present = step;
    SetSteps(std::move(steps));
    SceneHost::Frame();
  }

  std::unique_ptr<TempDir> owned_dir;
  std::unique_ptr<platform::Files> files;
  RecordingHttp http;
  FakeSystem system;
  FakeAndroidBridge android;
  NullTextures textures;
  RecordingControl control;

  platform::Services& services = Bundle(*files, nullptr, Pieces({}));
};

// The scene's main output, its two channel objects and both tone engines, wired into the
// controller `c` as the scene builder wires them.
struct ToneEngines {
  ToneEngines(platform::Services& services, platform::Audio& audio, app::BaseScript& c)
      : main(audio.CreateSource("main")),
        left(std::make_unique<platform::SceneObject>("LeftChannel")),
        right(std::make_unique<platform::SceneObject>("RightChannel")) {
    // The channel objects get their sources before the engine is built on them. The controller
    // receives plain pointers, so this object has to live for as long as the controller uses the
    // engines.
    left->audio = audio.CreateSource("left");
    right->audio = audio.CreateSource("right");
    engine = std::make_unique<tone::wavEngine>(services, main, left.get(), right.get());
    generator = std::make_unique<tone::FreqfrencyGenerator>(services, main);
    c.mainAudio = main;
    c.wav_engine = engine.get();
    c.freqfrency_generator = generator.get();
  }

  platform::AudioSource* main;
  std::unique_ptr<platform::SceneObject> left, right;
  std::unique_ptr<tone::wavEngine> engine;
  std::unique_ptr<tone::FreqfrencyGenerator> generator;
};

// The text of every usage report sent through `f.http`, in order.
inline std::vector<std::string> Reports(const FakeServices& f) {
  std::vector<std::string> out;
  // Only the bundle's own recorder is read, so requests that went to an Http passed through With
  // do not appear here.
  for (const std::string& url : f.http.urls) {
    // A URL without &s2= is skipped. Otherwise the text is taken to run to the end of the URL, so
    // s2 has to stay the last parameter.
    const auto at = url.find("&s2=");
    if (at != std::string::npos) out.push_back(platform::UnEscapeURL(url.substr(at + 4)));
  }
  return out;
}

}  // namespace testing_support
