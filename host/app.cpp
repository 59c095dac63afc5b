// The frame loop. One frame: poll events, advance the clock, resume tasks, update every
// component, deliver the GUI events (Layout, each input event, Repaint), present.
#include "host/app.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/audio_output.h"
#include "host/content_loader.h"
#include "host/input_script.h"
#include "host/input_tracker.h"
#include "host/scene_runner.h"
#include "platform/android_bridge.h"
#include "platform/curl/curl_http.h"
#include "platform/log.h"
#include "platform/null/null_backends.h"
#include "platform/sdl/sdl_gui.h"
#include "platform/sdl/sdl_system.h"
#include "platform/sdl/sdl_video.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "platform/std/std_files.h"
#include "platform/window_shape.h"

namespace host {

using platform::Log;

namespace {

class HostControl : public platform::AppControl {
 public:
  HostControl(platform::ManualClock& clock, platform::SdlVideo& video)
      : clock_(clock), video_(video) {}
  void Quit() override { quit = true; }
  void ReloadScene() override { reload = true; }
  void SetTargetFrameRate(int fps) override { target_fps = fps; }
  void SetNeverSleep(bool never) override { video_.SetNeverSleep(never); }
  void SetTimeScale(float scale) override { clock_.SetTimeScale(scale); }

  bool quit = false, reload = false;
  int target_fps = 60;

 private:
  platform::ManualClock& clock_;
  platform::SdlVideo& video_;
};

RawEvent ToRaw(const platform::WindowEvent& w) {
  using T = platform::WindowEvent::Type;
  RawEvent r;
  r.x = w.x;
  r.y = w.y;
  r.key = w.key;
  r.code = w.code;
  r.text = w.text;
  switch (w.type) {
    case T::PointerDown:
      r.type = RawEvent::Type::PointerDown;
      break;
    case T::PointerMove:
      r.type = RawEvent::Type::PointerMove;
      break;
    case T::PointerUp:
      r.type = RawEvent::Type::PointerUp;
      break;
    case T::Key:
      r.type = RawEvent::Type::Key;
      break;
    case T::EditKey:
      r.type = RawEvent::Type::Key;
      break;
    case T::Text:
      r.type = RawEvent::Type::Text;
      break;
    case T::Wheel:
      r.type = RawEvent::Type::Wheel;
      r.wheel = w.wheel;
      break;
    default:
      break;
  }
  return r;
}

// The process's peak resident memory (VmHWM), 0 where the system does not tell.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *text = ss.str();
  return true;
}

platform::WindowPlace FixedPlace(const Options& opt) {
  platform::WindowPlace place;
  place.w = opt.width;
  place.h = opt.height;
  return place;
}

// The remembered window where it is still on a display, else the largest window of the
// scene's shape that fits the first display.
platform::WindowPlace ChooseWindowPlace(const std::string& geometry_file) {
  const Options defaults;
  platform::WindowPlace place;
  const auto displays = platform::SdlUsableDisplays();
  std::string text;
  platform::WindowRect remembered;
  if (ReadFile(geometry_file, &text) && platform::ParseGeometry(text, &remembered)) {
    if (platform::OnSomeDisplay(remembered, displays)) {
      place.centred = false;
      place.x = remembered.x;
      place.y = remembered.y;
      place.w = remembered.w;
      place.h = remembered.h;
      return place;
    }
    Log::Debug("the remembered window position is on no display; placing the window anew");
  }
  if (displays.empty()) return FixedPlace(defaults);
  const platform::WindowRect r =
      platform::PlaceWindow(displays[0], defaults.width, defaults.height);
  place.centred = false;
  place.x = r.x;
  place.y = r.y;
  place.w = r.w;
  place.h = r.h;
  return place;
}

void SaveWindowGeometry(const std::string& path, const platform::WindowRect& r) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << platform::FormatGeometry(r);
    if (!out) {
      Log::Warning("cannot remember the window geometry in " + path);
      return;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) Log::Warning("cannot remember the window geometry in " + path + ": " + ec.message());
}

}  // namespace

