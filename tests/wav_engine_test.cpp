/*
 * Checks the tone engine in three stages: the bytes of the WAV files it writes, the command line
 * tool against those same bytes, and the sound that comes out of the real mixer. In the player
 * tests a frequency request writes one mono file or a left and a right file at once, and later
 * frames load them into looping sources. PlayerRig plays the host there: it runs loads, tasks, the
 * engine's update and the audio in a fixed order and keeps the whole output for measuring. Log
 * lines are compared word for word, odd spellings included, so a change to a message text in the
 * engine fails tests here.
 */
#include "tone/wav_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "audio_analysis.h"
#include "fake_services.h"
#include "platform/log.h"
#include "platform/mixer/mixer.h"
#include "platform/sndfile/sndfile_wav_decoder.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

using platform::AudioSource;
using platform::LogCapture;
using platform::LogLevel;
using testing_support::Channel;
using testing_support::FakeServices;
using testing_support::FitSine;
using testing_support::MeasureFrequency;
using testing_support::ReadBytes;
using tone::wavEngine;

const double kPi = std::acos(-1.0);
constexpr int kFramesPerTick = 735;  // 1/60 s at 44100 Hz
constexpr int kToneFrames = 352800;  // 8 s

// Copies the bytes from offset `from` into 16-bit samples in the host's byte order, so it reads
// WAV data correctly on a little-endian machine. `from` must not exceed the size, or the unsigned
// subtraction wraps; an odd last byte is dropped.
std::vector<std::int16_t> Samples(const std::string& bytes, std::size_t from = 0) {
  std::vector<std::int16_t> out((bytes.size() - from) / 2);
  std::memcpy(out.data(), bytes.data() + from, out.size() * 2);
  return out;
}

// Builds the string byte by byte so that zeros survive; a plain literal turned into a string would
// end at the first one. Values above 127, such as 0xC4, keep their low eight bits.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// ---------------------------------------------------------------------------
// Tone files.

TEST(WavEngineFile, TheDefault1000HzToneIsByteExact) {
  FakeServices f;
  wavEngine engine(*f.files);
  const std::string path = f.files->PersistentDataPath() + "/vtrM.wav";
  LogCapture log;
  ASSERT_TRUE(engine.WriteToneFile(path, 1000));
  // The first line comes from the delete that precedes each write, here with nothing to delete.
  // The second is 44100 samples * 8 s * 2 bytes = 705600.
  EXPECT_EQ(log.Texts(LogLevel::Debug),
            (std::vector<std::string>{"  no file exists" + path, "Buffer Length= 705600"}));
  EXPECT_TRUE(log.Texts(LogLevel::Error).empty());

  const std::string bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 705644u);
  // The size after RIFF counts everything behind it, 705644 - 8 = 705636 = 0x0AC464, and the one
  // after data counts the samples alone, 705600 = 0x0AC440. In between stand one channel, 44100
  // Hz, 88200 bytes per second, 2 bytes per frame and 16 bits.
  const std::string header = "RIFF" + Bytes({0x64, 0xC4, 0x0A, 0x00}) + "WAVEfmt " +
                             Bytes({16, 0, 0, 0, 1, 0, 1, 0}) +
                             Bytes({0x44, 0xAC, 0, 0, 0x88, 0x58, 0x01, 0, 2, 0, 16, 0}) + "data" +
                             Bytes({0x40, 0xC4, 0x0A, 0});
  EXPECT_EQ(bytes.substr(0, 44), header);

  const std::vector<std::int16_t> s = Samples(bytes, 44);
  EXPECT_EQ(s[0], 0);
  // The peak is 0.8 * 32767 = 26213.6, cut to 26213. Cutting goes toward zero, so the negative
  // peak has the same size.
  EXPECT_EQ(*std::max_element(s.begin(), s.end()), 26213);
  EXPECT_EQ(*std::min_element(s.begin(), s.end()), -26213);
  // Early on, the single-precision angle still follows the ideal sine closely (truncation
  // and the angle's rounding account for the rest).
  for (int k = 0; k < 2000; ++k)
    ASSERT_NEAR(s[k], 0.8 * 32767 * std::sin(2 * kPi * 1000 * k / 44100), 1.5) << "sample " << k;
}

// Every sample is the correctly rounded single-precision sine of the single-precision angle,
// truncated, at low and high tones, at both file rates and for long files (large angles).
TEST(WavEngineFile, SamplesAreTheSinglePrecisionSineOfTheAngle) {
  const struct {
    double rate, hz;
    int seconds;
  } cases[] = {{44100, 1, 8},     {44100, 440, 8},   {44100, 1000, 8},  {44100, 7777.5, 8},
               {44100, 19845, 8}, {48000, 23000, 8}, {48000, 19846, 8}, {44100, 3000, 60}};
  FakeServices f;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz) + " Hz at " + std::to_string(c.rate));
    wavEngine engine(*f.files);
    const double magnitude = engine.MagnitudeMultipiler;
    const std::vector<std::uint8_t> data = engine.CreateSinWave(c.rate, c.hz, c.seconds, magnitude);
    ASSERT_EQ(data.size(), 2 * static_cast<std::size_t>(c.rate * c.seconds));
    // The angle is summed in double and rounded to float just for the sine. Summing and
    // multiplying k by the step round differently, so this loop has to add as well to match bit
    // for bit.
    double a = 0;
    // The constant is twice the single-precision value of pi, slightly more than the true 2 pi.
    // Using the exact value would let the angle drift away from the engine's.
    const double step = c.hz * 6.2831854820251465 / c.rate;
    std::size_t differing = 0;
    for (std::size_t k = 0; k < data.size() / 2; ++k) {
      const double v = static_cast<float>(std::sin(static_cast<double>(static_cast<float>(a))));
      // The cast to int cuts toward zero instead of rounding. In the 60 s case the angle passes
      // 1048576, where neighbouring floats are 0.125 apart, so the samples there are far from an
      // ideal sine and are compared with the same float arithmetic.
      const auto want = static_cast<std::int16_t>(static_cast<int>(v * magnitude * 32767.0));
      // Joins low and high byte, then narrows: 0x00 and 0x80 give 32768, which becomes -32768.
      // Differences are counted, so a broken synthesis gives one failure per case instead of one
      // for every sample.
      differing += static_cast<std::int16_t>(data[2 * k] | (data[2 * k + 1] << 8)) != want;
      a += step;
    }
    EXPECT_EQ(differing, 0u);
  }
}

TEST(WavEngineFile, TypeChoosesSineSquareOrSilence) {
  struct Case {
    int type;
    double frequency, magnitude;
    // `allowed` rules out stray levels and `required` demands that each expected level occurs;
    // without the second, a square wave stuck at one level would pass. At 0 Hz the sine stays 0,
    // which the square wave treats as its low half, so -32767 alone is right.
    std::set<int> allowed, required;
  } cases[] = {
      {0, 0, 0.8, {0}, {0}},
      {1, 0, 0.8, {-32767}, {-32767}},
      {1, 1000, 0.8, {32767, -32767}, {32767, -32767}},
      {1, 440, 0.05, {32767, -32767}, {32767, -32767}},  // full scale whatever the magnitude
      {2, 1000, 0.8, {0}, {0}},
      {-1, 1000, 0.8, {0}, {0}},
  };
  FakeServices f;
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " at " + std::to_string(c.frequency));
    wavEngine engine(*f.files);
    engine.Type = c.type;
    LogCapture log;
    const std::vector<std::uint8_t> data = engine.CreateSinWave(44100, c.frequency, 1, c.magnitude);
    ASSERT_EQ(data.size(), 88200u);
    EXPECT_EQ(log.Texts(LogLevel::Debug), std::vector<std::string>{"Buffer Length= 88200"});
    std::set<int> seen;
    for (std::size_t k = 0; k < data.size(); k += 2)
      seen.insert(static_cast<std::int16_t>(data[k] | (data[k + 1] << 8)));
    for (int v : seen) EXPECT_TRUE(c.allowed.count(v)) << "unexpected sample " << v;
    for (int v : c.required) EXPECT_TRUE(seen.count(v)) << "missing sample " << v;
  }
}

TEST(WavEngineFile, PackageIntGivesTheLowBytesLittleEndian) {
  struct Case {
    int source, length;
    std::vector<std::uint8_t> bytes;
    bool error;
  } cases[] = {
      {705636, 4, {0x64, 0xC4, 0x0A, 0x00}, false}, {16, 2, {0x10, 0x00}, false},
      {88200, 4, {0x88, 0x58, 0x01, 0x00}, false},  {0x12345678, 2, {0x78, 0x56}, false},
      {-1, 4, {0xFF, 0xFF, 0xFF, 0xFF}, false},     {705636, 3, {0x64, 0xC4, 0x0A}, true},
  };
  // A length of 2 keeps the low half, 0x12345678 giving 78 56. The odd length 3 is reported as an
  // error and still returns three bytes, so callers cannot tell from an empty result that
  // something was wrong.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + ", " + std::to_string(c.length));
    LogCapture log;
    EXPECT_EQ(wavEngine::PackageInt(c.source, c.length), c.bytes);
    const std::vector<std::string> expected_errors =
        c.error ? std::vector<std::string>{"length must be either 2 or 4 length"}
                : std::vector<std::string>{};
    EXPECT_EQ(log.Texts(LogLevel::Error), expected_errors);
  }
}

// Keeps everything written, for headers without a file.
class MemoryWriteFile : public platform::WriteFile {
 public:
  bool Write(const void* data, std::size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
  // Refuses to move, so the header has to come out right from writes in plain order, without going
  // back to patch a size.
  bool Seek(std::int64_t) override { return false; }
  std::int64_t Length() const override { return static_cast<std::int64_t>(bytes.size()); }
  bool Close() override { return true; }
  const std::string& Error() const override { return error; }
  std::string bytes, error;
};

TEST(WavEngineFile, WriteHeaderDerivesRatesFromChannelsAndSampleRate) {
  MemoryWriteFile file;
  ASSERT_TRUE(wavEngine::WriteHeader(file, 100, 2, 22050));
  // For 100 data bytes, two channels and 22050 Hz the RIFF size is 100 + 36 = 136, a frame takes 2
  // * 2 = 4 bytes and a second 22050 * 4 = 88200. With one channel a mix-up of these fields would
  // be harder to notice.
  const std::string expected =
      "RIFF" + Bytes({136, 0, 0, 0}) + "WAVEfmt " + Bytes({16, 0, 0, 0, 1, 0, 2, 0}) +
      Bytes({0x22, 0x56, 0, 0, 0x88, 0x58, 0x01, 0, 4, 0, 16, 0}) + "data" + Bytes({100, 0, 0, 0});
  EXPECT_EQ(file.bytes, expected);
}

TEST(WavEngineFile, DeleteFileReportsWhetherThereWasOne) {
  FakeServices f;
  wavEngine engine(*f.files);
  const std::string path = f.files->PersistentDataPath() + "/x.wav";
  testing_support::WriteBytes(path, "x");
  LogCapture log;
  engine.DeleteFile(path);
  EXPECT_FALSE(std::filesystem::exists(path));
  // The second call finds nothing and says so in a different line; a missing file is no error.
  engine.DeleteFile(path);
  EXPECT_EQ(
      log.Texts(LogLevel::Debug),
      (std::vector<std::string>{path + " file exists, deleting...", "  no file exists" + path}));
}

// Up to 0.9 of the 44100 Hz files' Nyquist frequency the files stay as they were; above,
// the file holds the tone at 48000 Hz for the same eight seconds, on whole cycles.
TEST(WavEngineFile, TonesAboveThePassbandAreWrittenAt48000Hz) {
  FakeServices f;
  wavEngine engine(*f.files);
  const std::string path = f.files->PersistentDataPath() + "/vtrM.wav";
  const struct {
    int hz, rate;
    std::uint32_t size;
  } cases[] = {{1000, 44100, 705644},
               {19845, 44100, 705644},
               {19846, 48000, 768044},
               {21000, 48000, 768044},
               {23000, 48000, 768044}};
  // Each case writes over the file of the one before, and the exact size check would catch bytes
  // left from it. The limit is 0.9 * 22050 = 19845: that tone keeps 44100 Hz, and one hertz more
  // moves to 48000 Hz, where 48000 * 8 * 2 + 44 = 768044.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hz);
    EXPECT_EQ(engine.ToneFileRate(c.hz), c.rate);
    ASSERT_TRUE(engine.WriteToneFile(path, c.hz));
    const std::string b = testing_support::ReadBytes(path);
    ASSERT_EQ(b.size(), c.size);
    // Offsets 4, 24, 28 and 40 of the header hold the RIFF size, the sample rate, the bytes per
    // second and the data size, which must agree with the rate chosen for the tone.
    EXPECT_EQ(testing_support::Le32(b, 4), c.size - 8);
    EXPECT_EQ(testing_support::Le32(b, 24), static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(testing_support::Le32(b, 28), static_cast<std::uint32_t>(2 * c.rate));
    EXPECT_EQ(testing_support::Le32(b, 40), c.size - 44);
    // The samples are the synthesis at that rate, byte for byte.
    const std::vector<std::uint8_t> data =
        engine.CreateSinWave(c.rate, c.hz, 8, static_cast<double>(engine.MagnitudeMultipiler));
    // Offset 44 skips the header, so this compares the sample data through to the end of the file.
    EXPECT_TRUE(b.compare(44, std::string::npos, std::string(data.begin(), data.end())) == 0);
  }
  // A writer asked for another rate keeps it.
  engine.HighToneSampleRate = 0;
  EXPECT_EQ(engine.ToneFileRate(23000), 44100);
}

// A link placed at the tone file's path is replaced by the file, never written through.
TEST(WavEngineFile, ALinkAtTheToneFilePathIsReplacedNotFollowed) {
  FakeServices f;
  wavEngine engine(*f.files);
  const std::string dir = f.files->PersistentDataPath();
  // A sibling of the data folder, which FakeServices was not given, so the test removes it itself
  // at the end.
  const std::string outside = dir + "-outside";
  std::filesystem::create_directories(outside);
  const struct {
    const char* name;
    std::string target;
  } cases[] = {{"dangling", outside + "/new.wav"}, {"to a file", outside + "/old.wav"}};
  testing_support::WriteBytes(outside + "/old.wav", "keep me");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/vtrM.wav";
    // The second round finds the tone file of the first at this path, and create_symlink fails
    // when the name is taken.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(c.target, path);
    LogCapture log;
    ASSERT_TRUE(engine.WriteToneFile(path, 1000));
    // symlink_status looks at the entry itself. Plain status would follow a link and report a
    // regular file even if the link were still there.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
    EXPECT_EQ(std::filesystem::file_size(path), 705644u);
    // The dangling link must count as an existing file too. A check that follows links would find
    // nothing, skip the delete, and the write would then create new.wav outside the folder.
    EXPECT_EQ(log.Texts(LogLevel::Debug).front(), path + " file exists, deleting...");
  }
  EXPECT_FALSE(std::filesystem::exists(outside + "/new.wav"));
  EXPECT_EQ(testing_support::ReadBytes(outside + "/old.wav"), "keep me");
  std::filesystem::remove_all(outside);
}

// Files whose delete fails, as a read-only folder makes it fail.
class UndeletableFiles : public platform::Files {
 public:
  // Keeps a reference to the real backend, which has to outlive this object. Everything but Delete
  // is passed on, so a failure in a test can be traced to the delete alone.
  explicit UndeletableFiles(platform::Files& inner) : inner_(inner) {}
  const std::string& PersistentDataPath() const override { return inner_.PersistentDataPath(); }
  bool Exists(const std::string& path) override { return inner_.Exists(path); }
  // Leaves the file in place and gives the reason if the caller passed somewhere to put it.
  bool Delete(const std::string&, std::string* error) override {
    if (error) *error = "Read-only file system";
    return false;
  }
  bool CreateDirectories(const std::string& path) override {
    return inner_.CreateDirectories(path);
  }
  std::unique_ptr<platform::WriteFile> Create(const std::string& path,
                                              std::string* error) override {
    // Counted before forwarding, so even an attempt that fails is seen.
    ++creates;
    return inner_.Create(path, error);
  }
  bool ReadAll(const std::string& path, std::string* bytes) override {
    return inner_.ReadAll(path, bytes);
  }
  int creates = 0;

 private:
  platform::Files& inner_;
};

TEST(WavEngineFile, AFailedDeleteIsOneErrorLineAndNoDeletingText) {
  FakeServices f;
  UndeletableFiles files(*f.files);
  wavEngine engine(files);
  const std::string path = f.files->PersistentDataPath() + "/vtrM.wav";
  testing_support::WriteBytes(path, "old");
  {
    LogCapture log;
    EXPECT_FALSE(engine.DeleteFile(path));
    EXPECT_EQ(log.Texts(LogLevel::Debug), std::vector<std::string>{});
    EXPECT_EQ(log.Texts(LogLevel::Error),
              std::vector<std::string>{"cannot delete " + path + ": Read-only file system"});
  }
  {
    LogCapture log;
    // A delete that fails within a write gives the write's error line alone, with the delete's
    // reason in it, and the write stops before Create. A second "cannot delete" line would fail
    // the comparison below.
    EXPECT_FALSE(engine.WriteToneFile(path, 1000));
    EXPECT_EQ(
        log.Texts(LogLevel::Error),
        std::vector<std::string>{"cannot write tone file " + path + ": Read-only file system"});
    EXPECT_EQ(files.creates, 0) << "what could not be deleted is not written through";
    EXPECT_EQ(testing_support::ReadBytes(path), "old");
  }
}

// The real backend names the reason of a failed delete.
TEST(StdFiles, DeleteNamesWhyItFailed) {
  auto files = platform::CreateStdFiles("/proc/self");
  std::string why;
  ASSERT_TRUE(files->Exists("/proc/self/status"));
  // Entries of /proc cannot be unlinked, not even by root, so this failure does not depend on who
  // runs the test.
  EXPECT_FALSE(files->Delete("/proc/self/status", &why));
  EXPECT_FALSE(why.empty());
  why.clear();
  // A missing file counts as deleted: the result is true and the error text stays untouched.
  EXPECT_TRUE(files->Delete("/proc/self/no-such-entry", &why));
  EXPECT_EQ(why, "");
}

// ---------------------------------------------------------------------------
// The tool writes with the engine's writer.

const std::string kTool = VELTRANO_TOOL_BIN;

TEST(WavEngineTool, WritesExactlyTheEnginesFile) {
  struct Case {
    std::vector<std::string> args;
    int type, rate, seconds;
    float magnitude;
    int frequency;
  } cases[] = {
      {{"1000"}, 0, 44100, 8, 0.8f, 1000},
      {{"440", "--type", "1", "--rate", "22050", "--seconds", "2", "--magnitude", "0.3"},
       1,
       22050,
       2,
       0.3f,
       440},
      {{"3", "--type", "7", "--seconds", "1"}, 7, 44100, 1, 0.8f, 3},
      {{"23000", "--magnitude", "1", "--rate", "48000", "--seconds", "3"},
       0,
       48000,
       3,
       1.0f,
       23000},
  };
  FakeServices f;
  const std::string dir = f.files->PersistentDataPath();
  // The cases share their two file names, so after the loop tool.wav holds the last one, three
  // seconds at 48000 Hz. The sox check below relies on that: 48000 * 3 = 144000 samples.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv = {kTool, "tone"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--out", dir + "/tool.wav"});
    const auto run = testing_support::RunProcess(argv);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // The engine gets the case's settings through its fields, including the defaults the tool
    // fills in when an option is left out. Type 7 shows that the tool passes on a type that yields
    // silence.
    wavEngine engine(*f.files);
    engine.Type = c.type;
    engine.SampleRate = c.rate;
    engine.Duration = c.seconds;
    engine.MagnitudeMultipiler = c.magnitude;
    ASSERT_TRUE(engine.WriteToneFile(dir + "/engine.wav", c.frequency));
    const std::string tool = ReadBytes(dir + "/tool.wav");
    // A header of 44 bytes plus two per sample: for 22050 Hz and 2 s that is 44 + 88200 = 88244.
    EXPECT_EQ(tool.size(), 44u + 2u * c.rate * c.seconds);
    EXPECT_TRUE(tool == ReadBytes(dir + "/engine.wav")) << "the tool's file differs";
  }

  const auto sox = testing_support::RunProcess({"/usr/bin/sox", "--i", dir + "/tool.wav"});
  // Exit code 127 stands for a program that could not be started. The byte comparison is already
  // done by then, so just the outside opinion on the header is skipped.
  if (sox.exit_code == 127) GTEST_SKIP() << "sox is not installed";
  EXPECT_EQ(sox.exit_code, 0) << sox.err;
  EXPECT_NE(sox.out.find("Sample Rate    : 48000"), std::string::npos) << sox.out;
  EXPECT_NE(sox.out.find("16-bit Signed Integer PCM"), std::string::npos) << sox.out;
  EXPECT_NE(sox.out.find("144000 samples"), std::string::npos) << sox.out;
}

TEST(WavEngineTool, BadArgumentsGiveOneMessageAndExitTwo) {
  FakeServices f;
  const std::string out = f.files->PersistentDataPath() + "/x.wav";
  // With the accepted 3 and 23000 of the test above, the refused 2 and 23001 mark the range's
  // ends. Fractions are refused, not cut. The case of 1000000 Hz for 86400 s would need 172.8
  // billion bytes, far beyond what the 32-bit sizes of a WAV header can hold.
  const std::vector<std::vector<std::string>> cases = {
      {"tone"},
      {"tone", "--out", out},
      {"tone", "abc", "--out", out},
      {"tone", "-5", "--out", out},
      {"tone", "2", "--out", out},
      {"tone", "432.5", "--out", out},
      {"tone", "23001", "--out", out},
      {"tone", "30000", "--out", out},
      {"tone", "1000"},
      {"tone", "1000", "--out"},
      {"tone", "1000", "2000", "--out", out},
      {"tone", "1000", "--out", out, "--rate", "0"},
      {"tone", "1000", "--out", out, "--seconds", "1.5"},
      {"tone", "1000", "--out", out, "--magnitude", "1.5"},
      {"tone", "1000", "--out", out, "--type", "x"},
      {"tone", "1000", "--out", out, "--bogus", "1"},
      {"tone", "1000", "--out", out, "--rate", "1000000", "--seconds", "86400"},
      {"frobnicate"},
      {},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = testing_support::RunProcess(argv);
    EXPECT_EQ(run.exit_code, 2);
    // Without arguments the exit code is still 2, but the number of lines printed is left open.
    if (!args.empty()) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_EQ(run.out, "");
    // The path is shared by the cases, so a file left by one would also fail those after it. Bad
    // arguments must be found before anything is created.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  const auto unknown = testing_support::RunProcess({kTool, "frobnicate"});
  EXPECT_NE(unknown.err.find("unknown command"), std::string::npos) << unknown.err;
  const auto help = testing_support::RunProcess({kTool, "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("tone FREQ --out FILE"), std::string::npos) << help.out;
}

TEST(WavEngineTool, AnUnwritableFileExitsOneWithTheReason) {
  const auto run = testing_support::RunProcess(
      {kTool, "tone", "1000", "--out", "/nonexistent-veltrano-dir/x.wav"});
  // Exit code 1 means a failure while writing, as against 2 for arguments that make no sense;
  // scripts can tell them apart.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "error: cannot write tone file /nonexistent-veltrano-dir/x.wav: No such file or "
            "directory\n");
}

// ---------------------------------------------------------------------------
// The player, with the real mixer rendered offline frame by frame.

class PlayerRig {
 public:
  explicit PlayerRig(bool with_right = true, const std::string& data_dir = "")
      : f(540, 960, data_dir) {
    // Set before any request, since a tone file cannot become a clip without a decoder.
    mixer.SetDecoder(&platform::DecodeWavWithSndfile);
    main = scene.AddObject("Veltrano");
    main->audio = NewSource("Veltrano", 0);
    left = scene.AddObject("LeftChannel");
    left->audio = NewSource("LeftChannel", -1);
    if (with_right) {
      right = scene.AddObject("RightChannel");
      right->audio = NewSource("RightChannel", 1);
    }
    // Without a right channel a null pointer is passed for it, and the engine has to cope with
    // that.
    engine = main->AddComponent<wavEngine>(services, main->audio, left, right);
    main->audio->SetVolume(0.5f);  // as the controller's fade would leave it
  }
  // f is declared first and so destroyed last, after the scene and the mixer. Dropping waiting
  // tasks here ends them while what they work on still exists.
  ~PlayerRig() { f.tasks.Clear(); }

  // One frame as the host runs it: loads, tasks, updates, then 1/60 s of audio.
  void Frame() {
    // The order decides what is heard when. Polling first lets a finished load reach the task that
    // waits for it in the same frame, and updating before rendering makes the side channels take
    // over this frame's volume before their sound is produced. Swapping these delays starts or
    // volume by a frame.
    f.clock.Advance(1.0 / 60);
    mixer.Poll();
    f.tasks.Resume();
    engine->Update();
    // Notes the first frame in which each source plays, before the buffer grows, so Frames() is
    // the very output frame at which its sound begins. The right source may be null.
    for (AudioSource* s : {main->audio, left->audio, right ? right->audio : nullptr})
      if (s && s->IsPlaying() && !started.count(s)) started[s] = {frame, Frames()};
    // Two floats per frame, left and right in turn. The pointer for Render is taken after the
    // resize, which may move the buffer.
    out.resize(out.size() + 2 * kFramesPerTick);
    mixer.Render(out.data() + out.size() - 2 * kFramesPerTick, kFramesPerTick);
    ++frame;
  }
  void Frames(int n) {
    for (int k = 0; k < n; ++k) Frame();
  }
  // Counts stereo pairs, not floats, so the result can be used as a starting frame for Channel.
  std::size_t Frames() const { return out.size() / 2; }
  std::string Path(const std::string& name) const {
    return f.files->PersistentDataPath() + "/" + name;
  }

  struct Start {
    int frame;
    std::size_t sample;  // output frame at which it was first heard
  };

  FakeServices f;
  // The player's own logic, heard sample for sample: the tone files' rate.
  platform::Mixer mixer{44100};
  // Refers to the mixer declared above, which must therefore come first and be destroyed later.
  platform::Services services = f.With({.audio = &mixer});
  platform::Scene scene;
  platform::SceneObject *main = nullptr, *left = nullptr, *right = nullptr;
  wavEngine* engine = nullptr;
  std::vector<float> out;
  int frame = 0;
  std::map<AudioSource*, Start> started;

 private:
  AudioSource* NewSource(const std::string& name, float pan) {
    // Pan -1 sounds on the left alone, 1 on the right alone and 0 on both. Automatic playing is
    // switched off, so whatever starts was started by the engine.
    AudioSource* s = mixer.CreateSource(name);
    s->SetPlayOnAwake(false);
    s->SetSpatialBlend(0);
    s->SetStereoPan(pan);
    return s;
  }
};

// The file's peak of 26213 scaled by 32768, as the decoder gives it, at the rig's volume of one
// half: about 0.4.
constexpr float kPeakAtHalfVolume = 26213 / 32768.0f * 0.5f;

TEST(WavEnginePlayer, EqualFrequenciesLoopOneMonoToneOnBothChannels) {
  PlayerRig rig;
  LogCapture log;
  rig.engine->_SetFreqfrency(528, 528);
  const std::string path = rig.Path("vtrM.wav");
  EXPECT_EQ(rig.engine->ChannelLF, 528);
  EXPECT_EQ(rig.engine->ChannelRF, 528);
  EXPECT_EQ(log.Texts(LogLevel::Debug),
            (std::vector<std::string>{"New Mono Freqffency 528Hz", "  no file exists" + path,
                                      "Buffer Length= 705600"}));
  // The file is complete as soon as the call returns; loading it is what waits for a later frame.
  EXPECT_EQ(std::filesystem::file_size(path), 705644u);
  EXPECT_FALSE(rig.main->audio->IsPlaying()) << "the load finishes on a later frame";

  rig.Frame();
  AudioSource* main = rig.main->audio;
  ASSERT_TRUE(main->IsPlaying());
  EXPECT_TRUE(main->Loop());
  ASSERT_NE(main->GetClip(), nullptr);
  EXPECT_EQ(main->GetClip()->Frames(), kToneFrames);
  EXPECT_EQ(main->GetClip()->Frequency(), 44100);
  EXPECT_EQ(log.Texts(LogLevel::Debug).back(),
            "New MONO Freqffency Generated 528 Hzfile://" + path);
  EXPECT_FALSE(rig.left->audio->IsPlaying());
  EXPECT_FALSE(rig.right->audio->IsPlaying());
  EXPECT_TRUE(log.Texts(LogLevel::Error).empty());

  rig.Frames(120);
  // Measuring from the start of the tone keeps any silence before it out of the channels.
  const std::size_t from = rig.started.at(main).sample;
  const auto left = Channel(rig.out, 0, from), right = Channel(rig.out, 1, from);
  EXPECT_EQ(left, right);
  EXPECT_NEAR(MeasureFrequency(left, 44100), 528, 0.01);
  EXPECT_FLOAT_EQ(testing_support::Peak(left), kPeakAtHalfVolume);
}

TEST(WavEnginePlayer, FractionsAreCutBeforeChoosingMonoOrStereo) {
  struct Case {
    float l, r;
    int lf, rf;
    const char* first_log;
  } cases[] = {
      {100.9f, 100.1f, 100, 100, "New Mono Freqffency 100Hz"},
      {440.2f, 440.7f, 440, 440, "New Mono Freqffency 440Hz"},
      {1000.9f, 1001.2f, 1000, 1001, "New Stereo Freqffency L 1000  R 1001 Hz"},
  };
  // Cutting and rounding would part ways here. Rounded, 100.9 and 100.1 would become 101 and 100
  // and turn stereo, while 1000.9 and 1001.2 would both become 1001 and turn mono.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_log);
    PlayerRig rig;
    LogCapture log;
    rig.engine->_SetFreqfrency(c.l, c.r);
    EXPECT_EQ(rig.engine->ChannelLF, c.lf);
    EXPECT_EQ(rig.engine->ChannelRF, c.rf);
    ASSERT_FALSE(log.Texts(LogLevel::Debug).empty());
    EXPECT_EQ(log.Texts(LogLevel::Debug).front(), c.first_log);
  }
}

TEST(WavEnginePlayer, DifferentFrequenciesPlayLeftFirstThenRightEachOnItsSide) {
  PlayerRig rig;
  LogCapture log;
  rig.engine->_SetFreqfrency(100, 200);
  const std::string l = rig.Path("vtrL.wav"), r = rig.Path("vtrR.wav");
  EXPECT_EQ(log.Texts(LogLevel::Debug),
            (std::vector<std::string>{"New Stereo Freqffency L 100  R 200 Hz",
                                      "  no file exists" + l, "Buffer Length= 705600",
                                      "  no file exists" + r, "Buffer Length= 705600"}));
  // Both files already exist, but the two sounds start in different frames. The wait is limited to
  // ten frames, so a right channel that never starts fails the check below instead of hanging the
  // test.
  for (int k = 0; k < 10 && !rig.started.count(rig.right->audio); ++k) rig.Frame();
  AudioSource *left = rig.left->audio, *right = rig.right->audio;
  ASSERT_TRUE(rig.started.count(left) && rig.started.count(right));
  EXPECT_LT(rig.started.at(left).frame, rig.started.at(right).frame);
  // No clip may be left on the main source in stereo, or a mono tone could sound on both sides.
  EXPECT_EQ(rig.main->audio->GetClip(), nullptr);
  EXPECT_FALSE(rig.main->audio->IsPlaying());
  EXPECT_TRUE(left->Loop() && right->Loop());
  const auto texts = log.Texts(LogLevel::Debug);
  EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()),
            (std::vector<std::string>{"100 Hz New Left Freqffency Generatedfile://" + l,
                                      "200 Hz New Right Freqffency Generated file://" + r}));

  // Until the right starts, the right speaker is exactly silent.
  for (std::size_t k = rig.started.at(left).sample; k < rig.started.at(right).sample; ++k)
    ASSERT_EQ(rig.out[2 * k + 1], 0.0f);

  // 120 frames of 735 give exactly the 88200 output frames that the two-second windows need after
  // the right start. They hold 200 cycles of the left tone and 400 of the right.
  rig.Frames(120);
  // Two whole seconds: whole cycles of both tones, so their sines are orthogonal.
  const std::size_t from = rig.started.at(right).sample;
  const auto out_l = Channel(rig.out, 0, from, from + 88200);
  const auto out_r = Channel(rig.out, 1, from, from + 88200);
  ASSERT_EQ(out_r.size(), 88200u);
  EXPECT_NEAR(MeasureFrequency(out_l, 44100), 100, 0.01);
  EXPECT_NEAR(MeasureFrequency(out_r, 44100), 200, 0.01);
  EXPECT_FLOAT_EQ(testing_support::Peak(out_l), kPeakAtHalfVolume);
  EXPECT_FLOAT_EQ(testing_support::Peak(out_r), kPeakAtHalfVolume);
  // Each channel holds none of the other's tone.
  auto db = [](const std::vector<float>& x, double own, double other) {
    // Fits both tones to the same channel and compares their strength in decibels. A result of
    // -100 means that the foreign tone has at most a hundred-thousandth of the amplitude of the
    // channel's own.
    return 20 * std::log10(FitSine(x, other, 44100).amplitude / FitSine(x, own, 44100).amplitude);
  };
  EXPECT_LT(db(out_l, 100, 200), -100);
  EXPECT_LT(db(out_r, 200, 100), -100);
}

TEST(WavEnginePlayer, ChannelSourcesFollowTheMainVolumeEveryFrame) {
  PlayerRig rig;
  rig.engine->_SetFreqfrency(100, 200);
  rig.Frames(3);
  AudioSource* main = rig.main->audio;
  // The controller's fade in, then out toward near silence.
  float volume = 0;
  for (int k = 0; k < 90; ++k) {
    const float target = k < 60 ? 1.0f : 0.000001f;
    // Moves a thirtieth of the remaining way per frame, from 0 to 0.033 in the first one, so the
    // volume differs from frame to frame and a side channel that lags by a frame is noticed.
    volume += (target - volume) * std::min(1.0f, 2.0f / 60);
    main->SetVolume(volume);
    // Taken before the frame runs, it marks where this frame's output begins. Even the 100 Hz tone
    // has a cycle of 441 samples, shorter than the 735 of a frame, so each frame contains a full
    // peak to measure.
    const std::size_t at = rig.Frames();
    rig.Frame();
    ASSERT_EQ(rig.left->audio->Volume(), main->Volume()) << "frame " << k;
    ASSERT_EQ(rig.right->audio->Volume(), main->Volume()) << "frame " << k;
    const float expected = 26213 / 32768.0f * volume;
    // The tolerance is a share of the expected peak, so it does not become meaningless as the
    // volume fades.
    EXPECT_NEAR(testing_support::Peak(Channel(rig.out, 0, at)), expected, expected * 1e-3)
        << "frame " << k;
    EXPECT_NEAR(testing_support::Peak(Channel(rig.out, 1, at)), expected, expected * 1e-3)
        << "frame " << k;
  }
}

TEST(WavEnginePlayer, TheToneLoopsAcrossItsEightSecondsWithoutAGapOrAClick) {
  PlayerRig rig;
  rig.engine->_SetFreqfrency(528, 528);
  // 510 frames give 374850 output frames, 22050 more than the file holds, so the seam lies well
  // within the output.
  rig.Frames(60 * 8 + 30);
  AudioSource* main = rig.main->audio;
  const std::vector<float>& clip = main->GetClip()->Data();
  const std::size_t from = rig.started.at(main).sample;
  ASSERT_GT(rig.Frames() - from, static_cast<std::size_t>(kToneFrames) + 20000);
  const auto left = Channel(rig.out, 0, from);
  for (std::size_t k = 0; k < left.size(); ++k)
    ASSERT_EQ(left[k], clip[k % kToneFrames] * 0.5f) << "output frame " << k;
  float largest_step = 0;
  // Finds the steepest step between neighbouring samples inside the tone. At the seam the step
  // from the last sample to the first may not exceed it; 528 Hz for 8 s is 4224 whole cycles, so
  // the wave joins up.
  for (std::size_t k = 1; k < kToneFrames; ++k)
    largest_step = std::max(largest_step, std::fabs(left[k] - left[k - 1]));
  EXPECT_LE(std::fabs(left[kToneFrames] - left[kToneFrames - 1]), largest_step);
}

