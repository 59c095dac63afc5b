// The real application, run headless as a separate process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_services.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunProcess;
using testing_support::TempDir;

// Reports go nowhere, so a content server running on this machine is left alone.
const char* const kNoServer = "ContentServerBase=http://127.0.0.1:1/android/veltrano/";

// Width and height from a PNG's header.
bool PngSize(const std::string& file, int* w, int* h) {
  // A PNG opens with an 8-byte signature, then the IHDR chunk's length and name, so the width
  // starts at byte 16 and the height at 20, both big-endian: 0, 0, 2, 128 is 640. The bytes are
  // unsigned so that values above 127 do not turn negative. On false, *w and *h are left as they
  // were.
  std::ifstream in(file, std::ios::binary);
  unsigned char b[24];
  if (!in.read(reinterpret_cast<char*>(b), 24)) return false;
  if (b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return false;
  *w = (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
  *h = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
  return true;
}

// Both runs share one data folder. The first stores the text size found for 640x1136, and the
// second, with another screen size, must still report 37.
TEST(AppRun, HeadlessRunWritesThePictureAndASecondRunReadsTheStore) {
  TempDir d;
  auto first = RunProcess({VELTRANO_BIN, "--headless", "--log-level", "debug", "--frames", "60",
                           "--size", "640x1136", "--screenshot", d / "out.png", "--data-dir",
                           d / "data", "--set", kNoServer});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  int w = 0, h = 0;
  ASSERT_TRUE(PngSize(d / "out.png", &w, &h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 1136);
  EXPECT_NE(first.err.find("scene started: GUIMENUID=-2 TextSizeMultipiler=37"), std::string::npos)
      << first.err;

  {
    auto store = platform::OpenSqliteSettingsStore(d / "data/settings.db");
    EXPECT_EQ(store->GetInt("TextSizeMultipiler"), 37);
    EXPECT_EQ(store->GetInt("time_intervallID"), 15);
    // The store is closed at the end of this block, before the second process opens the same file.
    store->SetInt("emitter_ok", 1);
  }

  // A different screen would give another text size on a first run; this one is not.
  auto second =
      RunProcess({VELTRANO_BIN, "--headless", "--log-level", "debug", "--frames", "2",
                  "--screenshot", d / "b.png", "--data-dir", d / "data", "--set", kNoServer});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_NE(second.err.find("scene started: GUIMENUID=1 TextSizeMultipiler=37"), std::string::npos)
      << second.err;
  ASSERT_TRUE(PngSize(d / "b.png", &w, &h));
  // No --size was given this time, so this is the default size.
  EXPECT_EQ(w, 540);
  EXPECT_EQ(h, 960);
}

// A timed screenshot the run ended before is a missing output: one error line, a non-zero
// exit; the one within the run is still written.
TEST(AppRun, AScreenshotAfterTheLastFrameIsReportedAsNeverTaken) {
  TempDir d;
  // The run ends at 0.5 s, so 30 frames are 60 per second: 0.2 s falls near frame 12, while 5 s
  // would take 300 frames.
  const auto run =
      RunProcess({VELTRANO_BIN, "--headless", "--frames", "30", "--size", "270x480",
                  "--screenshot-at", "0.2:" + (d / "in.png"), "--screenshot-at",
                  "5:" + (d / "late.png"), "--data-dir", d / "data", "--set", kNoServer});
  EXPECT_NE(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("error: screenshot " + (d / "late.png") +
                         " at 5 s was never taken: the run ended at 0.5 s"),
            std::string::npos)
      << run.err;
  int w = 0, h = 0;
  EXPECT_TRUE(PngSize(d / "in.png", &w, &h));
  // The failed request must not leave an empty or partial file behind.
  EXPECT_FALSE(fs::exists(d / "late.png"));
}

TEST(AppRun, BadCommandLinesExitWithTwoAndOneMessage) {
  TempDir d;
  // The temporary stream is closed at the end of the statement, so the script is complete on disk
  // before any process reads it.
  std::ofstream(d / "bad.txt") << "at 1 wiggle 3 4\n";
  // args are the options under test, and message is a piece of text that must appear in the error
  // output.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--frames", "zero"}, "--frames wants a whole number"},
      {{"--headless", "--input", d / "bad.txt"}, "line 1:"},
      {{"--headless", "--input", d / "missing.txt"}, "cannot read the input script"},
      // An empty value is no value; a thing of the wrong kind is refused before the start.
      {{"--headless", "--screenshot", ""}, "option --screenshot needs a value, got an empty one"},
      {{"--headless", "--size", ""}, "option --size needs a value, got an empty one"},
      {{"--headless", "--audio-out", ""}, "option --audio-out needs a value, got an empty one"},
      {{"--headless", "--input", ""}, "option --input needs a value, got an empty one"},
      {{"--headless", "--content", ""}, "option --content needs a value, got an empty one"},
      {{"--headless", "--set", ""}, "option --set needs a value, got an empty one"},
      {{"--headless", "--input", d.path()}, "--input wants a script file; "},
      {{"--headless", "--content", d / "bad.txt"}, "--content wants a folder; "},
  };
  for (const Case& k : cases) {
    std::vector<std::string> args{VELTRANO_BIN};
    args.insert(args.end(), k.args.begin(), k.args.end());
    // Added to every case, so that even a command line wrongly accepted would write only into the
    // temporary folder.
    args.insert(args.end(), {"--data-dir", d / "data"});
    auto r = RunProcess(args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
  }
}

// A parser that recursed once per bracket could exhaust its stack at 100,000 levels and die by a
// signal; exit code 2 shows the content was refused in good order.
TEST(AppRun, ContentNestedTooDeepExitsWithTwoAndAShortMessage) {
  TempDir d;
  fs::create_directories(d / "content");
  std::ofstream(d / "content/veltrano.json")
      << "{\"version\": " << std::string(100000, '[') << std::string(100000, ']') << "}";
  auto r = RunProcess({VELTRANO_BIN, "--headless", "--frames", "2", "--data-dir", d / "data",
                       "--content", d / "content"});
  EXPECT_EQ(r.exit_code, 2) << r.err.substr(0, 2000);
  EXPECT_NE(r.err.find("is nested deeper than 64 levels"), std::string::npos)
      << r.err.substr(0, 2000);
  // The content is over 200,000 bytes, so this fails if the message quotes it back. The failure
  // texts above are cut to 2000 characters for the same reason.
  EXPECT_LT(r.err.size(), 2000u);
}

TEST(AppRun, AnEmptyValueStaysAllowedForAStringSetting) {
  TempDir d;
  // "MakerWebPage=" names a setting and gives it an empty value, unlike the wholly empty --set
  // argument, which is refused with exit code 2.
  auto r = RunProcess({VELTRANO_BIN, "--headless", "--frames", "2", "--data-dir", d / "data",
                       "--set", kNoServer, "--set", "MakerWebPage="});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(AppRun, WindowWithoutADisplaySaysSoAndExitsWithTwo) {
  TempDir d;
  // No X or Wayland display: the window cannot open.
  std::vector<std::string> args{
      "/usr/bin/env", "-u",       "DISPLAY", "-u",         "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11",
      VELTRANO_BIN,   "--frames", "1",       "--data-dir", d / "data"};
  // env removes both display variables for the child only. Naming the x11 driver keeps SDL from
  // falling back to one that needs no display, with which the window would open.
  auto r = RunProcess(args);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("use --headless"), std::string::npos) << r.err;
}

TEST(AppRun, HelpListsEveryOption) {
  // Help that was asked for is a success: it goes to standard output with exit code 0, whereas the
  // refusals above use the error output and 2.
  auto r = RunProcess({VELTRANO_BIN, "--help"});
  EXPECT_EQ(r.exit_code, 0);
  for (const char* opt :
       {"--data-dir", "--content", "--size", "--set", "--headless", "--fixed-dt", "--realtime",
        "--frames", "--screenshot", "--screenshot-at", "--input", "--log-level", "--audio-out"})
    EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
}

}  // namespace
