// The CPU compositor against OpenGL: which one a machine gets, and every screen of the tour
// drawn by both looking the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "content_server_process.h"
#include "host/renderer_choice.h"
#include "png_pixels.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

using host::Renderer;
using host::RendererFacts;

TEST(RendererChoice, AutoTakesTheCpuCanvasWhereOpenGlIsOnlySoftware) {
  const RendererFacts hardware{true, "AMD Radeon RX 6600 (radeonsi)", "", true, false};
  const RendererFacts llvmpipe{true, "llvmpipe (LLVM 15.0.6, 256 bits)", "", true, false};
  const RendererFacts no_node{false, "", "", true, false};
  const RendererFacts no_gl{true, "", "", true, false};
  const RendererFacts wayland_only{false, "", "", false, true};
  const RendererFacts wayland_forced{false, "", "wayland", true, true};
  const RendererFacts xwayland{false, "", "", true, true};
  const struct {
    const char* name;
    std::string asked;
    bool headless;
    RendererFacts facts;
    Renderer want;
    std::string driver;
  } cases[] = {
      {"forced gl", "gl", false, no_node, Renderer::Gl, ""},
      {"forced cpu", "cpu", false, hardware, Renderer::Cpu, ""},
      {"a hardware driver", "auto", false, hardware, Renderer::Gl, ""},
      {"the software rasteriser", "auto", false, llvmpipe, Renderer::Cpu, ""},
      {"softpipe", "auto", false, {true, "softpipe", "", true, false}, Renderer::Cpu, ""},
      {"no render node", "auto", false, no_node, Renderer::Cpu, ""},
      {"a node but no GL", "auto", false, no_gl, Renderer::Cpu, ""},
      {"headless as a window", "auto", true, llvmpipe, Renderer::Cpu, ""},
      {"X11 beside Wayland: SDL takes X11", "auto", false, xwayland, Renderer::Cpu, ""},
      {"Wayland asked for: XWayland", "auto", false, wayland_forced, Renderer::Cpu, "x11"},
      {"Wayland alone has no surface", "auto", false, wayland_only, Renderer::Gl, ""},
      {"headless is offscreen", "auto", true, wayland_only, Renderer::Cpu, ""},
  };
  for (const auto& c : cases) {
    const auto got = host::ChooseRenderer(c.asked, c.headless, c.facts);
    EXPECT_EQ(got.renderer, c.want) << c.name;
    EXPECT_EQ(got.video_driver, c.driver) << c.name;
    EXPECT_FALSE(got.why.empty()) << c.name;
  }
}

struct Difference {
  double mean = 0;    // absolute, per channel
  double beyond = 0;  // share of channels that differ by more than 8 levels
};

Difference Compare(const testing_support::PngPixels& a, const testing_support::PngPixels& b) {
  Difference d;
  long total = 0, beyond = 0;
  for (std::size_t i = 0; i < a.bytes.size(); ++i) {
    const int diff = std::abs(a.bytes[i] - b.bytes[i]);
    total += diff;
    if (diff > 8) ++beyond;
  }
  d.mean = static_cast<double>(total) / static_cast<double>(a.bytes.size());
  d.beyond = static_cast<double>(beyond) / static_cast<double>(a.bytes.size());
  return d;
}

// The same tour (same frames, same pictures) with each canvas, screen against screen. Where
// they differ is rounding (7-bit weights against GL's 8) and the edges of turned fills, which
// pixman smooths and GL does not; a picture's soft edge sampled from premultiplied texels,
// as GL does not, shows as a row tens of levels off.
TEST(CpuCanvas, EveryScreenOfTheTourLooksAsOpenGlDrawsIt) {
  testing_support::ScratchDir d("canvases");
  const std::string tour = std::string(VELTRANO_SOURCE_DIR) + "/scripts/screen-tour";
  std::vector<std::future<testing_support::ProcessResult>> runs;
  for (const char* r : {"gl", "cpu"})
    runs.push_back(std::async(std::launch::async, [&, r] {
      return testing_support::RunProcess(
          {"/usr/bin/env", std::string("VELTRANO_RENDERER=") + r, "/bin/bash", tour, "540x960",
           "28", d / (std::string("shots-") + r), d / (std::string("data-") + r)});
    }));
  for (auto& run : runs) {
    const auto r = run.get();
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  for (const char* shot :
       {"library", "library-menu", "sequences", "generator", "emitters", "videos", "information",
        "emission", "stop-dialog", "sharing", "sequence-run"}) {
    const auto gl = testing_support::LoadPngPixels(d / "shots-gl/" + shot + ".png", 3);
    const auto cpu = testing_support::LoadPngPixels(d / "shots-cpu/" + shot + ".png", 3);
    ASSERT_EQ(gl.width, 540) << shot;
    ASSERT_EQ(cpu.width, 540) << shot;
    ASSERT_EQ(gl.height, cpu.height) << shot;
    const Difference diff = Compare(gl, cpu);
    EXPECT_LE(diff.mean, 1.0) << shot;
    EXPECT_LE(diff.beyond, 0.0005) << shot;
  }
}

}  // namespace
