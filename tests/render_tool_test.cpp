// veltrano-tool render and play: the emission made offline by the application's own
// engines and mixer, compared with what the headless application plays, programme
// steps, files read back by sox, bad input, and play's fade-out on a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "audio_analysis.h"
#include "content_server_process.h"
#include "platform/mixer/mixer.h"
#include "platform/sqlite/sqlite_settings_store.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Channel;
using testing_support::FloatWavSamples;
using testing_support::MeasureFrequency;
using testing_support::Peak;
using testing_support::RelativeDb;
using testing_support::RunProcess;
using testing_support::ScratchDir;

// Rates are taken from the mixer, so every sample position below follows its default. At 48000 Hz
// one frame is 48000 / 60 = 800 samples.
constexpr int kRate = platform::Mixer::kDefaultOutputRate;
constexpr int kFrame = kRate / 60;  // samples of one application frame

// The content folder that lies beside the application's binary.
fs::path BuiltContent() {
  return fs::path(VELTRANO_BIN).parent_path() / "content";
}

// Gives a position in samples per channel: the data is interleaved, so value k belongs to position
// k / 2, whichever side sounds first. The test is for an exact nonzero, so the faintest start of a
// fade-in counts. Total silence gives the full length, which callers must check before using it as
// an index.
std::size_t FirstSound(const std::vector<float>& stereo) {
  for (std::size_t k = 0; k < stereo.size(); ++k)
    if (stereo[k] != 0) return k / 2;
  return stereo.size() / 2;
}

// Only standard output comes back; the exit code is dropped. A caller that compares two results
// must first check that one is not empty, or two failed runs would look equal.
std::string Sox(const std::vector<std::string>& args) {
  std::vector<std::string> all{"/usr/bin/sox"};
  all.insert(all.end(), args.begin(), args.end());
  return RunProcess(all).out;
}

// The application starts on the library's last entry: its start button plays it.
TEST(RenderTool, TheFileIsWhatTheApplicationPlaysSampleForSample) {
  const nlohmann::json content = nlohmann::json::parse(
      testing_support::ReadBytes((BuiltContent() / "veltrano.json").string()));
  // Library entries are chosen by number counting from 1 (0 is refused, see the bad input below),
  // so the size of the list is also the number of its last entry.
  const std::string last = std::to_string(content["FreqfrencyDB"].size());
  for (const char* path : {"files", "generator"}) {
    ScratchDir d("render");
    fs::create_directories(d.path / "data");
    // Marks the first run as done, so that the tap below lands on the start button of the
    // frequency library.
    platform::OpenSqliteSettingsStore(d / "data/settings.db")->SetInt("emitter_ok", 1);
    std::ofstream(d / "input.txt") << "at 1 tap 135 460\n";
    const std::string direct =
        std::string("DirectWaveMode=") + (std::string(path) == "files" ? "true" : "false");
    // 420 frames are 7 seconds. The tap comes at 1 s, which leaves about 6 s of emission, more
    // than the 4 s compared below.
    auto app = RunProcess({VELTRANO_BIN, "--headless", "--size", "270x480", "--data-dir",
                           d / "data", "--set", direct, "--set",
                           "ContentServerBase=http://127.0.0.1:1/android/veltrano/", "--input",
                           d / "input.txt", "--audio-out", d / "app.wav", "--frames", "420",
                           "--log-level", "warning"});
    ASSERT_EQ(app.exit_code, 0) << app.err;
    auto tool = RunProcess({VELTRANO_TOOL_BIN, "render", "--library", last, "--path", path,
                            "--seconds", "5", "--format", "float", "--out", d / "tool.wav"});
    ASSERT_EQ(tool.exit_code, 0) << tool.err;
    EXPECT_EQ(tool.err, "") << "no progress line when standard error is no terminal";

    // Alignment: both begin the emission on a frame boundary, silent before it; the
    // first frame differs (the application's source still has the volume it had before
    // the start), everything after it is the same.
    const std::vector<float> a = FloatWavSamples(d / "app.wav"),
                             t = FloatWavSamples(d / "tool.wav");
    const std::size_t a0 = FirstSound(a), t0 = FirstSound(t);
    // FirstSound gives the full length for a silent file, so this fails when the tap started
    // nothing.
    ASSERT_LT(a0, a.size() / 2) << path;
    ASSERT_LT(t0, static_cast<std::size_t>(kFrame) * 3) << path << ": the tool starts at once";
    // The subtraction is unsigned and counts on the application sounding later than the tool: its
    // tap comes at 1 s, while the tool has just been held to less than three frames.
    EXPECT_EQ((a0 - t0) % kFrame, 0u) << path;
    // Skips the one frame that may differ and ends the comparison exactly 4 s into the tool's
    // file, a second before the fade-out that follows the 5 s asked for.
    const std::size_t from = t0 + kFrame, count = 4 * static_cast<std::size_t>(kRate) - from;
    // Keeps the loop below inside the application's samples, whose indexes are shifted by a0 - t0.
    ASSERT_GE(a.size() / 2, a0 - t0 + from + count) << path;
    std::size_t differing = 0;
    // Walks interleaved values, so positions and the shift are doubled and both channels are
    // compared. Differences are counted so that a mismatch gives one failure, not thousands.
    for (std::size_t k = 2 * from; k < 2 * (from + count); ++k)
      if (t[k] != a[k + 2 * (a0 - t0)]) ++differing;
    EXPECT_EQ(differing, 0u) << path;
    EXPECT_GT(Peak(Channel(t, 0, from, from + count)), 0.5f) << path;

    // The end: the stop's fade-out, then the file ends below -90 dBFS.
    const std::size_t frames = t.size() / 2;
    EXPECT_GT(frames, 5u * kRate + kRate) << path << ": a fade of some seconds";
    EXPECT_LT(frames, 5u * kRate + 15u * kRate) << path;
    // 3.2e-5 is about -90 dBFS. The last frame must be below it, while the frame a third of a
    // second before the end must still be above it: the file neither breaks off during the fade
    // nor trails on in silence.
    EXPECT_LT(Peak(Channel(t, 0, frames - kFrame, frames)), 3.2e-5f) << path;
    EXPECT_GT(Peak(Channel(t, 0, frames - 20 * kFrame, frames - 19 * kFrame)), 3.2e-5f) << path;
  }
}

