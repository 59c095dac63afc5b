// The browser's host: the desktop's scene on the page's canvas. The browser drives the
// frames (emscripten_set_main_loop on requestAnimationFrame); everything runs on the page's
// one thread. The page (shell.html) mounts the persistent folder, creates the audio context
// and loads the worklet that plays the sound before main runs; the mixer runs at the
// context's rate.
#include <SDL2/SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/base_script.h"
#include "host/audio_output.h"
#include "host/backends.h"
#include "host/content_loader.h"
#include "host/input_tracker.h"
#include "host/scene_runner.h"
#include "platform/android_bridge.h"
#include "platform/log.h"
#include "platform/null/null_backends.h"
#include "platform/sdl/sdl_gui.h"
#include "platform/sdl/sdl_video.h"
#include "platform/std/std_files.h"
#include "platform/web/fetch_http.h"
#include "platform/web/synced_settings_store.h"
#include "platform/web/web_system.h"
#include "platform/web/worklet_audio_output.h"

namespace host {

using platform::Log;

namespace {

constexpr const char* kContentDir = "/content";  // the preloaded package
constexpr const char* kPersistDir = "/persist";  // IDBFS, mounted by the page
constexpr const char* kDataDir = "/data";        // tone files: rewritten each emission

// Screen Wake Lock where the browser has it; the lock is dropped by the browser when the
// page is hidden and taken again when it shows.
// clang-format off
EM_JS(void, WebKeepAwake, (int on), {
  var w = Module.veltranoWake || (Module.veltranoWake = {want: false, lock: null});
  w.want = !!on;
  var take = function() {
    if (!w.want || w.lock || !navigator.wakeLock || document.visibilityState !== 'visible') return;
    navigator.wakeLock.request('screen').then(function(l) {
      w.lock = l;
      l.addEventListener('release', function() { w.lock = null; });
    }, function() {});
  };
  if (!w.listening) {
    w.listening = true;
    document.addEventListener('visibilitychange', take);
  }
  if (w.want) take();
  else if (w.lock) { w.lock.release(); w.lock = null; }
});
// clang-format on

// The canvas's drawing size for the page's viewport at the device pixel ratio.
// clang-format off
EM_JS(int, WebViewportWidth, (), { return Math.round(window.innerWidth * (window.devicePixelRatio || 1)); });
// clang-format on
// clang-format off
EM_JS(int, WebViewportHeight, (), { return Math.round(window.innerHeight * (window.devicePixelRatio || 1)); });
// clang-format on

// The rate of the page's audio context (48000 unless the browser chose another), which the
// mixer runs at; 0 when the page has none.
// clang-format off
EM_JS(int, WebAudioRate, (), {
  var ctx = Module.SDL2 && Module.SDL2.audioContext;
  return ctx ? Math.round(ctx.sampleRate) : 0;
});
// clang-format on

// clang-format off
EM_JS(void, WebReportAudio, (const char* output, int rate), {
  var a = Module.veltranoAudio || (Module.veltranoAudio = {});
  a.output = UTF8ToString(output);
  a.rate = rate;
});
// clang-format on

// What the page and its tests read: frames drawn, the mean work of a frame, when the first
// frame was presented.
// clang-format off
EM_JS(void, WebReportFrame, (int frame, double work_ms, double total_ms, int sample_rate, int screen,
                             int sub_screen), {
  var s = Module.veltranoStats || (Module.veltranoStats = {});
  s.frames = frame;
  s.lastWorkMs = work_ms;
  s.totalWorkMs = total_ms;
  s.sampleRate = sample_rate;
  s.screen = screen;
  s.subScreen = sub_screen;
  if (frame === 1) {
    s.firstFrameMs = performance.now();
    if (Module.onFirstFrame) Module.onFirstFrame();
  }
});
// clang-format on

// The page's own origin serves the content, so the program asks it and no other server
// (no cross-origin requests). `set=NAME=VALUE` query parameters override delivered values,
// as --set does on the desktop. One override a line.
// clang-format off
EM_JS(char*, WebOverrides, (), {
  var lines = ['ContentServerBase=' + location.origin + '/android/veltrano/'];
  new URLSearchParams(location.search).getAll('set').forEach(function(v) { lines.push(v); });
  var text = lines.join('\n');
  var n = lengthBytesUTF8(text) + 1;
  var p = _malloc(n);
  stringToUTF8(text, p, n);
  return p;
});
// clang-format on

// clang-format off
EM_JS(void, WebFailed, (const char* why), {
  if (Module.onFailed) Module.onFailed(UTF8ToString(why));
});
// clang-format on

// clang-format off
EM_JS(void, WebEnded, (), { if (Module.onEnded) Module.onEnded(); });
// clang-format on

class WebControl : public platform::AppControl {
 public:
  explicit WebControl(platform::ManualClock& clock) : clock_(clock) {}
  void Quit() override { quit = true; }
  void ReloadScene() override { reload = true; }
  void SetTargetFrameRate(int) override {}  // the browser paces the frames
  void SetNeverSleep(bool never) override { WebKeepAwake(never ? 1 : 0); }
  void SetTimeScale(float scale) override { clock_.SetTimeScale(scale); }

  bool quit = false, reload = false;

 private:
  platform::ManualClock& clock_;
};

// Fingers on the screen, counted from SDL's touch events before the video backend drains
// the queue: the first finger is the pointer (SDL turns it into mouse events), the others
// are the extra touches of the multi-finger gestures.
int g_fingers = 0;
int SDLCALL CountFingers(void*, SDL_Event* e) {
  if (e->type == SDL_FINGERDOWN)
    ++g_fingers;
  else if (e->type == SDL_FINGERUP)
    g_fingers = std::max(0, g_fingers - 1);
  return 0;
}

struct WebApp : Backends<WebControl> {
  using WallClock = std::chrono::steady_clock;

  // Reads audio_out's mixer, so it is destroyed before the backends.
  std::unique_ptr<platform::WorkletAudioOutput> worklet;
  std::unique_ptr<SceneRunner> runner;
  InputTracker tracker;

  WallClock::time_point frame_start = WallClock::now();
  double app_time = 0;
  long frame = 0;
  double work_total_ms = 0;
  int extra_fingers = 0;
  bool ended = false;

  bool Start(std::string* err) {
    std::error_code ec;
    std::filesystem::create_directories(kDataDir, ec);
    std::filesystem::create_directories(kPersistDir, ec);
    video = platform::SdlVideo::Create(false, WebViewportWidth(), WebViewportHeight(), err);
    if (!video) return false;
    Log::Debug("renderer: " + video->RendererName());
    std::vector<std::string> overrides;
    {
      char* text = WebOverrides();
      std::string line;
      for (const char* c = text;; ++c) {
        if (*c == '\n' || *c == '\0') {
          if (!line.empty()) overrides.push_back(line);
          line.clear();
          if (*c == '\0') break;
        } else {
          line += *c;
        }
      }
      std::free(text);
    }
    if (!LoadContent(kContentDir, overrides, video->GetTextures(), &content, err)) return false;
    screen = std::make_unique<platform::FixedScreen>(video->Width(), video->Height());
    control = std::make_unique<WebControl>(clock);
    gui = std::make_unique<platform::SdlGui>(video->Renderer());
    gui->Skin() = content.state.customGuiStyle;
    if (!OpenAudio(err)) return false;
    settings = platform::OpenSyncedSettingsStore(std::string(kPersistDir) + "/settings.db");
    files = platform::CreateStdFiles(kDataDir);
    http = platform::CreateFetchHttp(&video->GetTextures());
    system = platform::CreateWebSystem({kContentDir, kPersistDir, &video->GetTextures()});
    BundleServices();
    SDL_AddEventWatch(&CountFingers, nullptr);
    runner = std::make_unique<SceneRunner>(*services, content);
    runner->Begin();
    return true;
  }

  // The worklet where the page has one; else SDL's output (a script processor on the page's
  // thread, which a busy page is heard in), converting to the context's rate itself.
  bool OpenAudio(std::string* err) {
    const int context_rate = WebAudioRate();
    AudioOutputConfig config;
    config.output_rate = context_rate > 0 ? context_rate : platform::Mixer::kDefaultOutputRate;
    config.external_output = true;
    audio_out = AudioOutput::Create(config, err);
    if (!audio_out) return false;
    std::string why;
    worklet = platform::WorkletAudioOutput::Open(audio_out->Mixer(), &why);
    if (worklet) {
      Log::Debug("audio: worklet output at " + std::to_string(config.output_rate) + " Hz");
      WebReportAudio("worklet", config.output_rate);
      return true;
    }
    Log::Warning("audio: " + why + "; playing through the page's thread instead");
    config.external_output = false;
    config.open_device = true;
    audio_out = AudioOutput::Create(config, err);
    if (!audio_out) return false;
    WebReportAudio("script-processor", config.output_rate);
    return true;
  }

  void Frame() {
    if (ended) return;
    // The canvas follows the viewport.
    SDL_Window* window = SDL_RenderGetWindow(video->Renderer());
    const int want_w = WebViewportWidth(), want_h = WebViewportHeight();
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w != want_w || h != want_h) SDL_SetWindowSize(window, want_w, want_h);

    // Only the input counts here: a page has no window to close, and the browser keeps its
    // pixels.
    std::vector<platform::InputEvent> events;
    video->Poll(&events);
    const int extras = std::max(0, g_fingers - 1);
    if (extras != extra_fingers) {
      platform::InputEvent f;
      f.type = platform::InputEvent::Type::Fingers;
      f.fingers = extras;
      events.push_back(f);
      extra_fingers = extras;
    }
    screen->Resize(video->Width(), video->Height());

    const auto now = WallClock::now();
    const double dt =
        std::clamp(std::chrono::duration<double>(now - frame_start).count(), 1e-4, 0.25);
    frame_start = now;
    clock.Advance(dt);
    app_time += dt * clock.TimeScale();
    std::vector<platform::GuiInput> gui_events;
    tracker.Frame(events, screen->Height(), &input, &gui_events);
    // Mixer poll, HTTP poll, then the scene, whose tasks resume first: as on the desktop.
    audio_out->Frame(app_time);
    if (worklet) worklet->Pump();
    http->Poll();
    runner->Frame(gui_events, *gui, [&] { video->Clear(gui->Skin().background); });
    video->Present();
    ++frame;

    if (control->reload && !control->quit) {
      control->reload = false;
      runner->Reload();
    }
    const double work_ms =
        std::chrono::duration<double, std::milli>(WallClock::now() - now).count();
    if (frame > 1) work_total_ms += work_ms;
    const app::BaseScript* c = runner->Controller();
    WebReportFrame(static_cast<int>(frame), work_ms, work_total_ms,
                   audio_out->Mixer().OutputSampleRate(), c ? c->GUIMENUID : 0,
                   c ? c->SUBGUIMENUID : 0);

    if (control->quit) {
      // A page cannot close itself: the program ends and the page says so.
      ended = true;
      runner->Quit();
      runner->End();
      if (worklet) worklet->Close();
      audio_out->Close();
      emscripten_cancel_main_loop();
      WebEnded();
    }
  }
};

WebApp* g_app = nullptr;

void RunFrame() {
  g_app->Frame();
}

}  // namespace

}  // namespace host

int main() {
  platform::Log::SetLevel(platform::LogLevel::Debug);
  // Lives for the page's life: the main loop never returns here.
  host::g_app = new host::WebApp();
  std::string err;
  if (!host::g_app->Start(&err)) {
    platform::Log::Error(err);
    host::WebFailed(err.c_str());
    return 1;
  }
  emscripten_set_main_loop(&host::RunFrame, 0, true);
  return 0;
}
