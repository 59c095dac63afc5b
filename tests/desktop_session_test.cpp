// The program as one of many windows on a desktop: under a window manager (openbox on
// Xvfb), started again and again, twice at once, killed. Skipped where these programs are
// not installed.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "desktop_rig.h"
#include "veltrano_test_paths.h"

namespace {

using namespace desktop_rig;

bool DesktopInstalled() {
  return Installed("Xvfb") && Installed("xdotool") && Installed("openbox") && Installed("xprop") &&
         Installed("xwininfo");
}

std::vector<std::string> Windows(const std::string& display) {
  std::vector<std::string> ids;
  std::istringstream out(Xdotool(display, {"search", "--name", "^Veltrano$"}).out);
  for (std::string id; std::getline(out, id);)
    if (!id.empty()) ids.push_back(id);
  return ids;
}

// The inside of the window where it is on the screen (xdotool counts a frame twice).
bool ScreenPlace(const std::string& display, const std::string& id, Geometry* g) {
  const auto info =
      testing_support::RunProcess({"/usr/bin/env", "DISPLAY=" + display, "xwininfo", "-id", id});
  std::smatch m;
  if (!std::regex_search(info.out, m,
                         std::regex(R"(Absolute upper-left X: +(-?\d+)\s+Absolute upper-left Y: +)"
                                    R"((-?\d+)[^]*Width: (\d+)\s+Height: (\d+))")))
    return false;
  *g = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
  return true;
}

std::string WindowState(const std::string& display, const std::string& id) {
  return testing_support::RunProcess(
             {"/usr/bin/env", "DISPLAY=" + display, "xprop", "-id", id, "WM_STATE"})
      .out;
}

// A frame with a title bar around the window: each start opens where the last one was,
// not one title bar lower.
TEST(DesktopWindow, OpensWhereItWasUnderAWindowManager) {
  if (!DesktopInstalled()) GTEST_SKIP() << "Xvfb, xdotool, x11-utils or openbox missing";
  ScratchDir d("wm-place");
  XServer x;
  ASSERT_TRUE(x.Managed(d / "openbox.log"));
  const std::string data = d / "data";
  ASSERT_EQ(PassFirstRun(d, data).exit_code, 0);
  const std::vector<std::string> env{"DISPLAY=" + x.Display(), "SDL_AUDIODRIVER=dummy"};

  std::vector<Geometry> seen;
  for (int start = 0; start < 3; ++start) {
    const std::string log = d / ("start" + std::to_string(start) + ".log");
    Child app({VELTRANO_BIN, "--data-dir", data, "--set", kNoServer, "--frames", "60"}, env, log);
    std::string id;
    Geometry g;
    ASSERT_TRUE(FindWindow(x.Display(), &id, &g)) << ReadFile(log);
    // The window manager may still be framing it: the place once it stays put.
    Geometry settled;
    ASSERT_TRUE(WaitFor(
        [&] {
          Geometry now;
          if (!ScreenPlace(x.Display(), id, &now)) return false;
          const bool same = now.x == settled.x && now.y == settled.y;
          settled = now;
          return same;
        },
        5));
    EXPECT_EQ(app.Wait(30), 0) << ReadFile(log);
    seen.push_back(settled);
  }
  for (const Geometry& g : seen) {
    EXPECT_EQ(g.x, seen[0].x);
    EXPECT_EQ(g.y, seen[0].y);
    EXPECT_EQ(g.w, seen[0].w);
    EXPECT_EQ(g.h, seen[0].h);
  }
  EXPECT_LE(seen[0].y + seen[0].h, 768) << "the window is whole on the screen";
}

// A second start on the same data folder raises the first program's window and ends; one
// on another folder is a program of its own; a program killed outright leaves no lock
// behind; runs without a window never take part.
TEST(DesktopInstance, ASecondStartRaisesTheFirstAnotherFolderRunsAKilledOneLeavesNoLock) {
  if (!DesktopInstalled()) GTEST_SKIP() << "Xvfb, xdotool, x11-utils or openbox missing";
  ScratchDir d("instance");
  XServer x;
  ASSERT_TRUE(x.Managed(d / "openbox.log"));
  const std::string data = d / "data", other = d / "other";
  ASSERT_EQ(PassFirstRun(d, data).exit_code, 0);
  ASSERT_EQ(PassFirstRun(d, other).exit_code, 0);
  const std::vector<std::string> env{"DISPLAY=" + x.Display(), "SDL_AUDIODRIVER=dummy"};
  const std::vector<std::string> run{VELTRANO_BIN, "--set", kNoServer, "--log-level", "debug"};
  auto start = [&](const std::string& folder, const std::string& log,
                   std::vector<std::string> more = {}) {
    std::vector<std::string> args = run;
    args.insert(args.end(), {"--data-dir", folder});
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<Child>(args, env, log);
  };

  auto first = start(data, d / "first.log");
  std::string id;
  Geometry g;
  ASSERT_TRUE(FindWindow(x.Display(), &id, &g)) << ReadFile(d / "first.log");
  // Minimised once the window manager has taken it on.
  auto state_is = [&](const char* state) {
    return WaitFor([&] { return WindowState(x.Display(), id).find(state) != std::string::npos; },
                   10);
  };
  ASSERT_TRUE(state_is("Normal"));
  ASSERT_EQ(Xdotool(x.Display(), {"windowminimize", id}).exit_code, 0);
  ASSERT_TRUE(state_is("Iconic"));

  auto second = start(data, d / "second.log", {"--size", "300x300"});
  EXPECT_EQ(second->Wait(15), 0) << ReadFile(d / "second.log");
  const std::string said = ReadFile(d / "second.log");
  EXPECT_NE(said.find("already runs on the data folder " + data), std::string::npos) << said;
  EXPECT_NE(said.find("options of this start were not applied"), std::string::npos) << said;
  EXPECT_TRUE(state_is("Normal")) << "the first window is back from the task bar";
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto active = Xdotool(x.Display(), {"getactivewindow"}).out;
        return active.substr(0, active.find('\n')) == id;
      },
      5))
      << "and has the focus";
  EXPECT_EQ(Windows(x.Display()).size(), 1u);
  EXPECT_NE(ReadFile(d / "first.log").find("a second start on this data folder asked"),
            std::string::npos);

  auto elsewhere = start(other, d / "elsewhere.log");
  EXPECT_TRUE(WaitFor([&] { return Windows(x.Display()).size() == 2; }, 20))
      << ReadFile(d / "elsewhere.log");
  EXPECT_TRUE(elsewhere->Running());
  elsewhere->Stop(SIGTERM);

  // Headless runs on the folder in use go their own way.
  const auto headless = testing_support::RunProcess(
      {VELTRANO_BIN, "--headless", "--frames", "5", "--data-dir", data, "--set", kNoServer});
  EXPECT_EQ(headless.exit_code, 0) << headless.err;
  EXPECT_EQ(headless.out.find("already runs"), std::string::npos);

  first->Stop(SIGKILL);
  auto after = start(data, d / "after.log");
  EXPECT_TRUE(WaitFor([&] { return Windows(x.Display()) == std::vector<std::string>{}; }, 5));
  EXPECT_TRUE(WaitFor([&] { return Windows(x.Display()).size() == 1; }, 20))
      << ReadFile(d / "after.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(after->Running()) << ReadFile(d / "after.log");
  EXPECT_EQ(ReadFile(d / "after.log").find("already runs"), std::string::npos);
}

}  // namespace
