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
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/base_script.h"
#include "host/audio_output.h"
#include "host/content_loader.h"
#include "host/scene_host.h"
#include "host/web/media_controls.h"
#include "host/web/page_visibility.h"
#include "platform/log.h"
#include "platform/sdl/sdl_gui.h"
#include "platform/sdl/sdl_video.h"
#include "platform/std/std_files.h"
#include "platform/web/fetch_http.h"
#include "platform/web/later_files.h"
#include "platform/web/synced_settings_store.h"
#include "platform/web/web_system.h"
#include "platform/web/worklet_audio_output.h"

namespace host {

using platform::Log;

namespace {

constexpr const char* kContentDir = "/content";  // the preloaded package
constexpr const char* kPersistDir = "/persist";  // IDBFS, mounted by the page
constexpr const char* kDataDir = "/data";        // tone files: rewritten each emission

// While the page is hidden its frames come from the worklet's reports, at most this often,
// and a frame's step may be this long (a hidden page's timer runs once a second).
constexpr double kHiddenFrameSeconds = 0.05;
constexpr double kHiddenMostStep = 2.0;
// The sound's lead while the page is hidden and for a while after it shows (the browser
// wakes a hidden page's thread late, and the first frames after it shows are slow), and
// before a programme's step synthesises the next tone on the page's thread.
constexpr double kAwayLeadSeconds = 0.6;
constexpr double kAfterShownSeconds = 3.0;
constexpr double kStepLeadSeconds = 0.45;
constexpr double kStepAheadSeconds = 1.5;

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

// The canvas's place on the page (host/web/page_fit.js): the visible viewport inside the
// safe area, its drawing size in device pixels.
// clang-format off
EM_JS(void, WebFitCanvas, (), { Module.veltranoPage.layout(); });
// clang-format on
// clang-format off
EM_JS(int, WebCanvasWidth, (), { return Module.veltranoPage.pixels.width; });
// clang-format on
// clang-format off
EM_JS(int, WebCanvasHeight, (), { return Module.veltranoPage.pixels.height; });
// clang-format on

// A touch on the page runs a frame at once (see veltrano_touch_frame).
// clang-format off
EM_JS(void, WebStartPage, (), {
  Module.veltranoPage.touchFrame = function() { return _veltrano_touch_frame(); };
  Module.veltranoPage.start();
});
// clang-format on

// clang-format off
EM_JS(void, WebBackground, (int r, int g, int b), {
  Module.veltranoPage.background('rgb(' + r + ',' + g + ',' + b + ')');
});
// clang-format on

// clang-format off
EM_JS(void, WebTextFocus, (int on, int x, int y, int w, int h), {
  Module.veltranoPage.focus(!!on, x, y, w, h);
});
// clang-format on

// What the hidden input took since the last call, one item a line: text, or a key alone
// ("\b" Backspace, "\r" Return). Null when nothing.
// clang-format off
EM_JS(char*, WebTakeTyped, (), {
  var typed = Module.veltranoPage.typed;
  if (!typed.length) return 0;
  var keys = {Backspace: String.fromCharCode(8), Return: String.fromCharCode(13)};
  var text = typed.map(function(t) {
    if (keys[t]) return keys[t];
    return Array.from(t, function(c) { return c.charCodeAt(0) < 32 ? ' ' : c; }).join(String());
  }).join(String.fromCharCode(10));
  typed.length = 0;
  var n = lengthBytesUTF8(text) + 1;
  var p = _malloc(n);
  stringToUTF8(text, p, n);
  return p;
});
// clang-format on

// Canvas pixels a CSS pixel; 0: the device's pixel ratio.
// clang-format off
EM_JS(void, WebDrawScale, (double scale), { Module.veltranoPage.scale = scale; });
// clang-format on

// One of the page's notice lines; an empty text takes it away.
// clang-format off
EM_JS(void, WebNotice, (const char* key, const char* text), {
  if (Module.onNotice) Module.onNotice(UTF8ToString(key), UTF8ToString(text));
});
// clang-format on

// 1: the WebGL context is lost, 2: it came back since; 0: neither.
// clang-format off
EM_JS(int, WebContextState, (), {
  var page = Module.veltranoPage;
  if (!page.lost) return 0;
  if (!page.restored) return 1;
  page.lost = page.restored = false;
  return 2;
});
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
// frame was presented, the screen shown and whether its top menu is open.
// clang-format off
EM_JS(void, WebReportFrame, (int frame, double work_ms, double total_ms, int sample_rate, int screen,
                             int sub_screen, int menu), {
  var s = Module.veltranoStats || (Module.veltranoStats = {});
  s.frames = frame;
  s.lastWorkMs = work_ms;
  s.totalWorkMs = total_ms;
  s.sampleRate = sample_rate;
  s.screen = screen;
  s.subScreen = sub_screen;
  s.menu = !!menu;
  if (frame === 1) {
    s.firstFrameMs = performance.now();
    if (Module.onFirstFrame) Module.onFirstFrame();
  }
});
// clang-format on

// clang-format off
EM_JS(void, WebReportClock, (int hidden_frames, double clock_seconds), {
  var s = Module.veltranoStats || (Module.veltranoStats = {});
  s.hiddenFrames = hidden_frames;
  s.clockSeconds = clock_seconds;
});
// clang-format on

// The label font in device pixels (0: the skin font's own size), and the frequency the
// screen plays or would play, so that the page names the output's limit only while it
// matters.
// clang-format off
EM_JS(void, WebReportScene, (int label_font, double hz), {
  var s = Module.veltranoStats || (Module.veltranoStats = {});
  s.labelFont = label_font;
  if (Module.veltranoChosenHz === hz) return;
  Module.veltranoChosenHz = hz;
  if (Module.onChosenFrequency) Module.onChosenFrequency(hz);
});
// clang-format on

// The page's own origin serves the content and the maker's page, so the program asks it
// and no other server (no cross-origin requests, and on a phone no 127.0.0.1 that is the
// phone itself). `set=NAME=VALUE` query parameters override delivered values, as --set
// does on the desktop. One override a line.
// clang-format off
EM_JS(char*, WebOverrides, (), {
  var lines = ['ContentServerBase=' + location.origin + '/android/veltrano/',
               'MakerWebPage=' + location.origin];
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

// Without WebGL SDL draws in software on the page's thread, where a frame of the emission
// screen at a phone's pixels takes seconds. The canvas then draws at CSS pixels or fewer,
// so that a drawn frame stays near this, and the sound is rendered far enough ahead to
// cover one.
constexpr double kSoftwareFrameMs = 150;
// Screens ease into place in ever smaller steps for seconds; steps this small move no pixel
// and are not drawn.
constexpr float kStillPixels = 1.0f / 64;
constexpr double kLeastDrawScale = 0.3;
constexpr double kDrawNoticeSeconds = 8;

class WebControl : public HostControl {
 public:
  explicit WebControl(platform::ManualClock& clock) : clock_(clock) {}
  void SetTargetFrameRate(int) override {}  // the browser paces the frames
  void SetNeverSleep(bool never) override { WebKeepAwake(never ? 1 : 0); }
  void SetTimeScale(float scale) override { clock_.SetTimeScale(scale); }
  // The phone's media controls show the emission and ask to stop or play it.
  void EmissionChanged(bool running, const std::string& title) override {
    media_.Show(running, title);
  }
  bool TakeEmissionStop() override { return media_.TakeStop(); }
  bool TakeEmissionRestart() override { return media_.TakePlay(); }

 private:
  platform::ManualClock& clock_;
  MediaControls media_;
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

// The page's backends, kept by the scene host; the ones its frames use beyond the scene's
// services.
struct WebApp {
  using WallClock = std::chrono::steady_clock;

  SceneHost host;
  platform::SdlVideo* video = nullptr;
  WebControl* control = nullptr;
  platform::SdlGui* gui = nullptr;
  AudioOutput* audio_out = nullptr;
  // Reads audio_out's mixer, so it is kept after it (and goes first).
  platform::WorkletAudioOutput* worklet = nullptr;
  // The pictures of the screens after the first ones, and the whole font.
  platform::LaterFiles* later = nullptr;

  WallClock::time_point frame_start = WallClock::now();
  bool shown = true;     // this frame's: only a shown page's frame draws
  bool drawable = true;  // shown, and the graphics context is there
  WallClock::time_point scene_start;
  long hidden_frames = 0;  // run while the page was hidden, drawing nothing
  bool was_hidden = false;
  int extra_fingers = 0;
  bool ended = false;
  double software_scale = 0;  // the software renderer's draw scale; 0: WebGL draws
  int slow_frames = 0;        // drawn frames in a row over kSoftwareFrameMs
  bool draw_notice = false;
  int background = -1;  // the page's colour behind the insets, 0xRRGGBB
  bool text_focus = false;
  int focused_field[4] = {};

  bool Start(std::string* err) {
    std::error_code ec;
    std::filesystem::create_directories(kDataDir, ec);
    std::filesystem::create_directories(kPersistDir, ec);
    WebFitCanvas();
    video = host.Keep(platform::SdlVideo::Create(false, WebCanvasWidth(), WebCanvasHeight(), err));
    if (!video) return false;
    WebStartPage();
    video->KeepPictureBytes(true);
    later = host.Keep(platform::LaterFiles::Open(std::string(kContentDir) + "/bundles.json"));
    if (later) video->SetPictureArrivals(later);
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
    if (!LoadContent(kContentDir, overrides, video->GetTextures(), &host.Content(), err))
      return false;
    host.Screen().Resize(video->Width(), video->Height());
    control = host.Keep(std::make_unique<WebControl>(host.Clock()));
    gui = host.Keep(std::make_unique<platform::SdlGui>(video->Renderer()));
    gui->Skin() = host.Content().state.customGuiStyle;
    if (later && !later->FontPath().empty()) {
      const std::string font = later->FontPath();
      gui->SetFontOnTheWay(font, [this, font] { return later->Want(font, true); });
    }
    if (!OpenAudio(err)) return false;
    if (video->RendererName() == "software") {
      software_scale = 1;
      WebDrawScale(software_scale);
      WebNotice("draw", "This browser draws without graphics acceleration");
      draw_notice = true;
      if (worklet) worklet->CoverStalls(platform::WorkletAudioOutput::kMostLeadSeconds);
    }
    // SDL opens its window at the canvas's CSS size: the scene starts at the canvas's
    // pixels at the draw scale instead, which the first run's text size is chosen for.
    WebFitCanvas();
    SDL_SetWindowSize(SDL_RenderGetWindow(video->Renderer()), WebCanvasWidth(), WebCanvasHeight());
    video->SetSceneShape(WebCanvasWidth(), WebCanvasHeight());
    host.Screen().Resize(video->Width(), video->Height());
    auto* settings =
        host.Keep(platform::OpenSyncedSettingsStore(std::string(kPersistDir) + "/settings.db"));
    auto* files = host.Keep(platform::CreateStdFiles(kDataDir));
    auto* http = host.Keep(platform::CreateFetchHttp(&video->GetTextures()));
    auto* system =
        host.Keep(platform::CreateWebSystem({kContentDir, kPersistDir, &video->GetTextures()}));
    host.Bundle(*files, gui,
                {.app = control,
                 .audio = &audio_out->Audio(),
                 .settings = settings,
                 .http = http,
                 .system = system,
                 .textures = &video->GetTextures()});
    host.SetControl(control);
    host.SetSteps(Steps());
    SDL_AddEventWatch(&CountFingers, nullptr);
    host.Begin();
    return true;
  }

  // The worklet where the page has one; else SDL's output (a script processor on the page's
  // thread, which a busy page is heard in), converting to the context's rate itself.
  bool OpenAudio(std::string* err) {
    const int context_rate = WebAudioRate();
    AudioOutputConfig config;
    config.output_rate = context_rate > 0 ? context_rate : platform::Mixer::kDefaultOutputRate;
    config.external_output = true;
    auto out = AudioOutput::Create(config, err);
    if (!out) return false;
    std::string why;
    auto opened = platform::WorkletAudioOutput::Open(out->Mixer(), &why);
    if (opened) {
      audio_out = host.Keep(std::move(out));
      worklet = host.Keep(std::move(opened));
      Log::Debug("audio: worklet output at " + std::to_string(config.output_rate) + " Hz");
      WebReportAudio("worklet", config.output_rate);
      return true;
    }
    Log::Warning("audio: " + why + "; playing through the page's thread instead");
    out.reset();
    config.external_output = false;
    config.open_device = true;
    audio_out = host.Keep(AudioOutput::Create(config, err));
    if (!audio_out) return false;
    WebReportAudio("script-processor", config.output_rate);
    return true;
  }

  void TakeTyped(std::vector<platform::InputEvent>* events) {
    char* typed = WebTakeTyped();
    if (!typed) return;
    std::string item;
    for (const char* c = typed;; ++c) {
      if (*c != '\n' && *c != '\0') {
        item += *c;
        continue;
      }
      platform::InputEvent e;
      if (item == "\b" || item == "\r") {
        e.type = platform::InputEvent::Type::Key;
        e.code = item == "\r" ? platform::GuiInput::KeyCode::Return
                              : platform::GuiInput::KeyCode::Backspace;
        events->push_back(std::move(e));
      } else if (!item.empty()) {
        e.type = platform::InputEvent::Type::Text;
        e.text = item;
        events->push_back(std::move(e));
      }
      item.clear();
      if (*c == '\0') break;
    }
    std::free(typed);
  }

  // What the page around the canvas shows after a frame: the skin's background behind the
  // insets, and the keyboard while a field has the focus.
  void ShowPage() {
    const platform::Color& c = gui->Skin().background;
    auto byte = [](float f) {
      return static_cast<int>(std::lround(std::clamp(f, 0.f, 1.f) * 255));
    };
    const int rgb = byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    if (rgb != background) {
      background = rgb;
      WebBackground(byte(c.r), byte(c.g), byte(c.b));
    }
    const bool focus = gui->HasKeyboardFocus();
    const platform::Rect r = focus ? gui->FocusedRect() : platform::Rect{};
    const platform::WindowRect scene = video->Scene();
    const int field[4] = {static_cast<int>(r.x) + scene.x, static_cast<int>(r.y) + scene.y,
                          static_cast<int>(r.width), static_cast<int>(r.height)};
    if (focus != text_focus || !std::equal(field, field + 4, focused_field)) {
      text_focus = focus;
      std::copy(field, field + 4, focused_field);
      WebTextFocus(focus ? 1 : 0, field[0], field[1], field[2], field[3]);
    }
  }

  // Fewer pixels once drawn frames keep costing more than the software budget, or one
  // costs more than twice as much.
  void BoundSoftwareFrames(double ms) {
    slow_frames = ms > kSoftwareFrameMs ? slow_frames + 1 : 0;
    if ((slow_frames < 2 && ms < 2 * kSoftwareFrameMs) || software_scale <= kLeastDrawScale) return;
    slow_frames = 0;
    software_scale =
        std::max(kLeastDrawScale, software_scale * std::sqrt(kSoftwareFrameMs / ms) * 0.9);
    WebDrawScale(software_scale);
    Log::Debug("drawing in software at " + std::to_string(software_scale) +
               " pixels a CSS pixel: a frame took " + std::to_string(std::lround(ms)) + " ms");
  }

  // The pictures and the GUI's own textures go with the old context; the new renderer
  // makes them again as they are drawn.
  void RestoreRenderer() {
    gui->ReleaseTextures();
    std::string why;
    if (!video->RestoreRenderer(&why)) {
      Log::Error("cannot draw again after the graphics context was lost: " + why);
      return;
    }
    gui->UseRenderer(video->Renderer());
    gui->RedrawNext();
    // Every picture is decoded again on this thread in the frames that follow.
    if (worklet) worklet->CoverStalls(platform::WorkletAudioOutput::kMostLeadSeconds);
    Log::Debug("the graphics context came back; drawing again");
  }

  // A frame while the page is hidden, when the last one is far enough behind.
  void HiddenTick() {
    if (ended) return;
    const double since = std::chrono::duration<double>(WallClock::now() - frame_start).count();
    if (since >= kHiddenFrameSeconds) Frame(false);
  }

  // The sound's lead for what the page's thread is about to do.
  void PlanLead() {
    if (!worklet) return;
    double floor = 0;
    if (PageHidden() || SecondsSinceShown() < kAfterShownSeconds) floor = kAwayLeadSeconds;
    const app::BaseScript* c = host.Controller();
    const float step_in = c ? c->SequenceStepDueIn() : -1.0f;
    if (step_in >= 0 && step_in < kStepAheadSeconds) floor = std::max(floor, kStepLeadSeconds);
    worklet->SetLeadFloor(floor);
    worklet->Pump();
  }

  // The page's part in each phase of the host's frames.
  FrameSteps Steps() {
    FrameSteps steps;
    steps.events = [this](std::vector<platform::InputEvent>* events) {
      // A lost context draws nothing until it is back; then the renderer and every picture
      // start again on the new one.
      const int context = WebContextState();
      if (context == 2) RestoreRenderer();
      drawable = context != 1 && shown;
      if (shown && was_hidden) gui->RedrawNext();
      was_hidden = !shown;

      // The canvas follows the visible viewport.
      WebFitCanvas();
      SDL_Window* window = SDL_RenderGetWindow(video->Renderer());
      const int want_w = WebCanvasWidth(), want_h = WebCanvasHeight();
      int w = 0, h = 0;
      SDL_GetWindowSize(window, &w, &h);
      if (w != want_w || h != want_h) {
        SDL_SetWindowSize(window, want_w, want_h);
        video->SetSceneShape(want_w, want_h);
        gui->RedrawNext();
      }

      // A page has no window to close; a canvas resized or shown again has lost its pixels.
      for (const auto& e : video->Poll(events)) {
        using T = platform::WindowEvent::Type;
        if (e.type == T::Exposed || e.type == T::Resized) gui->RedrawNext();
      }
      TakeTyped(events);
      const int extras = std::max(0, g_fingers - 1);
      if (extras != extra_fingers) {
        platform::InputEvent f;
        f.type = platform::InputEvent::Type::Fingers;
        f.fingers = extras;
        events->push_back(f);
        extra_fingers = extras;
      }
      host.Screen().Resize(video->Width(), video->Height());
    };
    steps.step = [this] {
      const auto now = WallClock::now();
      const double dt = std::clamp(std::chrono::duration<double>(now - frame_start).count(), 1e-4,
                                   shown ? 0.25 : kHiddenMostStep);
      frame_start = now;
      return dt;
    };
    steps.audio = [this](double app_time) {
      audio_out->Frame(app_time);
      PlanLead();
    };
    // The background fetches start once the first frame is drawn.
    steps.transfers = [this] {
      if (later) later->Poll(host.Frames() > 0);
    };
    // A frame whose draws equal the last one's draws nothing: the canvas keeps showing it
    // and the browser composites nothing new.
    steps.before_scene = [this] {
      gui->SetDrawing(drawable);
      gui->SetSkipUnchanged(true);
      gui->SetStillPixels(kStillPixels);
      scene_start = WallClock::now();
    };
    steps.clear = [this] { gui->ClearWith(gui->Skin().background); };
    steps.present = [this] {
      if (drawable && gui->FrameDrawn()) {
        video->Present();
        if (software_scale > 0)
          BoundSoftwareFrames(
              std::chrono::duration<double, std::milli>(WallClock::now() - scene_start).count());
      }
      if (draw_notice && host.AppTime() > kDrawNoticeSeconds) {
        draw_notice = false;
        WebNotice("draw", "");
      }
      if (!shown) ++hidden_frames;
      ShowPage();
    };
    return steps;
  }

  // Every rule of the frame runs; only a shown page's frame draws.
  void Frame(bool shown_now) {
    if (ended) return;
    shown = shown_now;
    host.Frame();
    const app::BaseScript* c = host.Controller();
    WebReportFrame(static_cast<int>(host.Frames()), host.LastWorkMs(), host.TotalWorkMs(),
                   audio_out->Mixer().OutputSampleRate(), c ? c->GUIMENUID : 0,
                   c ? c->SUBGUIMENUID : 0, c && c->MenuShow ? 1 : 0);
    WebReportClock(static_cast<int>(hidden_frames), host.Clock().Time());
    WebReportScene(c ? c->customGuiStyle.label.font_size : 0, c ? c->ChosenFrequency() : 0);

    if (control->quit) {
      // A page cannot close itself: the program ends and the page says so.
      ended = true;
      host.Quit();
      host.End();
      if (worklet) worklet->Close();
      audio_out->Close();
      emscripten_cancel_main_loop();
      WebEnded();
    }
  }
};

WebApp* g_app = nullptr;
// A touch ran a frame since the last animation frame: that one is left out, so that the
// browser shows the tap's answer at once rather than after another frame's drawing.
bool g_touch_frame = false;

void RunFrame() {
  if (g_touch_frame) {
    g_touch_frame = false;
    return;
  }
  g_app->Frame(true);
}

void HiddenTick() {
  g_app->HiddenTick();
}

}  // namespace

// Called by the page's touchend handler after SDL's has queued the touch: the frame that
// takes the tap runs inside the gesture, so that a field it focuses may open the keyboard.
extern "C" EMSCRIPTEN_KEEPALIVE int veltrano_touch_frame() {
  if (!g_app || g_app->ended) return 0;
  g_app->Frame(true);
  g_touch_frame = true;
  return g_app->text_focus ? 1 : 0;
}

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
  host::WatchPageVisibility(&host::HiddenTick);
  emscripten_set_main_loop(&host::RunFrame, 0, true);
  return 0;
}
