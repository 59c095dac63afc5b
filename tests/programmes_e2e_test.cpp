// The real application, headless, driven by input scripts: a sequence programme stepping
// through its frequencies, and the custom generator's two channels, measured in the
// captured output.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "fake_services.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Channel;
using testing_support::FitSine;
using testing_support::MeasureFrequency;
using testing_support::Peak;
using testing_support::RunProcess;
using testing_support::TempDir;

constexpr double kRate = 48000;

// The delivered content with Solfeggio 9 replaced by `programme`, pictures shared.
void WriteContent(const TempDir& d, const std::string& programme) {
  const fs::path build = fs::path(VELTRANO_BIN).parent_path() / "content";
  std::string json = testing_support::ReadBytes((build / "veltrano.json").string());
  const std::string key = "\"solefiggo9\":";
  const auto at = json.find(key);
  ASSERT_NE(at, std::string::npos);
  const auto end = json.find(']', at);
  json.replace(at, end + 1 - at, key + " " + programme);
  fs::create_directories(d / "content");
  std::ofstream(d / "content/veltrano.json") << json;
  fs::create_directory_symlink(build / "pictures", d / "content/pictures");
}

// A data folder past the first run, so the app starts on the frequency library.
void SeedSettings(const TempDir& d) {
  fs::create_directories(d / "data");
  platform::OpenSqliteSettingsStore(d / "data/settings.db")->SetInt("emitter_ok", 1);
}

// One channel between two app times.
std::vector<float> Window(const std::vector<float>& stereo, int channel, double from, double to) {
  return Channel(stereo, channel, static_cast<std::size_t>(from * kRate),
                 static_cast<std::size_t>(to * kRate));
}

// 270 x 480 keeps the run quick: mit = 38.4, top-menu entry k at x = 44k + 20, y = 48.
constexpr char kSize[] = "270x480";
const char* const kNoServer = "ContentServerBase=http://127.0.0.1:1/android/veltrano/";

// A run of [300, 500, 700] at one minute per step, with the tone path `mode` chooses.
void SequenceStepsEveryMinuteAndWrapsToTheFirstFrequency(const char* mode) {
  TempDir d;
  WriteContent(d, "[300, 500, 700]");
  SeedSettings(d);
  // The sequences entry, fourteen taps on minus (15 to 1 minute), then start.
  std::ostringstream script;
  script << "at 1 tap 64 48\n";
  for (int k = 0; k < 14; ++k) script << "at " << 5 + 0.25 * k << " tap 57 460\n";
  script << "at 9.5 tap 135 460\n";
  std::ofstream(d / "input.txt") << script.str();
  const double t0 = 9.5;  // the run starts a frame or two later
  const double end = t0 + 200;

  auto r = RunProcess({VELTRANO_BIN, "--headless", "--size", kSize, "--data-dir", d / "data",
                       "--content", d / "content", "--set", kNoServer, "--set", mode, "--input",
                       d / "input.txt", "--audio-out", d / "out.wav", "--fixed-dt", "0.05",
                       // 20 frames a second keep this three-minute run short; the steps
                       // still change within one frame.
                       "--frames", std::to_string(static_cast<int>(end * 20)), "--log-level",
                       "warning"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(platform::OpenSqliteSettingsStore(d / "data/settings.db")->GetInt("time_intervallID"),
            1);

  const std::vector<float> out = testing_support::FloatWavSamples(d / "out.wav");
  ASSERT_GE(out.size() / 2, static_cast<std::size_t>((end - 1) * kRate));
  struct Expect {
    double from, to;  // seconds after the start
    double hz;
  };
  const Expect expected[] = {
      {5, 10, 300},      {57, 59, 300},   {61.5, 63, 500}, {100, 105, 500},   {117, 119, 500},
      {121.5, 123, 700}, {160, 165, 700}, {177, 179, 700}, {181.5, 183, 300}, {190, 195, 300},
  };
  for (const Expect& e : expected) {
    for (int ch : {0, 1}) {
      const auto x = Window(out, ch, t0 + e.from, t0 + e.to);
      EXPECT_GT(Peak(x), 0.1f) << mode << " at " << e.from << " channel " << ch;
      EXPECT_NEAR(MeasureFrequency(x, kRate), e.hz, 0.5)
          << mode << " at " << e.from << " channel " << ch;
    }
  }
}

TEST(ProgrammesEndToEnd, SequenceThroughTheRealTimeGenerator) {
  SequenceStepsEveryMinuteAndWrapsToTheFirstFrequency("DirectWaveMode=false");
}

TEST(ProgrammesEndToEnd, SequenceThroughToneFiles) {
  SequenceStepsEveryMinuteAndWrapsToTheFirstFrequency("DirectWaveMode=true");
}

TEST(ProgrammesEndToEnd, DualLayerGeneratorPutsEachChannelOnItsSide) {
  for (const char* direct : {"DirectWaveMode=true", "DirectWaveMode=false"}) {
    TempDir d;
    WriteContent(d, "[174, 285, 396, 417, 528, 639, 741, 852, 963]");
    SeedSettings(d);
    // Emitters: from model 6 back to 5 (two layers) and select it; reopen the menu, the
    // generator: step 100 Hz, reset to 100 Hz, channel B one step up, start.
    std::ofstream(d / "input.txt") << "at 1 tap 152 48\n"
                                      "at 2 tap 212 460\n"
                                      "at 2.5 tap 135 460\n"
                                      "at 4 tap 10 10\n"
                                      "at 5 tap 108 48\n"
                                      "at 6 tap 112 163\n"
                                      "at 6.5 tap 196 163\n"
                                      "at 7 tap 206 249\n"
                                      "at 8 tap 135 460\n";
    auto r = RunProcess({VELTRANO_BIN,  "--headless", "--size",      kSize,           "--data-dir",
                         d / "data",    "--content",  d / "content", "--set",         kNoServer,
                         "--set",       direct,       "--input",     d / "input.txt", "--audio-out",
                         d / "out.wav", "--frames",   "900",         "--log-level",   "warning"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    {
      auto store = platform::OpenSqliteSettingsStore(d / "data/settings.db");
      EXPECT_EQ(store->GetInt("SelectedCoilID"), 5) << direct;
      EXPECT_EQ(store->GetFloat("LeftCFreqfrency"), 100) << direct;
      EXPECT_EQ(store->GetFloat("RightCFreqfrency"), 200) << direct;
    }

    const std::vector<float> out = testing_support::FloatWavSamples(d / "out.wav");
    const struct {
      int channel;
      double hz;
    } sides[] = {{0, 100}, {1, 200}};
    for (const auto& side : sides) {
      const auto x = Window(out, side.channel, 11, 14);
      EXPECT_GT(Peak(x), 0.1f) << direct << " channel " << side.channel;
      EXPECT_NEAR(MeasureFrequency(x, kRate), side.hz, 0.5) << direct << " " << side.channel;
      // One clean sine: nothing of the other channel's tone.
      EXPECT_LT(FitSine(x, side.hz, kRate).residual_db, -30) << direct << " " << side.channel;
    }
  }
}

}  // namespace
