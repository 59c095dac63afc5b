// The desktop host: the backends of one run on the scene host, then the frames that drive
// the scene on them until it quits or the window closes.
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
#include "host/content_loader.h"
#include "host/input_script.h"
#include "host/renderer_choice.h"
#include "host/scene_host.h"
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

class DesktopControl : public HostControl {
 public:
  DesktopControl(platform::ManualClock& clock, platform::SdlVideo& video)
      : clock_(clock), video_(video) {}
  void SetTargetFrameRate(int fps) override { target_fps = fps; }
  void SetNeverSleep(bool never) override { video_.SetNeverSleep(never); }
  void SetTimeScale(float scale) override { clock_.SetTimeScale(scale); }
  void EmissionChanged(bool running, const std::string& title) override {
    if (desktop) desktop->SetEmission(running, title);
  }
  bool TakeEmissionStop() override { return desktop && desktop->TakeStopRequest(); }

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

// The desktop's backends, kept by the scene host; the ones its frames use beyond the
// scene's services.
struct Desktop {
  SceneHost host;
  platform::SdlVideo* video = nullptr;
  DesktopControl* control = nullptr;
  platform::SdlGui* gui = nullptr;
  AudioOutput* audio_out = nullptr;
  platform::Http* http = nullptr;
};

// Null, with the reason logged, when the window, the content or the audio output cannot
// be had.
std::unique_ptr<Desktop> BuildBackends(const Options& opt, const std::string& data_dir,
                                       const platform::WindowPlace& place) {
  auto d = std::make_unique<Desktop>();
  SceneHost& host = d->host;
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
  auto made = platform::SdlVideo::Create(
      opt.headless, place, &err,
      choice.renderer == Renderer::Cpu ? platform::MakePixmanCanvas() : nullptr);
  if (!made && choice.renderer == Renderer::Cpu && asked == "auto") {
    Log::Warning(err + "; drawing with OpenGL instead");
    made = platform::SdlVideo::Create(opt.headless, place, &err);
  }
  d->video = host.Keep(std::move(made));
  if (!d->video) {
    Log::Error(err);
    return nullptr;
  }
  platform::SdlVideo& video = *d->video;
  // The scene keeps the phone's shape, or the one --size asked for, whatever the window.
  video.SetSceneShape(opt.width, opt.height);
  Log::Debug("renderer: " + video.RendererName());
  video.SetWaitForPictures(opt.headless && !opt.realtime);

  const std::string content_dir = opt.content_dir.empty() ? DefaultContentDir() : opt.content_dir;
  Log::Debug("content: " + content_dir);
  if (!opt.headless) video.SetIcon(content_dir + "/pictures/menu/03.png");
  if (!LoadContent(content_dir, opt.sets, video.GetTextures(), &host.Content(), &err)) {
    Log::Error(err);
    return nullptr;
  }

  host.Screen().Resize(video.Width(), video.Height());
  d->control = host.Keep(std::make_unique<DesktopControl>(host.Clock(), video));
  d->gui = host.Keep(std::make_unique<platform::SdlGui>(video.GetCanvas()));
  d->gui->Skin() = host.Content().state.customGuiStyle;
  AudioOutputConfig audio_config;
  audio_config.open_device = !opt.headless;
  audio_config.device_name = opt.audio_device;
  audio_config.simulate_missing = opt.no_audio_device;
  audio_config.wav_path = opt.audio_out;
  d->audio_out = host.Keep(AudioOutput::Create(audio_config, &err));
  if (!d->audio_out) {
    Log::Error(err);
    return nullptr;
  }
  auto* settings = host.Keep(platform::OpenSqliteSettingsStore(data_dir + "/settings.db"));
  auto* files = host.Keep(platform::CreateStdFiles(data_dir));
  d->http = host.Keep(platform::CreateCurlHttp(&video.GetTextures()));
  auto* system = host.Keep(
      platform::CreateSdlSystem({opt.headless, content_dir, data_dir, &video.GetTextures()}));
  host.Bundle(*files, d->gui,
              {.app = d->control,
               .audio = &d->audio_out->Audio(),
               .settings = settings,
               .http = d->http,
               .system = system,
               .textures = &video.GetTextures()});
  host.SetControl(d->control);
  return d;
}

// Runs frames until the scene quits, the window closes or --frames is reached. False when
// a screenshot could not be written.
bool RunFrameLoop(const Options& opt, Desktop& d, InputScript& script, SingleInstance* instance,
                  std::chrono::steady_clock::time_point process_start) {
  SceneHost& host = d.host;
  platform::SdlVideo& video = *d.video;
  platform::SdlGui& gui = *d.gui;
  DesktopControl& control = *d.control;
  AudioOutput& audio_out = *d.audio_out;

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
  bool window_closed = false;
  bool drawn = false;
  FrameSteps steps;
  // The window's own events, and its input.
  steps.events = [&](std::vector<platform::InputEvent>* input) {
    for (const auto& w : video.Poll(input)) {
      using T = platform::WindowEvent::Type;
      if (w.type == T::Exposed) gui.RedrawNext();
      if (w.type == T::Quit) window_closed = true;
      if (w.type == T::AudioAdded) audio_out.DeviceAdded();
      if (w.type == T::AudioRemoved) audio_out.DeviceRemoved(w.device);
    }
    if (g_hung_up) window_closed = true;
    host.Screen().Resize(video.Width(), video.Height());
    if (instance && instance->Poll()) video.Raise();
    if (control.desktop) {
      control.desktop->Poll();
      if (control.desktop->TakeRaiseRequest()) video.Raise();
    }
  };
  steps.step = [&] {
    const auto now = WallClock::now();
    double dt = opt.fixed_dt;
    if (!opt.headless && !opt.fixed_dt_given)
      dt = std::clamp(std::chrono::duration<double>(now - frame_start).count(), 1e-4, 0.25);
    frame_start = now;
    return dt;
  };
  steps.due_input = [&](float from, float to, std::vector<platform::InputEvent>* input) {
    auto scripted = script.Take(from, to);
    input->insert(input->end(), scripted.begin(), scripted.end());
  };
  steps.audio = [&](double app_time) { audio_out.Frame(app_time); };
  // A minimised or hidden window draws nothing; every rule of the frame still runs.
  // An unchanged frame is not drawn again: the offscreen surface keeps it, and a window
  // keeps showing it as long as it is not presented anew (a screenshot reads the back
  // buffer, so a window taking screenshots draws every frame).
  steps.before_scene = [&] {
    drawn = video.Drawable();
    gui.SetDrawing(drawn);
    gui.SetSkipUnchanged(opt.headless || (opt.screenshot.empty() && shots.empty()));
  };
  steps.clear = [&] { gui.ClearWith(gui.Skin().background); };
  // Screenshots, present; the last frame quits.
  steps.present = [&] {
    const float t = host.Clock().Time();
    while (next_shot < shots.size() && t >= shots[next_shot].first) save(shots[next_shot++].second);
    const bool last_frame = opt.frames > 0 && host.Frames() >= opt.frames;
    if (!opt.screenshot.empty() && (last_frame || control.quit || window_closed))
      save(opt.screenshot);
    if (drawn && gui.FrameDrawn()) video.Present();
    if (host.Frames() == 1)
      Log::Debug(
          "first frame presented after " +
          std::to_string(
              std::chrono::duration<double, std::milli>(WallClock::now() - process_start).count()) +
          " ms");
    if (last_frame) control.quit = true;
  };
  host.SetSteps(std::move(steps));

  while (!control.quit && !window_closed) {
    host.Frame();
    // Paced to the target frame rate where a person watches.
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
               " s was never taken: the run ended at " +
               platform::FormatDefault(host.Clock().Time()) + " s");
    output_failed = true;
  }
  const long frame = host.Frames();
  if (frame > 1)
    Log::Debug("frames: " + std::to_string(frame) + ", mean frame work " +
               std::to_string(host.TotalWorkMs() / static_cast<double>(frame - 1)) +
               " ms, longest " + std::to_string(host.LongestWorkMs()) + " ms; peak memory " +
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
  auto desktop = BuildBackends(
      opt, data_dir, remember_window ? ChooseWindowPlace(geometry_file) : FixedPlace(opt));
  if (!desktop) return 2;
  // The desktop hears of emissions in a window only: headless runs are tests and renders.
  if (!opt.headless)
    desktop->control->desktop = desktop->host.Keep(platform::CreateSdbusDesktopSession("Veltrano"));

  std::signal(SIGHUP, OnHangUp);
  SceneHost& host = desktop->host;
  host.Begin();
  bool output_ok = RunFrameLoop(opt, *desktop, script, instance.get(), process_start);
  if (instance) instance->StopListening();
  if (remember_window) SaveWindowGeometry(geometry_file, desktop->video->WindowGeometry());
  host.Quit();
  // However the run ended, an emission may still sound: it ramps to silence while the last
  // usage report may still be on its way, and is silent before the scene goes.
  desktop->audio_out->FadeOut();
  desktop->http->Drain(2.0);
  desktop->audio_out->FinishFadeOut();
  host.End();
  if (!desktop->audio_out->Close()) output_ok = false;
  return output_ok ? 0 : 1;
}

}  // namespace host