// The delivered content with the first programme replaced by three frequencies.
void WriteContent(const ScratchDir& d) {
  std::string json = testing_support::ReadBytes((BuiltContent() / "veltrano.json").string());
  // The JSON is edited as text: everything from the key to the first closing bracket after it is
  // replaced, so the list must hold no nested list.
  const std::string key = "\"solefiggo9\":";
  const auto at = json.find(key);
  // A fatal assertion leaves only this helper, not the test that called it.
  ASSERT_NE(at, std::string::npos);
  json.replace(at, json.find(']', at) + 1 - at, key + " [300, 500, 700]");
  fs::create_directories(d.path / "content");
  std::ofstream(d / "content/veltrano.json") << json;
  fs::create_directory_symlink(BuiltContent() / "pictures", d.path / "content/pictures");
}

// The frame (block of kFrame samples) in which the left channel first plays `hz`.
long FirstFrameAt(const std::vector<float>& stereo, double hz, long from_frame) {
  // The division drops an incomplete last frame. A result of -1 means that the frequency was not
  // found.
  const long frames = static_cast<long>(stereo.size() / 2) / kFrame;
  for (long f = from_frame; f < frames; ++f) {
    const auto x = Channel(stereo, 0, static_cast<std::size_t>(f) * kFrame,
                           static_cast<std::size_t>(f + 1) * kFrame);
    // The peak check passes over near silence, where a measured frequency means nothing. The 3 Hz
    // tolerance is wide enough for a measurement on a single frame, yet far below the 200 Hz
    // between the programme's steps.
    if (Peak(x) > 0.1f && std::abs(MeasureFrequency(x, kRate) - hz) < 3) return f;
  }
  return -1;
}

TEST(RenderTool, ProgrammeStepsEveryIntervalWithinAFrame) {
  for (const char* path : {"generator", "files"}) {
    ScratchDir d("render");
    WriteContent(d);
    auto r = RunProcess({VELTRANO_TOOL_BIN, "render", "--programme", "Solfeggio 9", "--interval",
                         "1", "--path", path, "--content", d / "content", "--format", "float",
                         "--out", d / "run.wav"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<float> out = FloatWavSamples(d / "run.wav");
    // The default length is one pass: three minutes, then the fade.
    EXPECT_GT(out.size() / 2, 180u * kRate) << path;
    EXPECT_LT(out.size() / 2, 195u * kRate) << path;
    // The start fades in, so it counts from the first sound; the steps play at once.
    const long start = static_cast<long>(FirstSound(out)) / kFrame;
    // The search begins 55 s (3300 frames) after the start, 300 frames before the step is due. A
    // step that came too early would be found at once and give a distance near 3300 instead of
    // 3600.
    const long second = FirstFrameAt(out, 500, start + 60 * 55);
    const long third = FirstFrameAt(out, 700, second + 60 * 55);
    ASSERT_GE(start, 0) << path;
    ASSERT_GT(second, 0) << path;
    ASSERT_GT(third, 0) << path;
    // One minute is 60 x 60 = 3600 frames. One frame of slack covers a change that falls inside a
    // frame, whose mixed content may miss the tolerance.
    EXPECT_NEAR(second - start, 3600, 1) << path;
    EXPECT_NEAR(third - second, 3600, 1) << path;
    for (int ch : {0, 1}) {
      // 150 to 152 s lies well inside the third step, which runs from 120 to 180 s.
      const auto x = Channel(out, ch, 150u * kRate, 152u * kRate);
      EXPECT_NEAR(MeasureFrequency(x, kRate), 700, 0.5) << path << " channel " << ch;
    }
  }
}

TEST(RenderTool, FlacAndOggAreReadBackWithTheirLengthAndRate) {
  ScratchDir d("render");
  for (const char* name : {"ref.wav", "out.flac", "out.ogg"}) {
    std::vector<std::string> args{VELTRANO_TOOL_BIN, "render", "--custom", "440",   "660",
                                  "--seconds",       "2",      "--rate",   "48000", "--out",
                                  d / name};
    if (std::string(name) == "ref.wav") args.insert(args.end(), {"--format", "float"});
    auto r = RunProcess(args);
    ASSERT_EQ(r.exit_code, 0) << name << ": " << r.err;
  }
  const std::string frames = Sox({"--i", "-s", d / "ref.wav"});
  // Without this, an empty answer for all three files would pass as equal lengths.
  ASSERT_FALSE(frames.empty());
  for (const char* name : {"out.flac", "out.ogg"}) {
    EXPECT_EQ(Sox({"--i", "-r", d / name}), "48000\n") << name;
    EXPECT_EQ(Sox({"--i", "-c", d / name}), "2\n") << name;
    EXPECT_EQ(Sox({"--i", "-s", d / name}), frames) << name;
  }
  // The FLAC holds the float file to 24 bits; each side keeps its own tone.
  ASSERT_EQ(RunProcess({"/usr/bin/sox", d / "out.flac", "-e", "floating-point", "-b", "32",
                        d / "flac.wav"})
                .exit_code,
            0);
  const std::vector<float> ref = FloatWavSamples(d / "ref.wav"),
                           flac = FloatWavSamples(d / "flac.wav");
  ASSERT_EQ(ref.size(), flac.size());
  float worst = 0;
  for (std::size_t k = 0; k < ref.size(); ++k) worst = std::max(worst, std::abs(ref[k] - flac[k]));
  // One step of a 24-bit sample is 2^-23, about 1.2e-7 of full scale, so this allows roughly two
  // steps.
  EXPECT_LT(worst, 2.5e-7f);
  // The half second from 1.0 to 1.5 s lies before the end of the 2 s asked for. Different tones on
  // the two sides would show channels that were swapped or mixed.
  EXPECT_NEAR(MeasureFrequency(Channel(flac, 0, 48000, 72000), 48000), 440, 0.5);
  EXPECT_NEAR(MeasureFrequency(Channel(flac, 1, 48000, 72000), 48000), 660, 0.5);
}

// The output level is a gain on the whole output: the RMS of each render is the 0 dB
// render's less the level, over the same span, fades included.
TEST(RenderTool, TheLevelLowersTheOutputRmsByItsDecibels) {
  ScratchDir d("render");
  // Renders at one level and returns the left channel from 0.5 to 4 s. The lambda returns a value,
  // so it can use only a non-fatal EXPECT. The minus sign is dropped from the file name: -12 gives
  // level12.wav.
  auto render = [&](int db) {
    const std::string out = d / ("level" + std::to_string(-db) + ".wav");
    auto r = RunProcess({VELTRANO_TOOL_BIN, "render", "--library", "1", "--seconds", "2",
                         "--format", "float", "--level", std::to_string(db), "--out", out});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return Channel(FloatWavSamples(out), 0, 24000, 4 * 48000);
  };
  const std::vector<float> full = render(0);
  // A loud reference gives the ratios below something to be measured against; a silent one would
  // make them meaningless.
  ASSERT_GT(Peak(full), 0.5f);
  std::printf("level   RMS against 0 dB\n");
  for (int db : {-1, -3, -6, -12, -20, -40}) {
    const double measured = RelativeDb(render(db), full);
    std::printf("%4d dB  %+.3f dB\n", db, measured);
    EXPECT_NEAR(measured, db, 0.05) << db;
  }
}

TEST(RenderTool, BadInputGivesOneMessageExitTwoAndNoFile) {
  ScratchDir d("render");
  const std::string out = d / "out.wav";
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--library", "No Such Title", "--out", out}, "no library entry"},
      {{"--library", "0", "--out", out}, "no library entry"},
      {{"--programme", "Lullaby", "--out", out}, "no programme"},
      {{"--programme", "1", "--interval", "0", "--out", out}, "--interval"},
      {{"--programme", "1", "--interval", "61", "--out", out}, "--interval"},
      {{"--custom", "2", "440", "--out", out}, "--custom"},
      {{"--custom", "440", "23001", "--out", out}, "--custom"},
      {{"--custom", "432.5", "528", "--out", out}, "--custom"},
      {{"--custom", "440", "440", "--level", "-41", "--out", out}, "--level"},
      {{"--custom", "440", "440", "--level", "3", "--out", out}, "--level"},
      {{"--custom", "440", "440", "--level", "-1.5", "--out", out}, "--level"},
      {{"--custom", "440", "nan", "--out", out}, "--custom"},
      {{"--custom", "440", "440", "--out", d / "missing/out.wav"}, "cannot write"},
      {{"--custom", "440", "440", "--out", d / "out.mp3"}, "extension"},
      {{"--custom", "440", "440", "--format", "mp3", "--out", out}, "--format"},
      {{"--custom", "440", "440", "--seconds", "-1", "--out", out}, "--seconds"},
      {{"--library", "1", "--custom", "440", "440", "--out", out}, "one of"},
      {{"--out", out}, "missing --library"},
      {{"--custom", "440", "440"}, "missing --out"},
  };
  // Code 2 cannot be confused with RunProcess's own 127 for a program that did not start, or 128
  // and more for one ended by a signal. The folder is shared by all cases, so a file left by one
  // also fails those after it.
  for (const auto& c : cases) {
    std::vector<std::string> args{VELTRANO_TOOL_BIN, "render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunProcess(args);
    const std::string line = c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0];
    EXPECT_EQ(r.exit_code, 2) << line;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << line << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << line << ": " << r.err;
    EXPECT_TRUE(fs::is_empty(d.path)) << line << ": a file was left";
  }
}

TEST(PlayTool, PlaysTheFrequencyAndFadesOutOnSigint) {
  ScratchDir d("play");
  {
    auto r = RunProcess({VELTRANO_TOOL_BIN, "play", "--custom", "528", "528", "--seconds", "1.5",
                         "--headless", "--audio-out", d / "short.wav"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<float> out = FloatWavSamples(d / "short.wav");
    // Measures from 0.5 to 1.5 s, past the start of the sound.
    for (int ch : {0, 1})
      EXPECT_NEAR(MeasureFrequency(Channel(out, ch, kRate / 2, kRate * 3 / 2), kRate), 528, 0.5);
  }

  // RunProcess returns only after the program has ended, so the child is forked here to have a
  // process id to signal while it plays.
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string out = d / "long.wav";
    execl(VELTRANO_TOOL_BIN, VELTRANO_TOOL_BIN, "play", "--custom", "400", "400", "--seconds", "60",
          "--headless", "--audio-out", out.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit keeps the child from running the exit handlers and
    // flushing the buffers it inherited from the test.
    _exit(127);
  }
  // Lets more than the 2 s of sound that are checked below be played before the signal.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const auto signalled = std::chrono::steady_clock::now();
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  // SIGINT's default action would end the process by signal and fail here, so a normal exit shows
  // that the tool handled it.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(took, 15) << "the fade-out takes seconds, not the minute asked for";
  const std::vector<float> out = FloatWavSamples(d / "long.wav");
  const std::size_t frames = out.size() / 2;
  ASSERT_GT(frames, 2u * kRate);
  EXPECT_LT(frames, 20u * kRate);
  EXPECT_NEAR(MeasureFrequency(Channel(out, 0, kRate, 2 * kRate), kRate), 400, 0.5);
  EXPECT_LT(Peak(Channel(out, 0, frames - kFrame, frames)), 3.2e-5f) << "faded out";
}

}  // namespace
