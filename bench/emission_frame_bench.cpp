// One frame of the emission screen at 540x960, headless (SDL renderer on OpenGL), with
// the delivered content: the controller's frame update, then Layout and Repaint of the
// whole interface, the field display's layers turning. Each iteration waits for the GPU
// (a one-pixel read), so the time is the frame's. Target: median under 4 ms.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/base_script.h"
#include "host/content_loader.h"
#include "host/scene_host.h"
#include "platform/sdl/sdl_gui.h"
#include "platform/sdl/sdl_system.h"
#include "platform/sdl/sdl_video.h"
#include "platform/std/std_files.h"
#include "veltrano_default_content.h"

namespace {

constexpr int kW = 540, kH = 960;

class BenchControl : public platform::AppControl {
 public:
  explicit BenchControl(platform::ManualClock& clock) : clock_(clock) {}
  void Quit() override {}
  void ReloadScene() override {}
  void SetTargetFrameRate(int) override {}
  void SetNeverSleep(bool) override {}
  void SetTimeScale(float scale) override { clock_.SetTimeScale(scale); }

 private:
  platform::ManualClock& clock_;
};

// The application's scene on the real video and GUI; the audio, network and store are
// stand-ins that cost nothing, so the time is the screen's.
struct App {
  host::SceneHost host;
  std::string data_dir;
  platform::SdlVideo* video = nullptr;
  platform::SdlGui* gui = nullptr;

  static App& Get() {
    static App* app = [] {
      auto* a = new App;
      a->Build();
      return a;
    }();
    return *app;
  }

  void Build() {
    std::string err;
    video = host.Keep(platform::SdlVideo::Create(true, kW, kH, &err));
    if (!video) Fail("no headless video: " + err);
    if (!host::LoadContent(VELTRANO_DEFAULT_CONTENT, {"DirectWaveMode=false"}, video->GetTextures(),
                           &host.Content(), &err))
      Fail(err);
    data_dir =
        (std::filesystem::temp_directory_path() / ("veltrano-bench-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(data_dir);
    static std::string remove_at_exit;
    remove_at_exit = data_dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(remove_at_exit, ec);
    });
    gui = host.Keep(std::make_unique<platform::SdlGui>(video->Renderer()));
    gui->Skin() = host.Content().state.customGuiStyle;
    auto* control = host.Keep(std::make_unique<BenchControl>(host.Clock()));
    auto* files = host.Keep(platform::CreateStdFiles(data_dir));
    auto* system = host.Keep(platform::CreateSdlSystem(
        {true, VELTRANO_DEFAULT_CONTENT, data_dir, &video->GetTextures()}));
    host.Screen().Resize(kW, kH);
    host.Bundle(*files, gui, {.app = control, .system = system, .textures = &video->GetTextures()});
    host::FrameSteps steps;
    steps.clear = [this] { video->Clear(gui->Skin().background); };
    // Waits for the GPU.
    steps.present = [this] {
      Uint32 pixel;
      const SDL_Rect one{0, 0, 1, 1};
      SDL_RenderReadPixels(video->Renderer(), &one, SDL_PIXELFORMAT_ABGR8888, &pixel, 4);
    };
    host.SetSteps(std::move(steps));
    host.StandIns().settings.SetInt("emitter_ok", 1);  // straight to the library
    host.Begin();
    Frame();
    host.Controller()->PlayEmission();
    // Two seconds: every picture decoded, the volume (and so the turning) near full.
    for (int k = 0; k < 120; ++k) Frame();
  }

  static void Fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
  }

  void Frame() { host.Frame(); }

  // Holds the slider on `page` and keeps battery saving away however long it runs.
  void Hold(int page) {
    app::BaseScript& c = *host.Controller();
    c.ss_id = -page;
    c.ss_timer = 0;
    c.GoToBatterSave_Tresholdtime = host.Clock().Time() + 180;
  }
};

void BM_EmissionFrame(benchmark::State& state) {
  App& app = App::Get();
  const int page = static_cast<int>(state.range(0));
  for (int k = 0; k < 240; ++k) {  // the strip slides to the page
    app.Hold(page);
    app.Frame();
  }
  for (auto _ : state) {
    app.Hold(page);
    app.Frame();
  }
  const app::BaseScript& c = *app.host.Controller();
  if (c.GUIMENUID != 2 || c.Battery_Saving || c.Volume < 0.5f)
    state.SkipWithError("not the emission screen with turning layers");
}
// Page 0: the first suggestion; page 4: the status page with the battery and timer panels.
BENCHMARK(BM_EmissionFrame)
    ->Arg(0)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace
