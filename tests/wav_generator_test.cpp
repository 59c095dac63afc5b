// WavGenerator: the file it writes (names, header fields, sample conversion), failures
// raised after the file is closed, and silence trimming.
#include "utilities/wav_generator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "audio_analysis.h"
#include "fake_services.h"
#include "platform/sndfile/sndfile_wav_decoder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Le16;
using testing_support::Le32;
using testing_support::ReadBytes;
using utilities::WavGenerator;

// The frame count is the whole quotient of values and channels, so the data should be a multiple
// of `channels`: 200 values on 2 channels make 100 frames. SetData gets the full vector from
// offset 0.
platform::AudioClip MakeClip(const std::vector<float>& data, int channels, int hz) {
  platform::AudioClip clip("clip", static_cast<int>(data.size()) / channels, channels, hz);
  clip.SetData(data.data(), data.size(), 0);
  return clip;
}

// Decoding starts at byte 44, right behind the header whose layout HeaderFieldsFollowTheClip
// checks, and takes two bytes per sample. The `at + 1` bound drops an odd last byte, and a file of
// 44 bytes or less gives an empty vector.
std::vector<std::int16_t> Samples(const std::string& bytes) {
  std::vector<std::int16_t> out;
  for (std::size_t at = 44; at + 1 < bytes.size(); at += 2)
    out.push_back(static_cast<std::int16_t>(Le16(bytes, at)));
  return out;
}

class WavGeneratorTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return *fake.owned_dir / name; }
  testing_support::FakeServices fake;
};

TEST_F(WavGeneratorTest, NamesGetOneWavExtensionAndMissingDirectories) {
  // The suffix is matched without regard to case and kept as typed, so "Clip.WAV" stays as it is.
  // It has to be exactly ".wav": "clip.wave" gets a second extension.
  struct Case {
    const char* given;
    const char* written;
  } cases[] = {
      {"clip", "clip.wav"},           {"clip.wav", "clip.wav"},
      {"Clip.WAV", "Clip.WAV"},       {"clip.Wav", "clip.Wav"},
      {"clip.wave", "clip.wave.wav"}, {"new/deeper/clip", "new/deeper/clip.wav"},
  };
  const auto clip = MakeClip({0.25f, -0.25f}, 1, 8000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // A fresh capture for each case, because "clip" and "clip.wav" end at the same path and the
    // first one's log line would otherwise satisfy the second.
    platform::LogCapture log;
    EXPECT_TRUE(WavGenerator::Save(*fake.files, Path(c.given), clip));
    EXPECT_TRUE(fs::is_regular_file(Path(c.written)));
    EXPECT_TRUE(log.Contains(platform::LogLevel::Debug, Path(c.written)));
    // Removed at once for the same reason: a leftover clip.wav would make the next case's
    // existence check pass without a new file.
    fs::remove(Path(c.written));
  }
  // Nothing else appeared beside the expected files (no "clip.WAV.wav").
  EXPECT_FALSE(fs::exists(Path("Clip.WAV.wav")));
}

TEST_F(WavGeneratorTest, HeaderFieldsFollowTheClip) {
  // The sizes follow from 16-bit samples. For "stereo", a frame is 2 * 2 = 4 bytes, so 1000 frames
  // are 4000 bytes of data, the file is 44 more, and the byte rate is 48000 * 4 = 192000. An empty
  // clip still gets a full header.
  struct Case {
    const char* name;
    int frames, channels, hz;
    std::uint32_t file_size, byte_rate, block_align, data_size;
  } cases[] = {
      {"mono-second", 44100, 1, 44100, 88244, 88200, 2, 88200},
      {"stereo", 1000, 2, 48000, 4044, 192000, 4, 4000},
      {"empty", 0, 1, 22050, 44, 44100, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> data(static_cast<std::size_t>(c.frames) * c.channels, 0.1f);
    ASSERT_TRUE(WavGenerator::Save(*fake.files, Path(c.name), MakeClip(data, c.channels, c.hz)));
    const std::string b = ReadBytes(Path(std::string(c.name) + ".wav"));
    // Fatal on a mismatch, since the reads below use fixed offsets up to byte 43 and need a
    // complete header.
    ASSERT_EQ(b.size(), c.file_size);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // The RIFF size leaves out the tag and the size field themselves, 8 bytes: 88244 becomes 88236
    // for "mono-second".
    EXPECT_EQ(Le32(b, 4), c.file_size - 8);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    // 16 is the length of a PCM format chunk, and the 1 after it is the format code for PCM.
    EXPECT_EQ(Le32(b, 16), 16u);
    EXPECT_EQ(Le16(b, 20), 1u);
    EXPECT_EQ(Le16(b, 22), c.channels);
    EXPECT_EQ(Le32(b, 24), static_cast<std::uint32_t>(c.hz));
    EXPECT_EQ(Le32(b, 28), c.byte_rate);
    EXPECT_EQ(Le16(b, 32), c.block_align);
    EXPECT_EQ(Le16(b, 34), 16u);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(Le32(b, 40), c.data_size);
  }
}

TEST_F(WavGeneratorTest, SamplesAreScaledTruncatedAndClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> in = {0.5f, -0.5f, 1.0f,  -1.0f,  0.0f, 0.99999f,
                                 1.5f, -1.5f, 40.0f, -1.01f, nan};
  // Values are multiplied by 32767 and cut toward zero: 0.5 gives 16383.5 and so 16383, and -1.0
  // gives -32767. The lowest value, -32768, is reached only by clamping: -1.01 scales to about
  // -33094.7. NaN becomes 0.
  const std::vector<std::int16_t> want = {16383, -16383, 32767, -32767, 0, 32766,
                                          32767, -32768, 32767, -32768, 0};
  ASSERT_TRUE(WavGenerator::Save(*fake.files, Path("values"), MakeClip(in, 1, 8000)));
  EXPECT_EQ(Samples(ReadBytes(Path("values.wav"))), want);
}

TEST_F(WavGeneratorTest, AnotherDecoderReadsTheFileBack) {
  std::vector<float> in;
  // Neighbouring values belong to different channels, so swapped or merged channels would show up
  // as differences well above the tolerance.
  for (int k = 0; k < 200; ++k) in.push_back(std::sin(k * 0.1f) * 0.8f);
  ASSERT_TRUE(WavGenerator::Save(*fake.files, Path("back"), MakeClip(in, 2, 32000)));
  platform::DecodedAudio decoded;
  std::string error;
  ASSERT_TRUE(platform::DecodeWavWithSndfile(Path("back.wav"), &decoded, &error)) << error;
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_EQ(decoded.rate, 32000);
  ASSERT_EQ(decoded.samples.size(), in.size());
  // One 16-bit step is about 3.1e-5, so 1e-4 leaves room for the truncation and a slight
  // difference in scale between writer and reader.
  for (std::size_t k = 0; k < in.size(); ++k) EXPECT_NEAR(decoded.samples[k], in[k], 1e-4);
}

// A file system whose file fails at one step, and which records whether it was closed.
class FailingFiles : public platform::Files {
 public:
  // A save is expected to reach these steps in this order: three writes with a seek before the
  // last, then the close.
  enum class Step { FirstWrite, SecondWrite, Seek, ThirdWrite, Close };
  explicit FailingFiles(Step step) : step_(step) {}

  class File : public platform::WriteFile {
   public:
    // Holds a reference to the FailingFiles that created it, which therefore has to outlive the
    // file.
    File(FailingFiles& owner) : owner_(owner) {}
    bool Write(const void*, std::size_t) override {
      // Writes are told apart by their count alone; the third and later ones all count as
      // ThirdWrite.
      ++writes_;
      return !Fails(writes_ == 1   ? Step::FirstWrite
                    : writes_ == 2 ? Step::SecondWrite
                                   : Step::ThirdWrite);
    }
    bool Seek(std::int64_t) override { return !Fails(Step::Seek); }
    std::int64_t Length() const override { return 44; }
    bool Close() override {
      // Recorded before the outcome is decided, so a close that fails still counts as an attempt
      // to close.
      owner_.closed = true;
      return !Fails(Step::Close);
    }
    const std::string& Error() const override { return error_; }

   private:
    bool Fails(Step step) {
      if (step != owner_.step_) return false;
      // The message is set only at the chosen step. Finding it in the exception shows that the
      // file's own error text was passed on.
      error_ = "no space left";
      return true;
    }
    FailingFiles& owner_;
    int writes_ = 0;
    std::string error_;
  };

  const std::string& PersistentDataPath() const override { return root_; }
  // Nothing exists, and deleting or creating directories succeeds, so the chosen step of the file
  // is the one thing that can go wrong.
  bool Exists(const std::string&) override { return false; }
  bool Delete(const std::string&, std::string*) override { return true; }
  bool CreateDirectories(const std::string&) override { return true; }
  std::unique_ptr<platform::WriteFile> Create(const std::string&, std::string*) override {
    return std::make_unique<File>(*this);
  }
  bool ReadAll(const std::string&, std::string*) override { return false; }

  bool closed = false;

 private:
  Step step_;
  std::string root_ = "/nowhere";
};

TEST(WavGeneratorFailureTest, EveryFileSystemFailureIsRaisedAfterTheFileIsClosed) {
  using Step = FailingFiles::Step;
  const auto clip = MakeClip({0.1f, 0.2f}, 1, 8000);
  for (Step step :
       {Step::FirstWrite, Step::SecondWrite, Step::Seek, Step::ThirdWrite, Step::Close}) {
    SCOPED_TRACE(static_cast<int>(step));
    FailingFiles files(step);
    bool closed_when_raised = false;
    try {
      WavGenerator::Save(files, "x", clip);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      // Read inside the handler, because the order matters: the file has to be closed by the time
      // the exception arrives, not at some later point.
      closed_when_raised = files.closed;
      EXPECT_NE(std::string(e.what()).find("no space left"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(closed_when_raised);
  }
}

TEST_F(WavGeneratorTest, RealFileSystemFailuresAreRaised) {
  // A device that is always full, and a directory that cannot exist under a file.
  fs::create_symlink("/dev/full", Path("full.wav"));
  // 65536 samples make 131072 bytes of data, so the failure has to come from real output and not
  // just from a few header bytes.
  std::vector<float> big(1 << 16, 0.3f);
  EXPECT_THROW(WavGenerator::Save(*fake.files, Path("full.wav"), MakeClip(big, 1, 8000)),
               std::runtime_error);
  testing_support::WriteBytes(Path("plain"), "x");
  EXPECT_THROW(WavGenerator::Save(*fake.files, Path("plain/sub/clip"), MakeClip(big, 1, 8000)),
               std::runtime_error);
}

TEST(WavGeneratorTrimTest, LeadingAndTrailingSilenceIsRemovedByWholeFrames) {
  // `kept` is expected both in the returned clip and in the vector passed in. A value is sound if
  // its magnitude is strictly above `min`, and a frame is kept at the edges if one of its channels
  // has sound. In "stereo keeps frames whole" the frames are (0,0) (0,0.5) (0.2,0) (0,0), and the
  // middle two remain with their silent halves.
  struct Case {
    const char* name;
    std::vector<float> in;
    float min;
    int channels;
    std::vector<float> kept;
  } cases[] = {
      {"mono", {0, 0, 0.2f, 0.5f, 0.1f, 0, 0}, 0.05f, 1, {0.2f, 0.5f, 0.1f}},
      {"equal to min is silence", {0.1f, 0.3f, 0.1f}, 0.1f, 1, {0.3f}},
      {"negative values count by magnitude", {0, -0.2f, 0.01f, 0}, 0.1f, 1, {-0.2f}},
      {"inner silence stays", {0, 0.5f, 0, 0, 0.5f, 0}, 0.1f, 1, {0.5f, 0, 0, 0.5f}},
      {"all silent leaves one silent frame", {0.05f, -0.1f, 0}, 0.1f, 1, {0}},
      {"empty leaves one silent frame", {}, 0.1f, 1, {0}},
      {"stereo keeps frames whole", {0, 0, 0, 0.5f, 0.2f, 0, 0, 0}, 0.1f, 2, {0, 0.5f, 0.2f, 0}},
      {"stereo all silent", {0, 0.1f, 0, 0}, 0.1f, 2, {0, 0}},
      {"incomplete last frame dropped", {0, 0.5f, 0.3f}, 0.1f, 2, {0, 0.5f}},
      {"three channels", {0, 0, 0, 0, 0, 0.9f, 0, 0, 0}, 0.1f, 3, {0, 0, 0.9f}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, since the call shortens the vector it is given.
    std::vector<float> samples = c.in;
    const platform::Clip clip = WavGenerator::TrimSilence(samples, c.min, c.channels, 22050);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->Name(), "TempClip");
    EXPECT_EQ(clip->Channels(), c.channels);
    EXPECT_EQ(clip->Frequency(), 22050);
    EXPECT_EQ(clip->Frames(), static_cast<int>(c.kept.size()) / c.channels);
    EXPECT_EQ(clip->Data(), c.kept);
    EXPECT_EQ(samples, c.kept);  // trimmed in place
  }
}

TEST(WavGeneratorTrimTest, AClipIsTrimmedOverAllItsChannels) {
  // Sound only in the second half of a stereo clip: reading only `frames` values would
  // see the first half alone, which is silent.
  std::vector<float> data(400, 0.0f);
  data[300] = 0.7f;
  data[351] = -0.6f;
  const auto source = MakeClip(data, 2, 44100);
  const platform::Clip clip = WavGenerator::TrimSilence(source, 0.05f);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->Channels(), 2);
  EXPECT_EQ(clip->Frequency(), 44100);
  // Value 300 is the left side of frame 150 and value 351 the right side of frame 175, so frames
  // 150 to 175 remain: 26 frames, or 52 values.
  EXPECT_EQ(clip->Frames(), 26);
  EXPECT_EQ(clip->Data().front(), 0.7f);
  EXPECT_EQ(clip->Data().back(), -0.6f);
}

}  // namespace
