// The real application, headless, through one whole emission: started from the library,
// heard in the output, the slider at the status page, battery saving after 180 s
// without a touch, the stop button, "YES", the fade-out and the elapsed-time report.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "audio_analysis.h"
#include "content_server_process.h"
#include "png_pixels.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Channel;
using testing_support::ContentServerProcess;
using testing_support::MeasureFrequency;
using testing_support::RawGet;
using testing_support::RelativeDb;
using testing_support::RunProcess;
using testing_support::ScratchDir;

constexpr int kW = 540, kH = 960, kRate = 48000;
constexpr float kMit = 0.08f * kH;

// App seconds of the script below.
constexpr double kStartTap = 3, kLeaveTap = 188, kStopTap = 190, kYesTap = 194, kEnd = 199;

const char kScript[] =
    "at 1 touches 5 0.2\n"   // through the first-run screens
    "at 3 tap 270 921\n"     // start
    "at 188 tap 270 921\n"   // stop: leaves battery saving
    "at 190 tap 270 921\n"   // stop: the dialog
    "at 194 tap 135 900\n";  // YES

using Image = testing_support::PngPixels;
Image LoadPng(const std::string& path) {
  return testing_support::LoadPngPixels(path, 4);
}

fs::path Pictures() {
  return fs::path(VELTRANO_BIN).parent_path() / "content" / "pictures";
}

struct Box {
  float x, y, w, h;
};

// How far the shot differs from `picture` stretched over `box`, mean per channel (0 to
// 255), over the picture's fully opaque inside only, where nothing shows through.
double PictureError(const Image& shot, const Image& picture, const Box& box) {
  if (shot.width == 0 || picture.width == 0) return 255;
  double sum = 0;
  long n = 0;
  for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.h); ++y) {
    for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.w); ++x) {
      if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) continue;
      const int px = static_cast<int>((x + 0.5f - box.x) / box.w * picture.width);
      const int py = static_cast<int>((y + 0.5f - box.y) / box.h * picture.height);
      bool inside = true;
      for (int dy = -2; dy <= 2 && inside; ++dy)
        for (int dx = -2; dx <= 2 && inside; ++dx) {
          const int qx = px + dx, qy = py + dy;
          inside = qx >= 0 && qy >= 0 && qx < picture.width && qy < picture.height &&
                   picture.At(qx, qy)[3] == 255;
        }
      if (!inside) continue;
      for (int c = 0; c < 3; ++c) sum += std::abs(shot.At(x, y)[c] - picture.At(px, py)[c]);
      n += 3;
    }
  }
  return n < 300 ? 255 : sum / static_cast<double>(n);
}

// The best match among the battery pictures (the level depends on the machine).
double BatteryPanelError(const Image& shot) {
  const float lift = (0.3f * kH - 0.31f * kH) * 0.2f;  // the dialog at rest
  const Box panel{0.12f * kW, 0.62f * kH - lift, 0.33f * kW, 0.33f * kW};
  double best = 255;
  for (int k = 0; k <= 20; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.png", k);
    best = std::min(best,
                    PictureError(shot, LoadPng((Pictures() / "battery" / name).string()), panel));
  }
  return best;
}

const Box kCentreCell{270 - 0.5f * kMit, kH - kMit, kMit, kMit};

double CentreCellError(const Image& shot, const char* menu_picture) {
  return PictureError(shot, LoadPng((Pictures() / "menu" / menu_picture).string()), kCentreCell);
}

// Rows of bright text in the top square, counted as separate bands.
int TextBands(const Image& shot) {
  int bands = 0;
  bool in_band = false;
  for (int y = 0; y < kW; ++y) {
    int bright = 0;
    for (int x = 0; x < kW; ++x) {
      const std::uint8_t* p = shot.At(x, y);
      bright += p[0] > 180 && p[1] > 180 && p[2] > 180;
    }
    const bool text = bright >= 3;
    if (text && !in_band) ++bands;
    in_band = text;
  }
  return bands;
}

// The share of the top square in the colour of its corner: nearly all of it on the
// plain battery-saving panel, little of it under the field display.
double PlainFraction(const Image& shot) {
  const std::uint8_t* corner = shot.At(2, 2);
  long plain = 0;
  for (int y = 0; y < kW; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::uint8_t* p = shot.At(x, y);
      bool same = true;
      for (int c = 0; c < 3; ++c) same = same && std::abs(p[c] - corner[c]) <= 8;
      plain += same;
    }
  return static_cast<double>(plain) / (kW * kW);
}

// Frames [t0, t1) of the left channel.
std::vector<float> Window(const std::vector<float>& stereo, double t0, double t1) {
  return Channel(stereo, 0, static_cast<std::size_t>(t0 * kRate),
                 static_cast<std::size_t>(t1 * kRate));
}

std::string ShotPath(const ScratchDir& d, double t) {
  return d / ("at-" + std::to_string(static_cast<int>(t * 10)) + ".png");
}

struct AppRun {
  testing_support::ProcessResult process;
  std::string usage_log;     // the lines the content server stored for this device
  std::vector<float> audio;  // the output, interleaved stereo at kRate
  int rate = 0;
};

