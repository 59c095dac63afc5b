// The desktop host: the backends of one run, then the frame loop that drives the scene on
// them until it quits or the window closes.
#include "host/app.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/audio_output.h"
#include "host/backends.h"
#include "host/content_loader.h"
#include "host/input_script.h"
#include "host/input_tracker.h"
#include "host/renderer_choice.h"
#include "host/scene_runner.h"
#include "host/single_instance.h"
#include "platform/backend/window_shape.h"
#include "platform/curl/curl_http.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/sdbus/sdbus_desktop_session.h"
#include "platform/sdl/sdl_gui.h"
#include "platform/sdl/sdl_system.h"
#include "platform/sdl/sdl_video.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "platform/std/std_files.h"

namespace host {

using platform::Log;

namespace {

// SDL turns SIGINT and SIGTERM into a quit event; a hang-up (the terminal or the session
// going) ends the run the same way rather than at once, so the sound fades out.
volatile std::sig_atomic_t g_hung_up = 0;
extern "C" void OnHangUp(int) {
  g_hung_up = 1;
}

class HostControl : public platform::AppControl {
 public:
  HostControl(platform::ManualClock& clock, platform::SdlVideo& video)
      : clock_(clock), video_(video) {}
  void Quit() override { quit = true; }
  void ReloadScene() override { reload = true; }
  void SetTargetFrameRate(int fps) override { target_fps = fps; }
  void SetNeverSleep(bool never) override { video_.SetNeverSleep(never); }
  void SetTimeScale(float scale) override { clock_.SetTimeScale(scale); }
  void EmissionChanged(bool running, const std::string& title) override {
    if (desktop) desktop->SetEmission(running, title);
  }
  bool TakeEmissionStop() override { return desktop && desktop->TakeStopRequest(); }

  bool quit = false, reload = false;
  int target_fps = 60;
  platform::DesktopSession* desktop = nullptr;  // none without a window