int RunApplication(const Options& opt) {
  const auto process_start = std::chrono::steady_clock::now();
  Log::SetLevel(opt.log_level);

  if (!opt.headless) {
    std::string why;
    if (!platform::SdlDisplayAvailable(&why)) {
      Log::Error("no display available (" + why + "); use --headless to run without a window");
      return 2;
    }
  }

  // Named things of the wrong kind fail here, before anything starts.
  std::error_code kind;
  if (!opt.input.empty() && std::filesystem::exists(opt.input, kind) &&
      !std::filesystem::is_regular_file(opt.input, kind)) {
    Log::Error("--input wants a script file; " + opt.input + " is not one");
    return 2;
  }
  if (!opt.content_dir.empty() && !std::filesystem::is_directory(opt.content_dir, kind)) {
    Log::Error("--content wants a folder; " + opt.content_dir + " is not one");
    return 2;
  }

  InputScript script;
  if (!opt.input.empty()) {
    std::string text, err;
    if (!ReadFile(opt.input, &text)) {
      Log::Error("cannot read the input script " + opt.input);
      return 2;
    }
    if (!InputScript::Parse(text, &script, &err)) {
      Log::Error(opt.input + ": " + err);
      return 2;
    }
  }

  const std::string data_dir =
      opt.data_dir.empty() ? platform::DefaultPersistentDataPath() : opt.data_dir;
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (!std::filesystem::is_directory(data_dir, ec)) {
    Log::Error("cannot use the data folder " + data_dir);
    return 2;
  }

  std::string err;
  const std::string geometry_file = data_dir + "/window-geometry";
  const bool remember_window = !opt.headless && !opt.size_given;
  auto video = platform::SdlVideo::Create(
      opt.headless, remember_window ? ChooseWindowPlace(geometry_file) : FixedPlace(opt), &err);
  if (!video) {
    Log::Error(err);
    return 2;
  }
  // The scene keeps the phone's shape, or the one --size asked for, whatever the window.
  video->SetSceneShape(opt.width, opt.height);
  Log::Debug("renderer: " + video->RendererName());
  video->SetWaitForPictures(opt.headless && !opt.realtime);

  const std::string content_dir = opt.content_dir.empty() ? DefaultContentDir() : opt.content_dir;
  Log::Debug("content: " + content_dir);
  if (!opt.headless) video->SetIcon(content_dir + "/pictures/menu/03.png");
  DeliveredContent content;
  if (!LoadContent(content_dir, opt.sets, video->GetTextures(), &content, &err)) {
    Log::Error(err);
    return 2;
  }

  platform::ManualClock clock;
  platform::FixedScreen screen(video->Width(), video->Height());
  platform::Input input;
  HostControl control(clock, *video);
  platform::SdlGui gui(video->Renderer());
  gui.Skin() = content.state.customGuiStyle;
  AudioOutputConfig audio_config;
  audio_config.open_device = !opt.headless;
  audio_config.device_name = opt.audio_device;
  audio_config.simulate_missing = opt.no_audio_device;
  audio_config.wav_path = opt.audio_out;
  auto audio_out = AudioOutput::Create(audio_config, &err);
  if (!audio_out) {
    Log::Error(err);
    return 2;
  }
  platform::Audio& audio = audio_out->Audio();
  auto settings = platform::OpenSqliteSettingsStore(data_dir + "/settings.db");
  auto files = platform::CreateStdFiles(data_dir);
  auto http_backend = platform::CreateCurlHttp(&video->GetTextures());
  platform::Http& http = *http_backend;
  platform::SdlSystemConfig sys_cfg{opt.headless, content_dir, data_dir, &video->GetTextures()};
  auto system = platform::CreateSdlSystem(sys_cfg);
  platform::NoAndroidBridge android;
  platform::NullLocationService location;
  platform::Scheduler tasks;
  platform::Services services{control,
                              clock,
                              screen,
                              input,
                              gui,
                              audio,
                              *settings,
                              *files,
                              http,
                              *system,
                              android,
                              location,
                              video->GetTextures(),
                              tasks};

  InputTracker tracker;
  auto shots = opt.screenshots_at;
  std::sort(shots.begin(), shots.end());
  std::size_t next_shot = 0;
  bool output_failed = false;
  auto save = [&](const std::string& path) {
    std::string why;
    if (video->SavePNG(path, &why)) return;
    Log::Error("cannot write screenshot " + path + ": " + why);
    output_failed = true;
  };

  SceneRunner runner(services, content);
  runner.Begin();

  using WallClock = std::chrono::steady_clock;
  auto frame_start = WallClock::now();
  float t_prev = -1;
  double app_time = 0;  // the clock's time in double, so the audio stays in step for hours
  long frame = 0;
  double work_total_ms = 0, work_longest_ms = 0;
  bool window_closed = false;
  while (!control.quit && !window_closed) {
    // 1. Events of this frame.
    std::vector<RawEvent> raw;
    for (const auto& w : video->Poll()) {
      using T = platform::WindowEvent::Type;
      if (w.type == T::Exposed) gui.RedrawNext();
      if (w.type == T::Quit)
        window_closed = true;
      else if (w.type == T::AudioAdded)
        audio_out->DeviceAdded();
      else if (w.type == T::AudioRemoved)
        audio_out->DeviceRemoved(w.device);
      else if (w.type != T::Resized && w.type != T::Exposed)
        raw.push_back(ToRaw(w));
    }
    screen.Resize(video->Width(), video->Height());

    // 2. The clock.
    const auto now = WallClock::now();
    double dt = opt.fixed_dt;
    if (!opt.headless && !opt.fixed_dt_given)
      dt = std::clamp(std::chrono::duration<double>(now - frame_start).count(), 1e-4, 0.25);
    frame_start = now;
    clock.Advance(dt);
    app_time += dt * clock.TimeScale();
    audio_out->Frame(app_time);
    const float t = clock.Time();
    auto scripted = script.Take(t_prev, t);
    raw.insert(raw.end(), scripted.begin(), scripted.end());
    t_prev = t;
    std::vector<platform::GuiInput> gui_events;
    tracker.Frame(raw, screen.Height(), &input, &gui_events, gui.HasKeyboardFocus());

    // 3.-5. Tasks, every component's frame update, the GUI events.
    http.Poll();
    // A minimised or hidden window draws nothing; every rule of the frame still runs.
    // An unchanged frame is not drawn again: the offscreen surface keeps it, and a window
    // keeps showing it as long as it is not presented anew (a screenshot reads the back
    // buffer, so a window taking screenshots draws every frame).
    const bool drawn = video->Drawable();
    gui.SetDrawing(drawn);
    gui.SetSkipUnchanged(opt.headless || (opt.screenshot.empty() && shots.empty()));
    runner.Frame(gui_events, gui, [&] { gui.ClearWith(gui.Skin().background); });

    ++frame;
    while (next_shot < shots.size() && t >= shots[next_shot].first) save(shots[next_shot++].second);
    const bool last_frame = opt.frames > 0 && frame >= opt.frames;
    if (!opt.screenshot.empty() && (last_frame || control.quit || window_closed))
      save(opt.screenshot);
    if (drawn && gui.FrameDrawn()) video->Present();
    if (frame == 1)
      Log::Debug(
          "first frame presented after " +
          std::to_string(
              std::chrono::duration<double, std::milli>(WallClock::now() - process_start).count()) +
          " ms");

    if (last_frame) control.quit = true;
    if (control.reload && !control.quit) {
      control.reload = false;
      runner.Reload();
    }

    const double work_ms =
        std::chrono::duration<double, std::milli>(WallClock::now() - frame_start).count();
    if (frame > 1) {  // the first frame carries the start-up
      work_total_ms += work_ms;
      work_longest_ms = std::max(work_longest_ms, work_ms);
    }

    // 6. Pace to the target frame rate where a person watches.
    if (!opt.headless || opt.realtime) {
      const double period = opt.headless ? opt.fixed_dt : 1.0 / std::max(1, control.target_fps);
      std::this_thread::sleep_until(frame_start + std::chrono::duration_cast<WallClock::duration>(
                                                      std::chrono::duration<double>(period)));
    }
  }

  if (frame > 1)
    Log::Debug("frames: " + std::to_string(frame) + ", mean frame work " +
               std::to_string(work_total_ms / static_cast<double>(frame - 1)) + " ms, longest " +
               std::to_string(work_longest_ms) + " ms; peak memory " +
               std::to_string(PeakResidentKiB() / 1024) + " MiB");
  if (const double area = static_cast<double>(video->Width()) * video->Height(); area > 0)
    Log::Debug(
        "pixels filled per frame " + std::to_string(gui.MeanFilledPixels() / area) +
        " outputs; leading draws composed once: " + std::to_string(gui.ComposedLayerCount()));
  if (remember_window) SaveWindowGeometry(geometry_file, video->WindowGeometry());
  runner.Quit();
  // The last usage report may still be on its way.
  http.Drain(2.0);
  runner.End();
  if (!audio_out->Close()) output_failed = true;
  return output_failed ? 1 : 0;
}

}  // namespace host