// The application on 540 x 960 from a fresh data folder, reporting to a real content
// server, with the script, the output captured and screenshots at the given times.
AppRun RunApp(const ScratchDir& d, const std::string& script, double end,
              const std::vector<std::string>& extra, const std::vector<double>& shots) {
  AppRun r;
  fs::create_directories(d.path / "root");
  ContentServerProcess server(d / "root", d / "logs.db");
  EXPECT_TRUE(server.Ok()) << "the content server did not start";
  if (!server.Ok()) return r;
  d.Write("input.txt", script);
  std::vector<std::string> args = {VELTRANO_BIN,  "--headless",
                                   "--size",      "540x960",
                                   "--data-dir",  d / "data",
                                   "--set",       "ContentServerBase=" + server.Base(),
                                   "--input",     d / "input.txt",
                                   "--audio-out", d / "out.wav",
                                   "--frames",    std::to_string(static_cast<int>(end * 60)),
                                   "--log-level", "debug"};
  args.insert(args.end(), extra.begin(), extra.end());
  for (double t : shots) {
    args.push_back("--screenshot-at");
    args.push_back(std::to_string(t) + ":" + ShotPath(d, t));
  }
  r.process = RunProcess(args);
  std::string id;
  std::ifstream(d / "data/device-id") >> id;
  const auto log = RawGet(server.Port(), "/android/veltrano/" + id);
  if (log.status == 200) r.usage_log = log.body;
  r.audio = testing_support::FloatWavSamples(d / "out.wav", &r.rate);
  return r;
}

// The frequency of the started entry, from its usage line ("<entry> - <Hz> Hz").
double StartedFrequency(const std::string& usage_log) {
  std::smatch m;
  if (!std::regex_search(usage_log, m, std::regex(R"((^|\n)\d+ - (\d+) Hz(\n|$))"))) return 0;
  return std::stod(m[2]);
}

TEST(EmissionExperienceEndToEnd, StartHearSaveStopAndReport) {
  // The delivered configuration: the tone through tone files.
  ScratchDir d("emission-e2e");
  const double kSuggestionShot = 9, kStatusShot = 70, kSavingShot = 186, kNormalShot = 189.5,
               kHomeShot = 198;
  const AppRun run = RunApp(d, kScript, kEnd, {},
                            {kSuggestionShot, kStatusShot, kSavingShot, kNormalShot, kHomeShot});
  ASSERT_EQ(run.process.exit_code, 0) << run.process.err;

  // What the usage log received: the start with the entry's frequency, then the time.
  const double frequency = StartedFrequency(run.usage_log);
  ASSERT_GT(frequency, 0) << run.usage_log;
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(run.usage_log, m, std::regex(R"((^|\n)   (\d\d):(\d\d):(\d\d)(\n|$))")))
      << run.usage_log;
  const int elapsed = std::stoi(m[2]) * 3600 + std::stoi(m[3]) * 60 + std::stoi(m[4]);
  EXPECT_NEAR(elapsed, kYesTap - kStartTap, 2) << m[0];

  // The tone, then the fade after "YES".
  ASSERT_EQ(run.rate, kRate);
  ASSERT_GE(run.audio.size() / 2, static_cast<std::size_t>((kEnd - 1) * kRate));
  const std::vector<float> playing = Window(run.audio, 20, 22);
  EXPECT_NEAR(MeasureFrequency(playing, kRate), frequency, 0.5);
  EXPECT_GT(RelativeDb(Window(run.audio, kYesTap - 1, kYesTap), playing), -1);
  EXPECT_LT(RelativeDb(Window(run.audio, kYesTap + 3.9, kYesTap + 4.0), playing), -60);

  // The screens: no longer the library's start button (the rings pass over the stop
  // button, so it is not compared), the battery panel on the status page and not on
  // the tips, the plain saving panel with its stop button and text, the panels back
  // after the first stop press, the library after "YES".
  const Image suggestion = LoadPng(ShotPath(d, kSuggestionShot)),
              status = LoadPng(ShotPath(d, kStatusShot)),
              saving = LoadPng(ShotPath(d, kSavingShot)),
              normal = LoadPng(ShotPath(d, kNormalShot)), home = LoadPng(ShotPath(d, kHomeShot));
  ASSERT_EQ(status.width, kW);
  EXPECT_GT(CentreCellError(suggestion, "03.png"), 15);
  EXPECT_LT(BatteryPanelError(status), 8);
  EXPECT_GT(BatteryPanelError(suggestion), 25);

  EXPECT_NE(run.process.err.find("debug: battery saving on\n"), std::string::npos);
  EXPECT_LT(CentreCellError(saving, "09.png"), 8);  // the stop button while saving
  EXPECT_GT(PlainFraction(saving), 0.9);
  // "Emission Active", the mark, "Battery Saving Mode", the level, time, percentage.
  EXPECT_GE(TextBands(saving), 6);
  EXPECT_LT(PlainFraction(normal), 0.5);
  EXPECT_LT(BatteryPanelError(normal), 8);
  EXPECT_LT(CentreCellError(home, "03.png"), 8);
}

TEST(EmissionExperienceEndToEnd, LibraryToneIsHeardThroughTheGenerator) {
  ScratchDir d("emission-e2e-generator");
  const AppRun run =
      RunApp(d, "at 1 touches 5 0.2\nat 3 tap 270 921\n", 9, {"--set", "DirectWaveMode=false"}, {});
  ASSERT_EQ(run.process.exit_code, 0) << run.process.err;
  const double frequency = StartedFrequency(run.usage_log);
  ASSERT_GT(frequency, 0) << run.usage_log;
  const std::vector<float> playing = Window(run.audio, 6, 8);
  EXPECT_GT(testing_support::Peak(playing), 0.1f);
  EXPECT_NEAR(MeasureFrequency(playing, kRate), frequency, 0.5);
}

}  // namespace
