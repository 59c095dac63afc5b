// The application in a real window on an X server (Xvfb) driven with xdotool, and its
// sound through a real sound server (a private PulseAudio with a null sink named for the
// emitter, recorded from the sink's monitor with parecord). Skipped where these programs
// are not installed.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_analysis.h"
#include "desktop_rig.h"
#include "platform/sqlite/sqlite_settings_store.h"

namespace {

using namespace desktop_rig;

// On a 1366 x 768 display the window opens whole on the screen in the phone's shape. A
// landscape resize keeps the scene's shape, centred, and a click lands on what is drawn
// there (the quit button of the bottom bar). The next run opens where the last one was.
TEST(DesktopWindow, OpensOnTheScreenKeepsItsShapeAndRemembersItsPlace) {
  if (!Installed("Xvfb") || !Installed("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  ScratchDir d("window");
  XServer x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  const std::string data = d / "data";
  ASSERT_EQ(PassFirstRun(d, data).exit_code, 0);
  const std::vector<std::string> env{"DISPLAY=" + x.Display(), "SDL_AUDIODRIVER=dummy"};

  Child app({VELTRANO_BIN, "--data-dir", data, "--set", kNoServer, "--frames", "2400",
             "--log-level", "debug", "--screenshot-at", "3:" + d / "portrait.png",
             "--screenshot-at", "6:" + d / "landscape.png"},
            env, d / "app.log");
  std::string id;
  Geometry g;
  ASSERT_TRUE(FindWindow(x.Display(), &id, &g)) << ReadFile(d / "app.log");
  EXPECT_GE(g.x, 0);
  EXPECT_GE(g.y, 0);
  EXPECT_LE(g.x + g.w, 1366);
  EXPECT_LE(g.y + g.h, 768);
  EXPECT_EQ(g.w, 389);
  EXPECT_EQ(g.h, 691);
  // A shot is whole once it decodes.
  ASSERT_TRUE(WaitFor([&] { return PngWidth(d / "portrait.png") > 0; }, 20))
      << ReadFile(d / "app.log");
  EXPECT_EQ(PngWidth(d / "portrait.png"), 389);

  ASSERT_EQ(Xdotool(x.Display(), {"windowsize", id, "1000", "500"}).exit_code, 0);
  ASSERT_TRUE(WaitFor([&] { return PngWidth(d / "landscape.png") > 0; }, 20))
      << ReadFile(d / "app.log");
  // The scene: 281 x 500 in the middle of the 1000 x 500 window.
  int sw = 0, sh = 0;
  {
    SDL_Surface* s = IMG_Load((d / "landscape.png").c_str());
    ASSERT_NE(s, nullptr);
    sw = s->w;
    sh = s->h;
    SDL_FreeSurface(s);
  }
  EXPECT_EQ(sw, 281);
  EXPECT_EQ(sh, 500);
  const float mit = 0.08f * static_cast<float>(sh);
  const int qx = (1000 - sw) / 2 + static_cast<int>(static_cast<float>(sw) - mit / 2);
  const int qy = static_cast<int>(static_cast<float>(sh) - mit / 2);
  ASSERT_EQ(Xdotool(x.Display(), {"mousemove", "--window", id, std::to_string(qx),
                                  std::to_string(qy), "click", "1"})
                .exit_code,
            0);
  EXPECT_EQ(app.Wait(20), 0) << "the quit button quits\n" << ReadFile(d / "app.log");
  EXPECT_EQ(ReadFile(d / "app.log").find("debug: frames: 2400"), std::string::npos);

  // The next run opens at the remembered place and size.
  std::ifstream geometry(data + "/window-geometry");
  Geometry kept;
  geometry >> kept.x >> kept.y >> kept.w >> kept.h;
  EXPECT_EQ(kept.w, 1000);
  EXPECT_EQ(kept.h, 500);
  Child again({VELTRANO_BIN, "--data-dir", data, "--set", kNoServer, "--frames", "90"}, env,
              d / "again.log");
  Geometry g2;
  ASSERT_TRUE(FindWindow(x.Display(), &id, &g2)) << ReadFile(d / "again.log");
  EXPECT_EQ(g2.w, 1000);
  EXPECT_EQ(g2.h, 500);
  EXPECT_EQ(g2.x, kept.x);
  EXPECT_EQ(g2.y, kept.y);
  EXPECT_EQ(again.Wait(30), 0) << ReadFile(d / "again.log");
}

// Interleaved 16-bit stereo of a WAV file from parecord, as floats (its sizes may be
// left open, so the data runs to the end of the file).
std::vector<float> ReadWav16(const std::string& path) {
  const std::string bytes = ReadFile(path);
  const auto at = bytes.find("data");
  std::vector<float> out;
  if (at == std::string::npos) return out;
  for (std::size_t k = at + 8; k + 1 < bytes.size(); k += 2) {
    const auto lo = static_cast<unsigned char>(bytes[k]);
    const auto hi = static_cast<unsigned char>(bytes[k + 1]);
    out.push_back(static_cast<float>(static_cast<std::int16_t>(lo | (hi << 8))) / 32768.f);
  }
  return out;
}

// No sound server at first: the emission screen says nothing is playing. Then a sound
// server starts; the running emission reaches its sink without a restart, the notice
// goes, and the sink's monitor records the library's 1000 Hz.
TEST(DesktopSoundServer, TheNoticeShowsUntilTheServerStartsThenTheToneIsHeard) {
  if (!Installed("Xvfb") || !Installed("pulseaudio") || !Installed("parecord") ||
      !Installed("pactl"))
    GTEST_SKIP() << "Xvfb or PulseAudio missing";
  ScratchDir d("pulse");
  XServer x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  const std::string data = d / "data";
  ASSERT_EQ(PassFirstRun(d, data).exit_code, 0);
  fs::create_directories(d.path / "run");
  fs::permissions(d.path / "run", fs::perms::owner_all);
  const std::string runtime = "XDG_RUNTIME_DIR=" + d / "run";
  const std::vector<std::string> env{"DISPLAY=" + x.Display(), "SDL_AUDIODRIVER=pulseaudio",
                                     runtime, "HOME=" + d / "run"};

  // The start button in the scene's pixels: the window is 389 x 691 on this display.
  d.Write("start.txt", "at 1.5 tap 194 663\n");
  Child app({VELTRANO_BIN, "--data-dir", data, "--set", kNoServer, "--input", d / "start.txt",
             "--frames", "1080", "--log-level", "debug", "--screenshot-at", "4:" + d / "silent.png",
             "--screenshot-at", "16:" + d / "heard.png"},
            env, d / "app.log");
  ASSERT_TRUE(WaitFor([&] { return PngWidth(d / "silent.png") > 0; }, 30))
      << ReadFile(d / "app.log");
  EXPECT_NE(ReadFile(d / "app.log").find("warning: no audio device ("), std::string::npos)
      << ReadFile(d / "app.log");

  Child server({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=emitter"},
               {runtime, "HOME=" + d / "run"}, d / "pulse.log");
  ASSERT_TRUE(WaitFor(
      [&] {
        return ReadFile(d / "app.log").find("warning: audio device opened") != std::string::npos;
      },
      15))
      << ReadFile(d / "app.log") << ReadFile(d / "pulse.log");

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Child record({"parecord", "--device=emitter.monitor", "--file-format=wav", "--rate=48000",
                "--channels=2", d / "sink.wav"},
               {runtime, "HOME=" + d / "run"}, d / "parecord.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  record.Stop(SIGINT);
  ASSERT_TRUE(WaitFor([&] { return PngWidth(d / "heard.png") > 0; }, 30))
      << ReadFile(d / "app.log");
  app.Stop(SIGTERM);
  testing_support::RunProcess({"/usr/bin/env", runtime, "HOME=" + d / "run", "pactl", "exit"});
  server.Wait(5);

  const auto stereo = ReadWav16(d / "sink.wav");
  ASSERT_GT(stereo.size(), 2u * 48000) << ReadFile(d / "parecord.log");
  // A second in the middle of the recording, away from its start and end.
  const auto left = testing_support::Channel(stereo, 0, 48000 / 2, 48000 * 3 / 2);
  EXPECT_GT(testing_support::Peak(left), 0.05f) << "the tone reaches the sink";
  // A real-time recording on a busy machine can miss a buffer; the median of tenth-second
  // windows keeps one dropout from reading as a wrong frequency, while a wrong rate moves
  // every window.
  std::vector<double> windows;
  for (std::size_t from = 0; from + 4800 <= left.size(); from += 4800)
    windows.push_back(testing_support::MeasureFrequency(
        std::vector<float>(left.begin() + static_cast<long>(from),
                           left.begin() + static_cast<long>(from + 4800)),
        48000));
  ASSERT_FALSE(windows.empty());
  std::nth_element(windows.begin(), windows.begin() + windows.size() / 2, windows.end());
  const double f = windows[windows.size() / 2];
  std::printf("the emitter sink's monitor: %.4f Hz (median of %zu windows)\n", f, windows.size());
  EXPECT_NEAR(f, 1000.0, 0.05);

  // The notice over the top of the field display, then gone.
  auto bright = [](const std::string& path) {
    long n = 0;
    SDL_Surface* raw = IMG_Load(path.c_str());
    if (!raw) return -1L;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(raw);
    for (int y = static_cast<int>(0.015 * s->h); y < static_cast<int>(0.085 * s->h); ++y)
      for (int xx = static_cast<int>(0.05 * s->w); xx < static_cast<int>(0.95 * s->w); ++xx) {
        const auto* p = static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + xx * 3;
        n += p[0] > 200 && p[1] > 200 && p[2] > 200;
      }
    SDL_FreeSurface(s);
    return n;
  };
  EXPECT_GT(bright(d / "silent.png"), bright(d / "heard.png") + 200);
}

}  // namespace
