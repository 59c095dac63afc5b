// One Repaint of an emission-like screen at 540x960, headless (SDL renderer on OpenGL):
// a full-screen picture, ten labels, six buttons, two 540x540 layers rotated about the
// centre. Each iteration waits for the GPU (a one-pixel read), so the time is the frame's.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/sdl/sdl_gui.h"
#include "platform/sdl/sdl_texture.h"
#include "platform/sdl/sdl_video.h"

namespace {

using platform::GuiEventType;
using platform::Picture;
using platform::ScaleMode;

constexpr float kW = 540, kH = 960;

// Builds the picture in memory, then uploads it as a texture. With ring set, only a band is
// visible, at alpha 200: for w = 540, d2 between 36450 and 58320, radii of about 191 to 241
// pixels, which fits inside the square. Without it the picture is opaque.
Picture Gradient(SDL_Renderer* r, int w, int h, bool ring) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  auto* px = static_cast<Uint32*>(s->pixels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 2, dy = y - h / 2, d2 = dx * dx + dy * dy;
      const Uint8 a = ring ? (d2 > w * w / 8 && d2 < w * w / 5 ? 200 : 0) : 255;
      px[y * w + x] = SDL_MapRGBA(s->format, static_cast<Uint8>(x * 255 / w),
                                  static_cast<Uint8>(y * 255 / h), 160, a);
    }
  SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
  // Makes alpha count when drawing, so the background shows through wherever a layer has alpha 0.
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  SDL_FreeSurface(s);
  return std::make_shared<platform::SdlTexture>(t, "bench", w, h);
}

// Members are destroyed in reverse order, so the pictures let go of their textures before the GUI
// goes, and the video with its renderer goes last. Keep video declared first.
struct Screen {
  std::unique_ptr<platform::SdlVideo> video;
  std::unique_ptr<platform::SdlGui> gui;
  Picture background, layer1, layer2;
  float angle = 0;

  // Built on the first call and shared by all three benchmarks, so the angle and the text cache
  // carry over from one to the next.
  static Screen& Get() {
    static Screen s = [] {
      Screen s;
      std::string err;
      s.video = platform::SdlVideo::Create(true, static_cast<int>(kW), static_cast<int>(kH), &err);
      if (!s.video) {
        std::fprintf(stderr, "no headless video: %s\n", err.c_str());
        std::exit(1);
      }
      SDL_Renderer* r = s.video->Renderer();
      s.gui = std::make_unique<platform::SdlGui>(r);
      s.gui->Skin().font_own_size = 20;
      s.gui->Skin().label.alignment = platform::TextAnchor::MiddleCenter;
      s.gui->Skin().button.alignment = platform::TextAnchor::MiddleCenter;
      // Twice the screen in both directions: the same proportions, so ScaleAndCrop has to shrink
      // it but has nothing to cut off.
      s.background = Gradient(r, 1080, 1920, false);
      s.layer1 = Gradient(r, 540, 540, true);
      s.layer2 = Gradient(r, 540, 540, true);
      return s;
    }();
    return s;
  }

  // Issues the same calls for a repaint and for an input event; the event opened by BeginEvent
  // decides what they do, so it must be called between BeginEvent and EndEvent.
  void OnGui() {
    auto& g = *gui;
    g.DrawTexture({0, 0, kW, kH}, background, ScaleMode::ScaleAndCrop);
    g.BeginGroup({0, 0, kW, kW});
    g.RotateAroundPivot(angle, kW / 2, kW / 2);
    g.DrawTexture({0, 0, kW, kW}, layer1, ScaleMode::StretchToFill);
    g.RotateAroundPivot(angle * 3, kW / 2, kW / 2);
    g.DrawTexture({0, 0, kW, kW}, layer2, ScaleMode::StretchToFill);
    // Without this the button, the labels and the lower row would be turned along with the layers.
    g.ResetMatrix();
    g.EndGroup();
    g.Button({0, 0, kW, kW}, "Emission Active\n*\nHeart - 528 Hz\n");
    // Ten rows of 30 from y = 540 to 840, clear of the lower buttons, which start at 880.
    for (int i = 0; i < 10; ++i)
      g.Label({0, kW + 30.f * static_cast<float>(i), kW, 30},
              "Label line " + std::to_string(i) + " with a few words on it");
    for (int i = 0; i < 5; ++i)
      g.Button({90.f * static_cast<float>(i), kH - 80, 80, 80}, i % 2 ? "NO" : "YES");
  }

  void Repaint() {
    video->Clear({0, 0, 0, 1});
    gui->BeginEvent(GuiEventType::Repaint, nullptr);
    OnGui();
    gui->EndEvent();
    Uint32 pixel;
    const SDL_Rect one{0, 0, 1, 1};
    // Has to follow EndEvent so that the whole frame is included in the wait; the last argument is
    // the row size, one pixel of 4 bytes.
    SDL_RenderReadPixels(video->Renderer(), &one, SDL_PIXELFORMAT_ABGR8888, &pixel, 4);
  }
};

// Steady state: the same frame again, every line of text from the cache.
void BM_GuiRepaintCachedText(benchmark::State& state) {
  Screen& s = Screen::Get();
  // An untimed frame first, so that rasterising the text falls outside the measured loop.
  s.Repaint();
  for (auto _ : state) {
    // Only the layers change from frame to frame; the strings stay the same and can be found in
    // the cache.
    s.angle += 0.5f;
    s.Repaint();
  }
}
BENCHMARK(BM_GuiRepaintCachedText)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// Every line rasterised anew, as on the first frame of a screen.
void BM_GuiRepaintUncachedText(benchmark::State& state) {
  Screen& s = Screen::Get();
  for (auto _ : state) {
    // Cleared on every pass, since one repaint fills the cache again; the clearing itself is part
    // of the measured time.
    s.gui->ClearTextCache();
    s.angle += 0.5f;
    s.Repaint();
  }
}
BENCHMARK(BM_GuiRepaintUncachedText)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

// An input event's pass over the same screen: hit-testing only, nothing drawn.
void BM_GuiInputEvent(benchmark::State& state) {
  Screen& s = Screen::Get();
  platform::GuiInput press;
  press.type = GuiEventType::MouseDrag;
  // The point (270, 700) lies on the sixth label, which spans y 690 to 720, and on none of the
  // buttons.
  press.x = 270;
  press.y = 700;
  for (auto _ : state) {
    // Goes around Repaint, so neither the clear nor the pixel read is in this time, which is why
    // it is reported in microseconds.
    s.gui->BeginEvent(GuiEventType::MouseDrag, &press);
    s.OnGui();
    s.gui->EndEvent();
  }
}
BENCHMARK(BM_GuiInputEvent)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace
