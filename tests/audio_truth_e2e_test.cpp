// The real application, headless, measured on what it sends to the emitter (--audio-out):
// no level of an earlier fade at an emission start, and a damaged settings store that
// still starts with usable values.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "content_server_process.h"
#include "fake_services.h"
#include "platform/format.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Channel;
using testing_support::MeasureFrequency;
using testing_support::Peak;
using testing_support::RunProcess;

// 270 x 480: top-menu entry k at (44k + 20, 48), the bottom bar's start button at (135, 460).
constexpr char kSize[] = "270x480";
const char* const kNoServer = "ContentServerBase=http://127.0.0.1:1/android/veltrano/";

struct AppRun {
  testing_support::ProcessResult process;
  std::vector<float> audio;
  int rate = 0;
};

// A run's folder, with the data folder the settings are seeded into.
struct RunDir : testing_support::TempDir {
  RunDir() { fs::create_directories(*this / "data"); }
};

AppRun RunApp(const RunDir& d, const std::string& script, double seconds, const char* mode,
              const std::string& server = kNoServer) {
  std::ofstream(d / "input.txt") << script;
  AppRun r;
  r.process = RunProcess({VELTRANO_BIN, "--headless", "--size", kSize, "--data-dir", d / "data",
                          "--set", server, "--set", mode, "--input", d / "input.txt", "--audio-out",
                          d / "out.wav", "--frames", std::to_string(static_cast<int>(seconds * 60)),
                          "--log-level", "warning"});
  r.audio = testing_support::FloatWavSamples(d / "out.wav", &r.rate);
  return r;
}

// The fade-in of the frame update closes 2·dt of the way each frame at 60 frames a second.
double FadeLevelAfterFrames(int frames) {
  double v = 0;
  for (int k = 0; k < frames; ++k) v += (1 - v) * (2.0 / 60);
  return v;
}

TEST(AudioTruthEndToEnd, NoStartPlaysAtTheLevelOfTheHomeScreensFade) {
  // Three seconds on the home screen fade the main output up to nearly full scale first.
  constexpr double kPress = 3;
  const struct {
    const char* name;
    const char* script;
  } starts[] = {
      {"library", "at 3 tap 135 460\n"},
      {"custom generator", "at 1 tap 108 48\nat 3 tap 135 460\n"},
      {"sequence", "at 1 tap 64 48\nat 3 tap 135 460\n"},
  };
  const double limit = FadeLevelAfterFrames(2);
  for (const auto& start : starts) {
    for (const char* mode : {"DirectWaveMode=false", "DirectWaveMode=true"}) {
      SCOPED_TRACE(std::string(start.name) + ", " + mode);
      RunDir d;
      platform::OpenSqliteSettingsStore(d / "data/settings.db")->SetInt("emitter_ok", 1);
      const AppRun r = RunApp(d, start.script, kPress + 3, mode);
      ASSERT_EQ(r.process.exit_code, 0) << r.process.err;
      ASSERT_GT(r.rate, 0);
      const auto at = [&](double t) { return static_cast<std::size_t>(t * r.rate); };
      for (int ch : {0, 1}) {
        const auto first = Channel(r.audio, ch, at(kPress), at(kPress + 0.025));
        EXPECT_LE(Peak(first), limit) << "channel " << ch;
        // And the emission is there once faded in.
        EXPECT_GT(Peak(Channel(r.audio, ch, at(kPress + 2), at(kPress + 2.5))), 0.5) << ch;
      }
    }
  }
}

// A settings file with one kind of damage under every numeric key, written the way the
// store keeps values (a kind column: 0 integer, 1 float, 2 text).
struct Damage {
  const char* name;
  const char* float_sql;  // under the two frequency keys
  const char* int_sql;    // under the interval and the text size
  float frequency;        // what the frequencies read as
  int interval, text_size;
  bool ints_damaged = true;  // the two integers are out of range: one warning each
};

void WriteDamagedStore(const std::string& path, const Damage& damage) {
  platform::OpenSqliteSettingsStore(path)->SetInt("emitter_ok", 1);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const std::string sql = std::string("INSERT OR REPLACE INTO settings(key, kind, value) VALUES ") +
                          "('LeftCFreqfrency', " + damage.float_sql + "), ('RightCFreqfrency', " +
                          damage.float_sql + "), ('time_intervallID', " + damage.int_sql +
                          "), ('TextSizeMultipiler', " + damage.int_sql + ");";
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// Every float the store holds, as SQLite reads it (NaN travels as a 4-byte blob).
std::vector<double> StoredFloats(const std::string& path) {
  std::vector<double> out;
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return out;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE kind = 1", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    if (sqlite3_column_type(stmt, 0) == SQLITE_BLOB) {
      out.push_back(std::numeric_limits<double>::quiet_NaN());
    } else {
      out.push_back(sqlite3_column_double(stmt, 0));
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(AudioTruthEndToEnd, ADamagedStoreStartsWithBoundedValuesAndOneWarningEach) {
  const Damage damages[] = {
      {"NaN", "1, x'0000c07f'", "1, x'0000c07f'", 125, 1, 8},
      {"+inf", "1, 9e999", "0, 9223372036854775807", 125, 60, 122},
      {"-inf", "1, -9e999", "0, -9223372036854775808", 125, 1, 8},
      {"zero", "1, 0.0", "0, 0", 3, 1, 8},
      {"-3", "1, -3.0", "0, -3", 3, 1, 8},
      {"1e12", "1, 1e12", "0, 1000000000000", 23000, 60, 122},
      {"beyond 32 bits", "1, 3.4028234663852886e38", "0, 4294967311", 23000, 60, 122},
      {"wrong kinds", "2, '528'", "2, '15'", 3, 1, 8},
      {"a fraction of an older version", "1, 125.99998", "0, 15", 125, 15, 15, false},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    RunDir d;
    WriteDamagedStore(d / "data/settings.db", damage);
    // The generator (which reads both frequencies), then its start button.
    const AppRun r = RunApp(d, "at 1 tap 108 48\nat 4.5 tap 135 460\n", 8, "DirectWaveMode=false");
    ASSERT_EQ(r.process.exit_code, 0) << r.process.err;
    const std::string& err = r.process.err;
    for (const char* key : {"LeftCFreqfrency", "RightCFreqfrency"})
      EXPECT_EQ(Count(err, "warning: settings: \"" + std::string(key) + "\""), 1) << key << err;
    for (const char* key : {"time_intervallID", "TextSizeMultipiler"})
      EXPECT_EQ(Count(err, "warning: settings: \"" + std::string(key) + "\""),
                damage.ints_damaged ? 1 : 0)
          << key << err;

    auto store = platform::OpenSqliteSettingsStore(d / "data/settings.db");
    EXPECT_EQ(store->GetFloat("LeftCFreqfrency"), damage.frequency);
    EXPECT_EQ(store->GetFloat("RightCFreqfrency"), damage.frequency);
    EXPECT_EQ(store->GetInt("time_intervallID"), damage.interval);
    EXPECT_EQ(store->GetInt("TextSizeMultipiler"), damage.text_size);
    const std::string expected_last = "L[ " + std::to_string(static_cast<int>(damage.frequency)) +
                                      "Hz ] R[" +
                                      std::to_string(static_cast<int>(damage.frequency)) + "Hz ]";
    EXPECT_EQ(store->GetString("LastUsedFreqfrency"), expected_last);
    store.reset();
    for (double v : StoredFloats(d / "data/settings.db")) EXPECT_TRUE(std::isfinite(v)) << v;

    // What the emitter gets is a tone at the bounded frequency, never NaN.
    ASSERT_GT(r.rate, 0);
    const auto left = Channel(r.audio, 0, static_cast<std::size_t>(6 * r.rate),
                              static_cast<std::size_t>(8 * r.rate));
    for (float v : left) ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(Peak(left), 0.5f);
    if (damage.frequency == 125) {
      EXPECT_NEAR(MeasureFrequency(left, r.rate), 125, 0.5);
    }
  }
}

// The custom generator with each delivered step size, by single taps and held repeat
// buttons on both channels: what the store keeps, what the report says and what the
// emitter gets are the same whole number of hertz, reached in whole steps.
TEST(AudioTruthEndToEnd, CustomGeneratorStepsAreTheEmittedFrequencies) {
  const float steps[] = {1, 10, 100, 1000};  // the delivered step sizes
  for (int k = 0; k < 4; ++k) {
    for (const char* mode : {"DirectWaveMode=false", "DirectWaveMode=true"}) {
      SCOPED_TRACE("step " + platform::FormatDefault(steps[k]) + ", " + mode);
      RunDir d;
      {
        auto store = platform::OpenSqliteSettingsStore(d / "data/settings.db");
        store->SetInt("emitter_ok", 1);
        store->SetInt("SelectedCoilID", 5);  // two layers: the channels apart
        store->SetFloat("LeftCFreqfrency", 125);
        store->SetFloat("RightCFreqfrency", 125);
      }
      fs::create_directories(d / "root");
      testing_support::ContentServerProcess server(d / "root", d / "logs.db");
      ASSERT_TRUE(server.Ok()) << "the content server did not start";
      // Channel A: held up for a while, then one step down. Channel B: three steps up,
      // then held down for a moment.
      const std::string script =
          "at 1 tap 108 48\n"
          "at 1.5 tap " +
          std::to_string(40 * k + 20) +
          " 163\n"
          "at 2 press 250 211 0.2\n"
          "at 2.5 tap 60 211\n"
          "at 2.7 tap 210 249\nat 2.9 tap 210 249\nat 3.1 tap 210 249\n"
          "at 3.3 press 20 249 0.1\n"
          "at 4 tap 135 460\n";
      const AppRun r = RunApp(d, script, 8, mode, "ContentServerBase=" + server.Base());
      ASSERT_EQ(r.process.exit_code, 0) << r.process.err;

      auto store = platform::OpenSqliteSettingsStore(d / "data/settings.db");
      const float left = store->GetFloat("LeftCFreqfrency");
      const float right = store->GetFloat("RightCFreqfrency");
      std::string device;
      std::ifstream(d / "data/device-id") >> device;
      store.reset();
      for (float f : {left, right}) {
        EXPECT_EQ(f, std::trunc(f)) << f;
        const float from_start = (f - 125) / steps[k];
        const bool clamped = f == 3 || f == 23000;
        EXPECT_TRUE(clamped || from_start == std::trunc(from_start)) << f;
      }
      EXPECT_GT(left, 125 + steps[k]) << "the held button stepped more than once";
      EXPECT_NE(right, 125);

      // The report, as the content server received it, and the last-used record.
      const std::string report = "Loaded User Freqfrency L[" + platform::FormatFixed(left, 1) +
                                 "Hz] R[" + platform::FormatFixed(right, 1) + "Hz]";
      const auto log = testing_support::RawGet(server.Port(), "/android/veltrano/" + device);
      EXPECT_NE(log.body.find(report), std::string::npos) << report << "\n" << log.body;
      EXPECT_EQ(platform::OpenSqliteSettingsStore(d / "data/settings.db")
                    ->GetString("LastUsedFreqfrency"),
                "L[ " + platform::FormatFixed(left, 0) + "Hz ] R[" +
                    platform::FormatFixed(right, 0) + "Hz ]");

      // What each channel carries, once faded in.
      ASSERT_GT(r.rate, 0);
      const float expected[] = {left, right};
      for (int ch : {0, 1}) {
        const auto x = Channel(r.audio, ch, static_cast<std::size_t>(6 * r.rate),
                               static_cast<std::size_t>(8 * r.rate));
        EXPECT_GT(Peak(x), 0.5f) << ch;
        EXPECT_NEAR(MeasureFrequency(x, r.rate), expected[ch], 0.01 + 1e-6 * expected[ch])
            << "channel " << ch;
      }
    }
  }
}

// The top of the generator's range on both tone paths at the 48000 Hz output: each tone
// at its frequency and at the level of a 1 kHz tone on the other channel.
TEST(AudioTruthEndToEnd, TheTopOfTheRangeIsEmittedAtItsFrequencyAndLevel) {
  for (const char* mode : {"DirectWaveMode=false", "DirectWaveMode=true"}) {
    for (float hz : {19900.0f, 21000.0f, 22050.0f, 22500.0f, 23000.0f}) {
      SCOPED_TRACE(std::string(mode) + ", " + platform::FormatDefault(hz) + " Hz");
      RunDir d;
      {
        auto store = platform::OpenSqliteSettingsStore(d / "data/settings.db");
        store->SetInt("emitter_ok", 1);
        store->SetInt("SelectedCoilID", 5);  // two layers
        store->SetFloat("LeftCFreqfrency", hz);
        store->SetFloat("RightCFreqfrency", 1000);
      }
      const AppRun r = RunApp(d, "at 1 tap 108 48\nat 3 tap 135 460\n", 7, mode);
      ASSERT_EQ(r.process.exit_code, 0) << r.process.err;
      ASSERT_EQ(r.rate, 48000);
      const auto at = [&](double t) { return static_cast<std::size_t>(t * r.rate); };
      const auto left = Channel(r.audio, 0, at(5), at(7));
      const auto right = Channel(r.audio, 1, at(5), at(7));
      const double measured = testing_support::MeasureFrequencyNear(left, r.rate, hz);
      EXPECT_NEAR(measured, hz, 0.5);
      const double level = testing_support::FitSine(left, measured, r.rate).amplitude;
      const double reference = testing_support::FitSine(right, 1000, r.rate).amplitude;
      EXPECT_GT(reference, 0.5);
      EXPECT_NEAR(20 * std::log10(level / reference), 0, 0.1);
    }
  }
}

}  // namespace
