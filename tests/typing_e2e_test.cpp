// The real application, headless, driven by input scripts that type: a frequency typed
// into the custom generator (heard, stored and reported), the + and - keys, and Escape
// in the sharing form, which ends the editing instead of quitting.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "content_server_process.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

using testing_support::Channel;
using testing_support::ContentServerProcess;
using testing_support::FloatWavSamples;
using testing_support::MeasureFrequency;
using testing_support::Peak;
using testing_support::RawGet;
using testing_support::RunProcess;
using testing_support::ScratchDir;

constexpr double kRate = 48000;

// 270 x 480: mit = 38.4; top-menu entry k at x = 44k + 20, y = 48; the generator's rows at
// y = 192 (channel A) and 230.4 (channel B), 38.4 high, readouts around x = 135.
constexpr char kSize[] = "270x480";

void SeedSettings(const ScratchDir& d) {
  std::filesystem::create_directories(d.path / "data");
  platform::OpenSqliteSettingsStore(d / "data/settings.db")->SetInt("emitter_ok", 1);
}

std::vector<float> Window(const std::vector<float>& stereo, int channel, double from, double to) {
  return Channel(stereo, channel, static_cast<std::size_t>(from * kRate),
                 static_cast<std::size_t>(to * kRate));
}

TEST(TypingEndToEnd, TypedFrequencyIsShownStoredReportedAndHeard) {
  ScratchDir d("typing");
  std::filesystem::create_directories(d.path / "root");
  ContentServerProcess server(d / "root", d / "logs.db");
  ASSERT_TRUE(server.Ok()) << "the content server did not start";
  SeedSettings(d);
  // A two-layer emitter (model 5), the generator, step 100 Hz (the third size). Channel B: "23000"
  // and Return; channel A: "777" and Escape, then "432." (the point is not taken) and Return;
  // start. Back, + once, start again.
  std::ofstream(d / "input.txt") << "at 1 tap 152 48\n"
                                    "at 2 tap 212 460\n"
                                    "at 2.5 tap 135 460\n"
                                    "at 4 tap 10 10\n"
                                    "at 5 tap 108 48\n"
                                    "at 6 tap 112 163\n"
                                    "at 6.5 tap 135 249\n"
                                    "at 7 type 23000\n"
                                    "at 7.5 key return\n"
                                    "at 8 tap 135 211\n"
                                    "at 8.5 type 777\n"
                                    "at 9 key escape\n"
                                    "at 9.5 tap 135 211\n"
                                    "at 10 type 432.\n"
                                    "at 10.5 key return\n"
                                    "at 12 tap 135 460\n"
                                    "at 16 key escape\n"
                                    "at 17 key plus\n"
                                    "at 17.5 tap 135 460\n";
  auto r = RunProcess({VELTRANO_BIN, "--headless", "--size", kSize, "--data-dir", d / "data",
                       "--set", "ContentServerBase=" + server.Base(), "--input", d / "input.txt",
                       "--audio-out", d / "out.wav", "--screenshot-at", "10.2:" + d / "typing.png",
                       "--frames", "1380", "--log-level", "warning"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  {
    auto store = platform::OpenSqliteSettingsStore(d / "data/settings.db");
    EXPECT_EQ(store->GetFloat("LeftCFreqfrency"), 532);  // 432, then one step of 100
    EXPECT_EQ(store->GetFloat("RightCFreqfrency"), 23000);
  }

  const std::vector<float> out = FloatWavSamples(d / "out.wav");
  for (const auto& [from, hz] : {std::pair{13.5, 432.0}, std::pair{19.5, 532.0}}) {
    const auto left = Window(out, 0, from, from + 2);
    EXPECT_GT(Peak(left), 0.1f) << from;
    EXPECT_NEAR(MeasureFrequency(left, kRate), hz, 0.5) << from;
  }

  std::string id;
  std::ifstream(d / "data/device-id") >> id;
  const auto log = RawGet(server.Port(), "/android/veltrano/" + id);
  ASSERT_EQ(log.status, 200) << r.err;
  const auto first = log.body.find("Loaded User Freqfrency L[432.0Hz] R[23000.0Hz]");
  EXPECT_NE(first, std::string::npos) << log.body;
  EXPECT_NE(log.body.find("Loaded User Freqfrency L[532.0Hz] R[23000.0Hz]", first),
            std::string::npos)
      << log.body;
  EXPECT_EQ(log.body.find("App Closed"), std::string::npos) << "Escape in the field quit";
}

TEST(TypingEndToEnd, EscapeInTheSharingFormKeepsTheApplicationAndTheText) {
  ScratchDir d("typing");
  SeedSettings(d);
  // The information entry, the sharing button, the entry again to hide the menu, the
  // nickname field: type, Escape, type again, then send, which stores the nickname.
  std::ofstream(d / "input.txt") << "at 1 tap 240 48\n"
                                    "at 2 tap 135 461\n"
                                    "at 2.5 tap 240 48\n"
                                    "at 3.5 tap 182 52\n"
                                    "at 4 type Ann Lee\n"
                                    "at 4.5 key escape\n"
                                    "at 5 type !\n"
                                    "at 5.5 tap 135 461\n";
  auto r = RunProcess({VELTRANO_BIN, "--headless", "--size", kSize, "--data-dir", d / "data",
                       "--set", "ContentServerBase=http://127.0.0.1:1/android/veltrano/", "--input",
                       d / "input.txt", "--frames", "420", "--log-level", "warning"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Typing after the Escape went nowhere: the field had lost the focus.
  EXPECT_EQ(platform::OpenSqliteSettingsStore(d / "data/settings.db")->GetString("NickName"),
            "Ann Lee");
}

}  // namespace
