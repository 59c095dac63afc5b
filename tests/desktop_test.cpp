// The program as a desktop user meets it: its command line (--version, --help,
// --list-settings, the log level), the notice while nothing is heard, a swipe that is no
// click, the window's geometry, and every screen's text inside its rects at the screen
// and text sizes people use.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "content_server_process.h"
#include "platform/backend/window_shape.h"
#include "platform/sdl/sdl_system.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "platform/std/std_files.h"
#include "png_pixels.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

namespace fs = std::filesystem;
using platform::WindowRect;
using testing_support::RunProcess;
using testing_support::ScratchDir;

const char kNoServer[] = "ContentServerBase=http://127.0.0.1:1/android/veltrano/";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

int CountPrefix(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (const auto& line : Lines(text)) n += line.rfind(prefix, 0) == 0;
  return n;
}

// ---------------------------------------------------------------- command line

TEST(DesktopCommandLine, VersionAndHelpSayWhatTheProgramIs) {
  const auto version = RunProcess({VELTRANO_BIN, "--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("veltrano ") + VELTRANO_VERSION_TEXT + "\n");

  const auto help = RunProcess({VELTRANO_BIN, "--help"});
  EXPECT_EQ(help.exit_code, 0);
  const auto lines = Lines(help.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[0].find("vibration emitter"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("usage: veltrano", 0), 0u) << lines[1];
  for (const char* opt : {"--version", "--list-settings", "--list-audio-devices", "--audio-device",
                          "--no-audio-device"})
    EXPECT_NE(help.out.find(opt), std::string::npos) << opt;

  const auto tool = RunProcess({VELTRANO_TOOL_BIN, "--version"});
  EXPECT_EQ(tool.exit_code, 0);
  EXPECT_EQ(tool.out, std::string("veltrano-tool ") + VELTRANO_VERSION_TEXT + "\n");
  EXPECT_NE(RunProcess({VELTRANO_TOOL_BIN, "--help"}).out.find("--version"), std::string::npos);
}

// The list of outputs says so when there is none (no sound system, or one without
// outputs), and is no failure.
TEST(DesktopCommandLine, ListAudioDevicesSaysWhenThereIsNone) {
  const auto none = RunProcess(
      {"/usr/bin/env", "SDL_AUDIODRIVER=no-such-driver", VELTRANO_BIN, "--list-audio-devices"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "no audio output devices\n");
  const auto dummy =
      RunProcess({"/usr/bin/env", "SDL_AUDIODRIVER=dummy", VELTRANO_BIN, "--list-audio-devices"});
  EXPECT_EQ(dummy.exit_code, 0);
  EXPECT_FALSE(dummy.out.empty());
  EXPECT_EQ(dummy.out.find("no audio output devices"), std::string::npos);
}

// Every name listed is one that --set takes, with the value listed; so the whole list
// handed back as overrides starts the program unchanged.
TEST(DesktopCommandLine, ListSettingsNamesWhatSetAcceptsWithTypeAndValue) {
  const auto run = RunProcess({VELTRANO_BIN, "--list-settings", "--set", "boost=2"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_GT(lines.size(), 100u);
  for (const char* want :
       {"boost\tint\t2", "DirectWaveMode\tbool\ttrue",
        "customGuiStyle.label.alignment\talignment\t", "MakerWebPage\tstring\t\"http",
        "FreqfrencyStepLib.0\tfloat\t", "guilib.0\tstring\t\""}) {
    bool found = false;
    for (const auto& l : lines) found = found || l.rfind(want, 0) == 0;
    EXPECT_TRUE(found) << want << "\n" << run.out.substr(0, 2000);
  }

  ScratchDir d("list-settings");
  std::vector<std::string> args{VELTRANO_BIN, "--headless", "--frames", "1",
                                "--data-dir", d / "data",   "--set",    kNoServer};
  for (const auto& l : lines) {
    const auto t1 = l.find('\t'), t2 = l.find('\t', t1 + 1);
    ASSERT_NE(t2, std::string::npos) << l;
    const std::string name = l.substr(0, t1), type = l.substr(t1 + 1, t2 - t1 - 1);
    const auto value = nlohmann::json::parse(l.substr(t2 + 1));
    if (name == "ContentServerBase") continue;
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    EXPECT_TRUE(type == "bool" || type == "int" || type == "float" || type == "string" ||
                type == "alignment")
        << l;
    args.insert(args.end(), {"--set", name + "=" + text});
  }
  const auto start = RunProcess(args);
  EXPECT_EQ(start.exit_code, 0) << start.err.substr(0, 2000);
}

TEST(DesktopCommandLine, TheTerminalShowsDebugLinesOnlyWhenAskedFor) {
  ScratchDir d("log-level");
  const auto quiet = RunProcess(
      {VELTRANO_BIN, "--headless", "--frames", "5", "--data-dir", d / "a", "--set", kNoServer});
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(CountPrefix(quiet.err, "debug: "), 0) << quiet.err;

  const auto loud = RunProcess({VELTRANO_BIN, "--headless", "--frames", "5", "--data-dir", d / "b",
                                "--set", kNoServer, "--log-level", "debug"});
  ASSERT_EQ(loud.exit_code, 0) << loud.err;
  EXPECT_GT(CountPrefix(loud.err, "debug: scene started: "), 0) << loud.err;
}

// The data folder follows the XDG rule: a relative XDG_DATA_HOME is ignored.
TEST(DesktopDataFolder, ARelativeXdgDataHomeIsIgnored) {
  const char* saved_xdg = std::getenv("XDG_DATA_HOME");
  const char* saved_home = std::getenv("HOME");
  const std::string keep_xdg = saved_xdg ? saved_xdg : "", keep_home = saved_home ? saved_home : "";
  setenv("HOME", "/home/someone", 1);
  const struct {
    const char* xdg;
    const char* want;
  } cases[] = {
      {"/data/xdg", "/data/xdg/veltrano"},
      {"relative/xdg", "/home/someone/.local/share/veltrano"},
      {"", "/home/someone/.local/share/veltrano"},
  };
  for (const auto& c : cases) {
    setenv("XDG_DATA_HOME", c.xdg, 1);
    EXPECT_EQ(platform::DefaultPersistentDataPath(), c.want) << c.xdg;
  }
  if (saved_xdg)
    setenv("XDG_DATA_HOME", keep_xdg.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  if (saved_home)
    setenv("HOME", keep_home.c_str(), 1);
  else
    unsetenv("HOME");
}

// The globe button opens MakerWebPage + "/vtr"; the reference server's demo answers it.
TEST(DesktopDemoServer, TheMakersWebPageIsAPage) {
  ScratchDir d("maker-page");
  testing_support::ContentServerProcess server(std::string(VELTRANO_SOURCE_DIR) + "/server/demo",
                                               d / "logs.db");
  ASSERT_TRUE(server.Ok()) << "the content server did not start";
  const auto page = testing_support::RawGet(server.Port(), "/vtr");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("Content-Type").rfind("text/html", 0), 0u) << page.head;
  EXPECT_NE(page.body.find("<title>Veltrano</title>"), std::string::npos) << page.body;
}

// The demo's links name the address the server was reached at, whatever its port, so
// that they work from the program started by scripts/run and from a phone alike.
TEST(DesktopDemoServer, TheLinksFollowTheAddressTheServerIsReachedAt) {
  ScratchDir d("demo-links");
  testing_support::ContentServerProcess server(std::string(VELTRANO_SOURCE_DIR) + "/server/demo",
                                               d / "logs.db");
  ASSERT_TRUE(server.Ok()) << "the content server did not start";
  const std::string own = "127.0.0.1:" + std::to_string(server.Port());
  for (const std::string& host : {own, std::string("phone-host.local:9000")}) {
    const auto links =
        testing_support::RawGet(server.Port(), "/android/veltrano/data/links.dat", host);
    ASSERT_EQ(links.status, 200) << host;
    EXPECT_EQ(links.body.find("{{origin}}"), std::string::npos) << links.body;
    EXPECT_EQ(links.body.find("8080"), std::string::npos) << links.body;
    EXPECT_NE(links.body.find("#http://" + host + "/android/veltrano/pages/getting-started.html#"),
              std::string::npos)
        << links.body;
    // What the links name is there.
    if (host == own) {
      const auto page =
          testing_support::RawGet(server.Port(), "/android/veltrano/pages/getting-started.html");
      EXPECT_EQ(page.status, 200);
    }
  }
  // A Host header that is no host and port names nothing.
  EXPECT_EQ(
      testing_support::RawGet(server.Port(), "/android/veltrano/data/links.dat", "evil\"><script>")
          .status,
      400);
}

// A URL goes to xdg-open, whose exit status says whether a program took it; where there is
// no xdg-open at all, that is a failure too.
TEST(DesktopOpenURL, XdgOpenSaysWhetherAProgramTookTheLink) {
  ScratchDir d("open-url");
  const char* path = std::getenv("PATH");
  const std::string keep_path = path ? path : "";
  auto system = platform::CreateSdlSystem({false, d / "content", d / "data", nullptr});
  const struct {
    const char* script;  // the xdg-open on PATH, none when empty
    platform::UrlOpening::State expected;
  } kCases[] = {
      {"#!/bin/sh\necho \"$1\" > \"${0%/*}/got\"\nexit 0\n", platform::UrlOpening::Opened},
      {"#!/bin/sh\necho \"$1\" > \"${0%/*}/got\"\nexit 3\n", platform::UrlOpening::Failed},
      {"", platform::UrlOpening::Failed},
  };
  int k = 0;
  for (const auto& c : kCases) {
    const std::string bin = d / ("bin" + std::to_string(k++));
    std::filesystem::create_directories(bin);
    if (*c.script) {
      d.Write(bin.substr(d.path.string().size() + 1) + "/xdg-open", c.script);
      std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    }
    setenv("PATH", bin.c_str(), 1);
    const auto opening = system->OpenURL("mailto:share@veltrano.invalid?subject=x");
    setenv("PATH", keep_path.c_str(), 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (opening->Now() == platform::UrlOpening::Pending &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(opening->Now(), c.expected) << c.script;
    if (*c.script) {
      std::ifstream got(bin + "/got");
      std::string url;
      std::getline(got, url);
      EXPECT_EQ(url, "mailto:share@veltrano.invalid?subject=x");
    }
  }
}

// ---------------------------------------------------------------- screens, headless

using Image = testing_support::PngPixels;
Image LoadPng(const std::string& path) {
  return testing_support::LoadPngPixels(path, 3);
}

// Light pixels (text) in a box.
long BrightPixels(const Image& a, int x0, int y0, int x1, int y1) {
  long n = 0;
  for (int y = y0; y < y1 && y < a.height; ++y)
    for (int x = x0; x < x1 && x < a.width; ++x)
      n += a.At(x, y)[0] > 200 && a.At(x, y)[1] > 200 && a.At(x, y)[2] > 200;
  return n;
}

// The library, then a library start: the emission screen. Both runs render the same
// mixer with the app clock; only one of them says that no device hears it.
TEST(DesktopNoAudioOutput, TheEmissionAndLibrarySayNothingIsPlaying) {
  ScratchDir d("no-output");
  d.Write("in.txt", "at 0.3 touches 5 0.2\nat 5 tap 270 922\n");
  struct Run {
    const char* name;
    bool missing;
    Image library, emission;
    std::string err;
  } runs[] = {{"with output", false, {}, {}, {}}, {"no output device", true, {}, {}, {}}};
  for (Run& r : runs) {
    const std::string tag = r.missing ? "m" : "h";
    std::vector<std::string> args{VELTRANO_BIN,      "--headless",
                                  "--frames",        "480",
                                  "--data-dir",      d / (tag + "-data"),
                                  "--input",         d / "in.txt",
                                  "--set",           kNoServer,
                                  "--audio-out",     d / (tag + ".wav"),
                                  "--screenshot-at", "4:" + d / (tag + "-lib.png"),
                                  "--screenshot-at", "7.5:" + d / (tag + "-emi.png")};
    if (r.missing) args.push_back("--no-audio-device");
    const auto run = RunProcess(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    r.err = run.err;
    r.library = LoadPng(d / (tag + "-lib.png"));
    r.emission = LoadPng(d / (tag + "-emi.png"));
    ASSERT_EQ(r.emission.width, 540) << r.name;
  }
  // The notice: a line of light text over the top of the field display, and a strip
  // beside the library's menu button.
  const long heard_top = BrightPixels(runs[0].emission, 27, 14, 513, 82);
  const long missing_top = BrightPixels(runs[1].emission, 27, 14, 513, 82);
  EXPECT_GT(missing_top, heard_top + 300) << heard_top << " vs " << missing_top;
  const long heard_strip = BrightPixels(runs[0].library, 119, 11, 519, 54);
  const long missing_strip = BrightPixels(runs[1].library, 119, 11, 519, 54);
  EXPECT_GT(missing_strip, heard_strip + 200) << heard_strip << " vs " << missing_strip;
  EXPECT_EQ(CountPrefix(runs[1].err, "warning: no audio device (--no-audio-device)"), 1)
      << runs[1].err;
  EXPECT_EQ(CountPrefix(runs[0].err, "warning: no audio device"), 0) << runs[0].err;
}

// Top-menu entry 3 while the menu is open, then a swipe or a tap on the emitter picture.
TEST(DesktopDragIsNoClick, ASwipeAcrossTheEmitterPictureSelectsNothing) {
  const struct {
    const char* name;
    const char* gesture;
    bool selects;
  } cases[] = {
      {"a tap selects the model shown", "at 3 tap 270 450\n", true},
      {"a swipe across it does not", "at 3 drag 60 450 480 450 0.3\n", false},
      {"nor a slow short slide", "at 3 drag 200 450 260 450 1.0\n", false},
  };
  for (const auto& c : cases) {
    ScratchDir d("swipe");
    d.Write("in.txt", std::string("at 0.3 touches 5 0.2\nat 1.5 tap 310 96\n") + c.gesture);
    const auto run = RunProcess({VELTRANO_BIN, "--headless", "--frames", "330", "--data-dir",
                                 d / "data", "--input", d / "in.txt", "--set", kNoServer});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto store = platform::OpenSqliteSettingsStore(d / "data/settings.db");
    ASSERT_TRUE(store->HasKey("SelectedCoilID")) << c.name;
    // Start-up stores the prior value (0) and shows model 6 first.
    EXPECT_EQ(store->GetInt("SelectedCoilID"), c.selects ? 6 : 0) << c.name;
  }
}

// Every screen of the tour at each size and text size: no label's text was cut at its
// rect's edge, and every shot has the screen's size.
TEST(ScreenTourEndToEnd, EveryLabelFitsItsRectAtEverySizeAndTextSize) {
  ScratchDir d("tour");
  const std::string tour = std::string(VELTRANO_SOURCE_DIR) + "/scripts/screen-tour";
  struct Combo {
    std::string size, text;
  };
  std::vector<Combo> combos;
  for (const char* size : {"375x667", "480x800", "540x960", "1080x2400"})
    for (const char* text : {"28", "60", "122"}) combos.push_back({size, text});
  // A narrow phone, and a tall one at the text size its first run chose.
  combos.push_back({"360x800", "28"});
  combos.push_back({"1170x2532", "first"});
  std::vector<std::future<testing_support::ProcessResult>> runs;
  for (const Combo& c : combos)
    runs.push_back(std::async(std::launch::async, [&, c] {
      const std::string tag = c.size + "-" + c.text;
      return RunProcess(
          {"/bin/bash", tour, c.size, c.text, d / ("shots-" + tag), d / ("data-" + tag)});
    }));
  for (std::size_t i = 0; i < combos.size(); ++i) {
    const Combo& c = combos[i];
    const auto r = runs[i].get();
    const std::string tag = c.size + "-" + c.text;
    ASSERT_EQ(r.exit_code, 0) << tag << "\n" << r.err;
    EXPECT_EQ(r.out, "") << tag << ": text cut at the edge of its rect";
    const int w = std::stoi(c.size), h = std::stoi(c.size.substr(c.size.find('x') + 1));
    for (const char* shot : {"library", "sequences", "generator", "emitters", "videos",
                             "information", "emission", "stop-dialog", "sharing", "sequence-run"}) {
      const Image img = LoadPng(d / ("shots-" + tag) + "/" + shot + ".png");
      EXPECT_EQ(img.width, w) << tag << " " << shot;
      EXPECT_EQ(img.height, h) << tag << " " << shot;
    }
  }
}

// ---------------------------------------------------------------- window geometry

TEST(DesktopWindowGeometry, TheDefaultWindowFitsTheDisplayInThePhonesShape) {
  const struct {
    WindowRect usable;
    WindowRect want;
  } cases[] = {
      // A 1366 x 768 display with a 27-pixel panel: 90 % of 741 is 666.9.
      {{0, 27, 1366, 741}, {495, 64, 375, 666}},
      {{0, 0, 1366, 768}, {488, 38, 389, 691}},
      {{0, 0, 1920, 1080}, {686, 54, 547, 972}},
      // A portrait display limited by its width.
      {{0, 0, 600, 1600}, {30, 320, 540, 960}},
  };
  for (const auto& c : cases) {
    const WindowRect r = platform::PlaceWindow(c.usable, 540, 960);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
    EXPECT_GE(r.x, c.usable.x);
    EXPECT_GE(r.y, c.usable.y);
    EXPECT_LE(r.x + r.w, c.usable.x + c.usable.w);
    EXPECT_LE(r.y + r.h, c.usable.y + c.usable.h);
    EXPECT_NEAR(static_cast<double>(r.w) / r.h, 9.0 / 16.0, 0.003);
  }
}

TEST(DesktopWindowGeometry, AResizedWindowKeepsTheShapeCentred) {
  const struct {
    int ww, wh;
    WindowRect want;
  } cases[] = {
      {540, 960, {0, 0, 540, 960}},     // the shape itself
      {1280, 720, {437, 0, 405, 720}},  // landscape: bars left and right
      {540, 1200, {0, 120, 540, 960}},  // taller: bars above and below
      {389, 690, {0, 0, 388, 690}},     // a pixel off the shape: the nearest whole size
  };
  for (const auto& c : cases) {
    const WindowRect r = platform::FitShape(c.ww, c.wh, 540, 960);
    EXPECT_EQ(r.x, c.want.x) << c.ww << "x" << c.wh;
    EXPECT_EQ(r.y, c.want.y) << c.ww << "x" << c.wh;
    EXPECT_EQ(r.w, c.want.w) << c.ww << "x" << c.wh;
    EXPECT_EQ(r.h, c.want.h) << c.ww << "x" << c.wh;
  }
}

TEST(DesktopWindowGeometry, ARememberedPlaceOffEveryDisplayIsNotUsed) {
  const std::vector<WindowRect> displays{{0, 0, 1366, 768}, {1366, 0, 1920, 1080}};
  const struct {
    WindowRect r;
    bool usable;
  } cases[] = {
      {{100, 50, 375, 666}, true},    {{2000, 100, 375, 666}, true},  // on the second display
      {{3400, 100, 375, 666}, false},                                 // right of both
      {{100, -200, 375, 666}, false},  // its title bar above the screen
      {{-250, 50, 375, 666}, true},    // partly off the left edge, still reachable
      {{-360, 50, 375, 666}, false},   // only a sliver left
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::OnSomeDisplay(c.r, displays), c.usable) << c.r.x << "," << c.r.y;

  WindowRect back;
  ASSERT_TRUE(platform::ParseGeometry(platform::FormatGeometry({-5, 30, 400, 711}), &back));
  EXPECT_EQ(back.x, -5);
  EXPECT_EQ(back.h, 711);
  for (const char* bad : {"", "1 2 3", "1 2 300 400 5", "a b c d", "0 0 2 2"})
    EXPECT_FALSE(platform::ParseGeometry(bad, &back)) << bad;
}

}  // namespace