 private:
  platform::ManualClock& clock_;
  platform::SdlVideo& video_;
};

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

platform::WindowPlace PlaceAt(const platform::WindowRect& r) {
  platform::WindowPlace place;
  place.centred = false;
  place.x = r.x;
  place.y = r.y;
  place.w = r.w;
  place.h = r.h;
  return place;
}

// The remembered window where it is still on a display, else the largest window of the
// scene's shape that fits the first display.
platform::WindowPlace ChooseWindowPlace(const std::string& geometry_file) {
  const Options defaults;
  const auto displays = platform::SdlUsableDisplays();
  std::string text;
  platform::WindowRect remembered;
  if (ReadFile(geometry_file, &text) && platform::ParseGeometry(text, &remembered)) {
    if (platform::OnSomeDisplay(remembered, displays)) return PlaceAt(remembered);
    Log::Debug("the remembered window position is on no display; placing the window anew");
  }
  if (displays.empty()) return FixedPlace(defaults);
  return PlaceAt(platform::PlaceWindow(displays[0], defaults.width, defaults.height));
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

using DesktopBackends = Backends<HostControl>;

// Null, with the reason logged, when the window, the content or the audio output cannot
// be had.
std::unique_ptr<DesktopBackends> BuildBackends(const Options& opt, const std::string& data_dir,
                                               const platform::WindowPlace& place) {
  auto b = std::make_unique<DesktopBackends>();
  std::string err;
  std::string asked = opt.renderer;
  if (asked.empty()) {
    const char* env = std::getenv("VELTRANO_RENDERER");
    asked = env && *env ? env : "auto";
    if (asked != "gl" && asked != "cpu" && asked != "auto") {
      Log::Warning("VELTRANO_RENDERER wants gl, cpu or auto, got \"" + asked + "\"; using auto");
      asked = "auto";
    }
  }
  const RendererChoice choice =
      ChooseRenderer(asked, opt.headless, ReadRendererFacts(asked, opt.headless));
  // Before SDL or any other thread starts.
  if (!choice.video_driver.empty())
    setenv("SDL_VIDEODRIVER", choice.video_driver.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  Log::Debug(std::string("canvas: ") + (choice.renderer == Renderer::Cpu ? "cpu" : "gl") + " (" +
             choice.why + ")");
  b->video = platform::SdlVideo::Create(
      opt.headless, place, &err,
      choice.renderer == Renderer::Cpu ? platform::MakePixmanCanvas() : nullptr);
  if (!b->video && choice.renderer == Renderer::Cpu && asked == "auto") {
    Log::Warning(err + "; drawing with OpenGL instead");
    b->video = platform::SdlVideo::Create(opt.headless, place, &err);
  }
  if (!b->video) {
    Log::Error(err);
    return nullptr;
  }
  platform::SdlVideo& video = *b->video;
  // The scene keeps the phone's shape, or the one --size asked for, whatever the window.
  video.SetSceneShape(opt.width, opt.height);
  Log::Debug("renderer: " + video.RendererName());
  video.SetWaitForPictures(opt.headless && !opt.realtime);

  const std::string content_dir = opt.content_dir.empty() ? DefaultContentDir() : opt.content_dir;
  Log::Debug("content: " + content_dir);
  if (!opt.headless) video.SetIcon(content_dir + "/pictures/menu/03.png");
  if (!LoadContent(content_dir, opt.sets, video.GetTextures(), &b->content, &err)) {
    Log::Error(err);
    return nullptr;
  }

  b->screen = std::make_unique<platform::FixedScreen>(video.Width(), video.Height());
  b->control = std::make_unique<HostControl>(b->clock, video);
  b->gui = std::make_unique<platform::SdlGui>(video.GetCanvas());
  b->gui->Skin() = b->content.state.customGuiStyle;
  AudioOutputConfig audio_config;
  audio_config.open_device = !opt.headless;
  audio_config.device_name = opt.audio_device;
  audio_config.simulate_missing = opt.no_audio_device;
  audio_config.wav_path = opt.audio_out;
  b->audio_out = AudioOutput::Create(audio_config, &err);
  if (!b->audio_out) {
    Log::Error(err);
    return nullptr;
  }
  b->settings = platform::OpenSqliteSettingsStore(data_dir + "/settings.db");
  b->files = platform::CreateStdFiles(data_dir);
  b->http = platform::CreateCurlHttp(&video.GetTextures());
  b->system =
      platform::CreateSdlSystem({opt.headless, content_dir, data_dir, &video.GetTextures()});
  b->BundleServices();
  return b;
}

// Runs frames until the scene quits, the window closes or --frames is reached. False when
// a screenshot could not be written.
bool RunFrameLoop(const Options& opt, DesktopBackends& b, InputScript& script, SceneRunner& runner,
                  SingleInstance* instance, std::chrono::steady_clock::time_point process_start) {
  platform::SdlVideo& video = *b.video;
  platform::SdlGui& gui = *b.gui;
  platform::FixedScreen& screen = *b.screen;
  HostControl& control = *b.control;
  AudioOutput& audio_out = *b.audio_out;
  platform::Http& http = *b.http;

  auto shots = opt.screenshots_at;
  std::sort(shots.begin(), shots.end());
  std::size_t next_shot = 0;
  bool output_failed = false;
  auto save = [&](const std::string& path) {
    std::string why;
    if (video.SavePNG(path, &why)) return;
    Log::Error("cannot write screenshot " + path + ": " + why);
    output_failed = true;
  };

  using WallClock = std::chrono::steady_clock;
  auto frame_start = WallClock::now();
  float t_prev = -1;
  double app_time = 0;  // the clock's time in double, so the audio stays in step for hours
  long frame = 0;
  double work_total_ms = 0, work_longest_ms = 0;
  bool window_closed = false;
  while (!control.quit && !window_closed) {
    // 1. Events of this frame: the window's own, and its input.
    std::vector<platform::InputEvent> input;
    for (const auto& w : video.Poll(&input)) {
      using T = platform::WindowEvent::Type;
      if (w.type == T::Exposed) gui.RedrawNext();
      if (w.type == T::Quit) window_closed = true;
      if (w.type == T::AudioAdded) audio_out.DeviceAdded();
      if (w.type == T::AudioRemoved) audio_out.DeviceRemoved(w.device);
    }
    if (g_hung_up) window_closed = true;
    screen.Resize(video.Width(), video.Height());
    if (instance && instance->Poll()) video.Raise();
    if (control.desktop) {
      control.desktop->Poll();
      if (control.desktop->TakeRaiseRequest()) video.Raise();
    }

    // 2. The clock, then the scripted input due by its time.
    const auto now = WallClock::now();
    double dt = opt.fixed_dt;
    if (!opt.headless && !opt.fixed_dt_given)
      dt = std::clamp(std::chrono::duration<double>(now - frame_start).count(), 1e-4, 0.25);
    frame_start = now;
    b.clock.Advance(dt);
    app_time += dt * b.clock.TimeScale();
    const float t = b.clock.Time();
    auto scripted = script.Take(t_prev, t);
    input.insert(input.end(), scripted.begin(), scripted.end());
    t_prev = t;
    const std::vector<platform::GuiInput> gui_events = b.TrackInput(input);

    // 3. Mixer poll, HTTP poll, then the scene: its tasks resume first, so a task waiting on
    // a clip load or a response goes on in the frame that finished it; then every
    // component's update and the GUI events.
    audio_out.Frame(app_time);
    http.Poll();
    // A minimised or hidden window draws nothing; every rule of the frame still runs.
    // An unchanged frame is not drawn again: the offscreen surface keeps it, and a window
    // keeps showing it as long as it is not presented anew (a screenshot reads the back
    // buffer, so a window taking screenshots draws every frame).
    const bool drawn = video.Drawable();
    gui.SetDrawing(drawn);
    gui.SetSkipUnchanged(opt.headless || (opt.screenshot.empty() && shots.empty()));
    runner.Frame(gui_events, gui, [&] { gui.ClearWith(gui.Skin().background); });

    // 4. Screenshots, present.
    ++frame;
    while (next_shot < shots.size() && t >= shots[next_shot].first) save(shots[next_shot++].second);
    const bool last_frame = opt.frames > 0 && frame >= opt.frames;
    if (!opt.screenshot.empty() && (last_frame || control.quit || window_closed))
      save(opt.screenshot);
    if (drawn && gui.FrameDrawn()) video.Present();
    if (frame == 1)
      Log::Debug(
          "first frame presented after " +
          std::to_string(
              std::chrono::duration<double, std::milli>(WallClock::now() - process_start).count()) +
          " ms");

    // 5. Quit or reload as the scene asked.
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

  // A screenshot the run ended before is a missing output, like one that failed.
  for (; next_shot < shots.size(); ++next_shot) {
    Log::Error("screenshot " + shots[next_shot].second + " at " +
               platform::FormatDefault(shots[next_shot].first) +
               " s was never taken: the run ended at " + platform::FormatDefault(t_prev) + " s");
    output_failed = true;
  }
  if (frame > 1)
    Log::Debug("frames: " + std::to_string(frame) + ", mean frame work " +
               std::to_string(work_total_ms / static_cast<double>(frame - 1)) + " ms, longest " +
               std::to_string(work_longest_ms) + " ms; peak memory " +
               std::to_string(PeakResidentKiB() / 1024) + " MiB");
  if (const double area = static_cast<double>(video.Width()) * video.Height(); area > 0)
    Log::Debug(
        "pixels filled per frame " + std::to_string(gui.MeanFilledPixels() / area) +
        " outputs; leading draws composed once: " + std::to_string(gui.ComposedLayerCount()));
  return !output_failed;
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

  // A second start on the same folder hands over to the first one: one program drives
  // the emitter and writes the settings store.
  std::unique_ptr<SingleInstance> instance;
  if (!opt.headless) {
    SingleInstance::Outcome outcome;
    instance = SingleInstance::Claim(data_dir, &outcome);
    if (outcome == SingleInstance::Outcome::RaisedOther) {
      std::printf(
          "veltrano already runs on the data folder %s and raised its window; the other "
          "options of this start were not applied\n",
          data_dir.c_str());
      return 0;
    }
    if (outcome == SingleInstance::Outcome::OtherUnreached) {
      Log::Error("veltrano already runs on the data folder " + data_dir +
                 " but did not answer the request to raise its window; this start ends");
      return 1;
    }
  }

  const std::string geometry_file = data_dir + "/window-geometry";
  const bool remember_window = !opt.headless && !opt.size_given;
  auto backends = BuildBackends(
      opt, data_dir, remember_window ? ChooseWindowPlace(geometry_file) : FixedPlace(opt));
  if (!backends) return 2;
  // The desktop hears of emissions in a window only: headless runs are tests and renders.
  std::unique_ptr<platform::DesktopSession> desktop;
  if (!opt.headless) desktop = platform::CreateSdbusDesktopSession("Veltrano");
  backends->control->desktop = desktop.get();

  std::signal(SIGHUP, OnHangUp);
  SceneRunner runner(*backends->services, backends->content);
  runner.Begin();
  bool output_ok = RunFrameLoop(opt, *backends, script, runner, instance.get(), process_start);
  if (instance) instance->StopListening();
  if (remember_window) SaveWindowGeometry(geometry_file, backends->video->WindowGeometry());
  runner.Quit();
  // However the run ended, an emission may still sound: it ramps to silence while the last
  // usage report may still be on its way, and is silent before the scene goes.
  backends->audio_out->FadeOut();
  backends->http->Drain(2.0);
  backends->audio_out->FinishFadeOut();
  runner.End();
  if (!backends->audio_out->Close()) output_ok = false;
  return output_ok ? 0 : 1;
}

}  // namespace host