TEST(WavEnginePlayer, AMissingRightObjectLeavesThatChannelSilent) {
  PlayerRig rig(/*with_right=*/false);
  LogCapture log;
  rig.engine->_SetFreqfrency(100, 200);
  rig.Frames(30);
  EXPECT_TRUE(rig.left->audio->IsPlaying());
  EXPECT_TRUE(log.Texts(LogLevel::Error).empty());
  for (const auto& line : log.Texts(LogLevel::Debug))
    EXPECT_EQ(line.find("New Right"), std::string::npos) << line;
  // Checked from the very first frame, and exactly: the left tone may not leak into the right
  // speaker just because nothing plays there.
  for (std::size_t k = 0; k < rig.Frames(); ++k) ASSERT_EQ(rig.out[2 * k + 1], 0.0f);
  EXPECT_NEAR(MeasureFrequency(Channel(rig.out, 0, rig.started.at(rig.left->audio).sample), 44100),
              100, 0.02);
}

TEST(WavEnginePlayer, TwoRequestsInOneFrameBothLoadTheLaterFiles) {
  PlayerRig rig;
  LogCapture log;
  rig.engine->_SetFreqfrency(300, 300);
  // Overwrites vtrM.wav before the first request's load has run. Both loads then read the 400 Hz
  // file, though the first still logs 300 Hz, so the log names the request and not what is heard.
  rig.engine->_SetFreqfrency(400, 400);
  rig.Frames(60);
  const std::string url = "file://" + rig.Path("vtrM.wav");
  EXPECT_TRUE(log.Contains(LogLevel::Debug, "New MONO Freqffency Generated 300 Hz" + url));
  EXPECT_TRUE(log.Contains(LogLevel::Debug, "New MONO Freqffency Generated 400 Hz" + url));
  const std::size_t from = rig.started.at(rig.main->audio).sample;
  EXPECT_NEAR(MeasureFrequency(Channel(rig.out, 0, from), 44100), 400, 0.02);
}

TEST(WavEnginePlayer, FileErrorsEndTheRequestAfterStoppingWithOneErrorLine) {
  struct Breaker {
    const char* name;
    const char* reason;
    // Breaks the folder so that writing `file` fails.
    void (*apply)(const std::string& dir, const std::string& file);
  } breakers[] = {
      {"missing folder", "No such file or directory",
       [](const std::string& dir, const std::string&) { std::filesystem::remove_all(dir); }},
      // A device node that is always full (a link to one would be replaced, not followed).
      {"disk full", "No space left on device",
       [](const std::string& dir, const std::string& file) {
         std::filesystem::remove(dir + "/" + file);
         ::mknod((dir + "/" + file).c_str(), S_IFCHR | 0666, makedev(1, 7));
       }},
  };
  for (const Breaker& b : breakers) {
    for (bool stereo : {false, true}) {
      SCOPED_TRACE(std::string(b.name) + (stereo ? ", stereo" : ", mono"));
      PlayerRig rig;
      // A working tone plays first, so the test can see that the failed request has stopped it and
      // that the old sound does not go on.
      rig.engine->_SetFreqfrency(528, 528);
      rig.Frames(2);
      ASSERT_TRUE(rig.main->audio->IsPlaying());
      const std::string dir = rig.f.files->PersistentDataPath();
      const std::string file = stereo ? "vtrL.wav" : "vtrM.wav";
      b.apply(dir, file);
      LogCapture log;
      rig.engine->_SetFreqfrency(600, stereo ? 700 : 600);
      EXPECT_EQ(
          log.Texts(LogLevel::Error),
          std::vector<std::string>{"cannot write tone file " + dir + "/" + file + ": " + b.reason});
      EXPECT_EQ(rig.f.tasks.Count(), 0) << "nothing is loaded";
      // In stereo the failure of the left file ends the request before the right one is written,
      // which also keeps the log at one error line.
      EXPECT_FALSE(std::filesystem::exists(dir + "/vtrR.wav"));
      rig.Frames(3);
      for (AudioSource* s : {rig.main->audio, rig.left->audio, rig.right->audio}) {
        EXPECT_FALSE(s->IsPlaying());
        EXPECT_EQ(s->GetClip(), nullptr);
      }
    }
  }
}

TEST(WavEnginePlayer, AReadOnlyFolderEndsTheRequestWithOneErrorLine) {
  // The process id in the name keeps runs at the same time from sharing the folder and changing
  // its permissions under each other.
  const auto dir =
      std::filesystem::temp_directory_path() / ("veltrano-readonly-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0555);
  // Permissions do not stop root; no file may be created in /sys by anyone.
  const bool permissions_hold = ::access(dir.c_str(), W_OK) != 0;
  {
    // The rig lives in its own block, so it is gone before the folder becomes writable again and
    // is removed.
    PlayerRig rig(true, permissions_hold ? dir.string() : "/sys");
    LogCapture log;
    rig.engine->_SetFreqfrency(100, 200);
    // The left file is tried first, so its name is the one in the error; no line about the right
    // file may follow.
    EXPECT_EQ(log.Texts(LogLevel::Error),
              std::vector<std::string>{"cannot write tone file " + rig.Path("vtrL.wav") +
                                       ": Permission denied"});
    EXPECT_EQ(rig.f.tasks.Count(), 0);
    rig.Frames(3);
    EXPECT_FALSE(rig.left->audio->IsPlaying());
    EXPECT_FALSE(rig.right->audio->IsPlaying());
  }
  ::chmod(dir.c_str(), 0755);
  std::filesystem::remove_all(dir);
}

}  // namespace
