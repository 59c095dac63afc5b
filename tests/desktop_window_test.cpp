// The application in a real window on an X server (Xvfb) driven with xdotool. Skipped
// where these programs are not installed.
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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_rig.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "png_pixels.h"
#include "veltrano_test_paths.h"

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

// The CPU canvas in a real window: it composes into the window's surface with no GL driver
// loaded, follows a resize (a new surface) and still takes clicks where it drew them.
TEST(DesktopWindow, TheCpuCanvasDrawsWithoutGlAndFollowsAResize) {
  if (!Installed("Xvfb") || !Installed("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  ScratchDir d("cpu-window");
  XServer x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  const std::string data = d / "data";
  ASSERT_EQ(PassFirstRun(d, data).exit_code, 0);
  Child app({VELTRANO_BIN, "--renderer", "cpu", "--data-dir", data, "--set", kNoServer, "--frames",
             "2400", "--log-level", "debug", "--screenshot-at", "3:" + d / "portrait.png",
             "--screenshot-at", "6:" + d / "landscape.png"},
            {"DISPLAY=" + x.Display(), "SDL_AUDIODRIVER=dummy"}, d / "app.log");
  std::string id;
  Geometry g;
  ASSERT_TRUE(FindWindow(x.Display(), &id, &g)) << ReadFile(d / "app.log");
  ASSERT_TRUE(WaitFor([&] { return PngWidth(d / "portrait.png") > 0; }, 20))
      << ReadFile(d / "app.log");
  EXPECT_NE(ReadFile(d / "app.log").find("debug: renderer: pixman"), std::string::npos);
  const std::string maps = ReadFile("/proc/" + std::to_string(app.Pid()) + "/maps");
  EXPECT_EQ(maps.find("_dri.so"), std::string::npos) << "a GL driver is loaded";
  EXPECT_EQ(maps.find("libGLX"), std::string::npos) << "a GL library is loaded";

  ASSERT_EQ(Xdotool(x.Display(), {"windowsize", id, "1000", "500"}).exit_code, 0);
  ASSERT_TRUE(WaitFor([&] { return PngWidth(d / "landscape.png") > 0; }, 20))
      << ReadFile(d / "app.log");
  const auto shot = testing_support::LoadPngPixels(d / "landscape.png", 3);
  ASSERT_EQ(shot.width, 281);
  ASSERT_EQ(shot.height, 500);
  // Drawn, not a cleared surface: the library's pictures give many colours.
  long varied = 0;
  for (int y = 0; y < shot.height; y += 10)
    for (int x0 = 1; x0 < shot.width; x0 += 10)
      varied += shot.At(x0, y)[0] != shot.At(x0 - 1, y)[0] || shot.At(x0, y)[2] != 0;
  EXPECT_GT(varied, 500);
  const float mit = 0.08f * 500;
  const int qx = (1000 - 281) / 2 + static_cast<int>(281 - mit / 2);
  const int qy = static_cast<int>(500 - mit / 2);
  ASSERT_EQ(Xdotool(x.Display(), {"mousemove", "--window", id, std::to_string(qx),
                                  std::to_string(qy), "click", "1"})
                .exit_code,
            0);
  EXPECT_EQ(app.Wait(20), 0) << "the quit button quits\n" << ReadFile(d / "app.log");
}

// The wheel in a real window: over the library's description at the largest text size,
// longer than its rect there, it scrolls the text down, and the card stays the same.
TEST(DesktopWindow, TheWheelOverALongDescriptionScrollsIt) {
  if (!Installed("Xvfb") || !Installed("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  ScratchDir d("wheel-window");
  XServer x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  const std::string data = d / "data";
  ASSERT_EQ(PassFirstRun(d, data).exit_code, 0);
  platform::OpenSqliteSettingsStore(data + "/settings.db")->SetInt("TextSizeMultipiler", 122);
  // The first shot late enough that a loaded machine has decoded the card's pictures.
  Child app(
      {VELTRANO_BIN, "--data-dir", data, "--set", kNoServer, "--frames", "2400", "--screenshot-at",
       "8:" + d / "before.png", "--screenshot-at", "10:" + d / "after.png"},
      {"DISPLAY=" + x.Display(), "SDL_AUDIODRIVER=dummy"}, d / "app.log");
  std::string id;
  Geometry g;
  ASSERT_TRUE(FindWindow(x.Display(), &id, &g)) << ReadFile(d / "app.log");
  ASSERT_TRUE(WaitFor([&] { return PngWidth(d / "before.png") > 0; }, 20))
      << ReadFile(d / "app.log");
  const int w = PngWidth(d / "before.png");
  const auto before = testing_support::LoadPngPixels(d / "before.png", 3);
  const int h = before.height;
  // The description's rect, left of its scroll bar, and a band of the cover above it.
  const int x0 = w / 20 + 4, x1 = w * 85 / 100;
  const int y0 = static_cast<int>(0.174 * h + 0.432 * w) + 4, y1 = static_cast<int>(0.78 * h);
  ASSERT_EQ(Xdotool(x.Display(), {"mousemove", "--window", id, std::to_string(w / 2),
                                  std::to_string((y0 + y1) / 2), "click", "--repeat", "3", "5"})
                .exit_code,
            0);
  ASSERT_TRUE(WaitFor([&] { return PngWidth(d / "after.png") > 0; }, 20))
      << ReadFile(d / "app.log");
  const auto after = testing_support::LoadPngPixels(d / "after.png", 3);
  ASSERT_EQ(after.width, w);
  // Within a few levels: the card's glows may step by one level between the shots, where a
  // scroll or a turned card changes every row.
  auto same = [&](int ya, int yb) {
    for (int y = ya; y < yb; ++y)
      for (int x0b = x0; x0b < x1; ++x0b)
        for (int c = 0; c < 3; ++c)
          if (std::abs(before.At(x0b, y)[c] - after.At(x0b, y)[c]) > 8) return false;
    return true;
  };
  EXPECT_FALSE(same(y0, y1)) << "the text scrolled";
  EXPECT_TRUE(same(static_cast<int>(0.15 * h), static_cast<int>(0.15 * h) + 20))
      << "the card stayed";
  ASSERT_EQ(Xdotool(x.Display(), {"key", "--window", id, "Escape"}).exit_code, 0);
  EXPECT_EQ(app.Wait(20), 0) << ReadFile(d / "app.log");
}

}  // namespace
