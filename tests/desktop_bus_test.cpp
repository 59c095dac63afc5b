// The program on the desktop's message buses, each a private dbus-daemon: logind's idle
// inhibitor on the system bus (a stand-in logind that records the call and sees its
// descriptor closed), the media player of the sound menu on the session bus (dbus-send).
// Under Xvfb with openbox; skipped where these programs are not installed.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "desktop_rig.h"
#include "veltrano_test_paths.h"

namespace {

using namespace desktop_rig;

bool BusInstalled() {
  return Installed("Xvfb") && Installed("xdotool") && Installed("openbox") && Installed("xprop") &&
         Installed("dbus-daemon") && Installed("dbus-send") && Installed("dbus-monitor");
}

// The start button of the library's bottom bar in a 389 x 691 window.
void ClickStart(const std::string& display, const std::string& id) {
  Xdotool(display, {"mousemove", "--window", id, "194", "663", "click", "1"});
}

// An emission holds an idle inhibitor of logind, its descriptor closed within a second of
// the stop; without logind on the bus the next emission says so in one debug line.
TEST(DesktopBus, AnEmissionHoldsOffIdleSuspendUntilItStops) {
  if (!BusInstalled()) GTEST_SKIP() << "Xvfb, xdotool, x11-utils, openbox or D-Bus missing";
  ScratchDir d("inhibit");
  XServer x;
  ASSERT_TRUE(x.Managed(d / "openbox.log"));
  PrivateBus bus(d.path / "system");
  ASSERT_TRUE(bus.Ready()) << ReadFile(d / "system/daemon.log");
  const std::string system_bus = "DBUS_SYSTEM_BUS_ADDRESS=" + bus.Address();
  auto logind = std::make_unique<Child>(
      std::vector<std::string>{std::string(VELTRANO_TEST_HELPERS) + "/stand_in_logind"},
      std::vector<std::string>{system_bus}, d / "logind.out");
  ASSERT_TRUE(
      WaitFor([&] { return ReadFile(d / "logind.out").find("ready") != std::string::npos; }, 10))
      << ReadFile(d / "logind.out");
  const std::string data = d / "data";
  ASSERT_EQ(PassFirstRun(d, data).exit_code, 0);

  Child app({VELTRANO_BIN, "--data-dir", data, "--set", kNoServer, "--log-level", "debug"},
            {"DISPLAY=" + x.Display(), "SDL_AUDIODRIVER=dummy", system_bus}, d / "app.log");
  std::string id;
  Geometry g;
  ASSERT_TRUE(FindWindow(x.Display(), &id, &g)) << ReadFile(d / "app.log");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(ReadFile(d / "logind.out").find("inhibit"), std::string::npos)
      << "nothing is held before an emission";

  ClickStart(x.Display(), id);
  ASSERT_TRUE(
      WaitFor([&] { return ReadFile(d / "logind.out").find("inhibit") != std::string::npos; }, 10))
      << ReadFile(d / "app.log");
  EXPECT_NE(ReadFile(d / "logind.out").find("inhibit idle|Veltrano|Emission in progress|block\n"),
            std::string::npos)
      << ReadFile(d / "logind.out");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(ReadFile(d / "logind.out").find("released"), std::string::npos) << "held while it runs";

  // Escape on the emission screen stops it.
  Xdotool(x.Display(), {"windowactivate", "--sync", id});
  const auto stopped = Clock::now();
  Xdotool(x.Display(), {"key", "Escape"});
  ASSERT_TRUE(WaitFor(
      [&] { return ReadFile(d / "logind.out").find("released idle") != std::string::npos; }, 5))
      << ReadFile(d / "app.log");
  const double after = std::chrono::duration<double>(Clock::now() - stopped).count();
  std::printf("the inhibitor was released %.0f ms after the stop\n", after * 1000);
  EXPECT_LT(after, 1.0);

  // No logind any more: one debug line, nothing worse.
  logind->Stop(SIGTERM);
  ClickStart(x.Display(), id);
  ASSERT_TRUE(WaitFor(
      [&] {
        return ReadFile(d / "app.log").find("debug: no idle inhibitor from logind (") !=
               std::string::npos;
      },
      10))
      << ReadFile(d / "app.log");
  app.Stop(SIGTERM);
  const std::string log = ReadFile(d / "app.log");
  EXPECT_EQ(std::regex_search(log, std::regex("(error|warning): [^\\n]*(logind|inhibit|bus)")),
            false)
      << log;
}

// The sound menu sees the emission: its name, whether it plays, what it can do; its stop
// (Stop, Pause, PlayPause) ends the emission and its Raise brings the window back.
TEST(DesktopBus, TheSoundMenuShowsTheEmissionAndEndsIt) {
  if (!BusInstalled()) GTEST_SKIP() << "Xvfb, xdotool, x11-utils, openbox or D-Bus missing";
  ScratchDir d("mpris");
  XServer x;
  ASSERT_TRUE(x.Managed(d / "openbox.log"));
  PrivateBus bus(d.path / "session");
  ASSERT_TRUE(bus.Ready()) << ReadFile(d / "session/daemon.log");
  const std::string data = d / "data";
  ASSERT_EQ(PassFirstRun(d, data).exit_code, 0);
  Child monitor({"dbus-monitor", "--address", bus.Address(),
                 "type='signal',interface='org.freedesktop.DBus.Properties'"},
                {}, d / "monitor.log");

  Child app({VELTRANO_BIN, "--data-dir", data, "--set", kNoServer, "--log-level", "debug"},
            {"DISPLAY=" + x.Display(), "SDL_AUDIODRIVER=dummy",
             "DBUS_SESSION_BUS_ADDRESS=" + bus.Address()},
            d / "app.log");
  const std::string name = "org.mpris.MediaPlayer2.veltrano.instance" + std::to_string(app.Pid());
  std::string id;
  Geometry g;
  ASSERT_TRUE(FindWindow(x.Display(), &id, &g)) << ReadFile(d / "app.log");
  ASSERT_TRUE(WaitFor(
      [&] {
        return bus.Call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.ListNames")
                   .find("\"" + name + "\"") != std::string::npos;
      },
      10))
      << ReadFile(d / "app.log");
  auto get = [&](const std::string& interface, const std::string& property) {
    return bus.Property(name, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2" + interface,
                        property);
  };
  auto status = [&] { return get(".Player", "PlaybackStatus"); };
  const struct {
    const char* interface;
    const char* property;
    const char* value;
  } kFixed[] = {
      {"", "Identity", "string \"Veltrano\""},
      {"", "CanRaise", "boolean true"},
      {".Player", "CanPlay", "boolean false"},
      {".Player", "CanPause", "boolean true"},
      {".Player", "CanControl", "boolean true"},
      {".Player", "PlaybackStatus", "string \"Stopped\""},
  };
  for (const auto& p : kFixed) EXPECT_EQ(get(p.interface, p.property), p.value) << p.property;

  auto call = [&](const std::string& method) {
    return bus.Call(name, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player." + method);
  };
  // Each way of stopping ends a running emission; while none runs they change nothing.
  for (const char* stop : {"Stop", "Pause", "PlayPause"}) {
    call(stop);
    EXPECT_EQ(status(), "string \"Stopped\"") << stop;
    ClickStart(x.Display(), id);
    ASSERT_TRUE(WaitFor([&] { return status() == "string \"Playing\""; }, 10))
        << stop << "\n"
        << ReadFile(d / "app.log");
    std::smatch title;
    const std::string metadata = get(".Player", "Metadata");
    ASSERT_TRUE(std::regex_search(metadata, title,
                                  std::regex("string \"xesam:title\" variant string \"([^\"]+)\"")))
        << metadata;
    EXPECT_NE(ReadFile(d / "app.log").find("debug: " + title[1].str() + "\n"), std::string::npos)
        << "the emission's own name: " << title[1];
    call(stop);
    EXPECT_TRUE(WaitFor([&] { return status() == "string \"Stopped\""; }, 5)) << stop;
  }

  // Every change was announced: three starts, three stops.
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::string m = ReadFile(d / "monitor.log");
        std::size_t stops = 0;
        for (auto at = m.find("\"Stopped\""); at != std::string::npos;
             at = m.find("\"Stopped\"", at + 1))
          ++stops;
        return stops == 3;
      },
      5))
      << ReadFile(d / "monitor.log");
  const std::string m = ReadFile(d / "monitor.log");
  std::size_t playing = 0;
  for (auto at = m.find("\"Playing\""); at != std::string::npos; at = m.find("\"Playing\"", at + 1))
    ++playing;
  EXPECT_EQ(playing, 3u);
  EXPECT_NE(m.find("member=PropertiesChanged"), std::string::npos);

  ASSERT_EQ(Xdotool(x.Display(), {"windowminimize", id}).exit_code, 0);
  ASSERT_TRUE(WaitFor(
      [&] {
        return testing_support::RunProcess(
                   {"/usr/bin/env", "DISPLAY=" + x.Display(), "xprop", "-id", id, "WM_STATE"})
                   .out.find("Iconic") != std::string::npos;
      },
      10));
  bus.Call(name, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Raise");
  EXPECT_TRUE(WaitFor(
      [&] {
        return testing_support::RunProcess(
                   {"/usr/bin/env", "DISPLAY=" + x.Display(), "xprop", "-id", id, "WM_STATE"})
                   .out.find("Normal") != std::string::npos;
      },
      10));
  app.Stop(SIGTERM);
}

}  // namespace
