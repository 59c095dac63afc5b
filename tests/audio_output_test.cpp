#include "host/audio_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio_analysis.h"
#include "platform/log.h"
#include "platform/sndfile/sndfile_wav_decoder.h"
#include "process_util.h"

namespace {

using testing_support::Le16;
using testing_support::Le32;

// Writes a running frame count, so a gap or a repeat anywhere in the capture shows.
class CounterFilter : public platform::AudioFilter {
 public:
  static float Value(std::uint64_t frame) { return static_cast<float>(frame % 4096) / 4096; }
  // [audio thread]
  void OnAudioFilterRead(float* data, int length, int channels) override {
    for (int i = 0; i < length; i += channels) {
      for (int c = 0; c < channels; ++c) data[i + c] = Value(frame_);
      ++frame_;
    }
  }

 private:
  std::uint64_t frame_ = 0;
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class MixerAudioOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("veltrano-output-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // A playing source without a clip whose filter writes the counter.
  void PlayCounter(host::AudioOutput& out) {
    platform::AudioSource* s = out.Audio().CreateSource("counter");
    s->SetPlayOnAwake(false);
    s->AddFilter(&counter_);
    s->Play();
  }

  // Checks the float WAV header and that the samples are the counter from frame 0 on (after
  // some silence when `lead_in`: a device renders before the source exists); returns the
  // frame count.
  std::uint64_t CheckCapture(const std::string& path, bool lead_in = false,
                             std::uint32_t rate = 48000) {
    const std::string b = testing_support::ReadBytes(path);
    if (b.size() < 58) {
      ADD_FAILURE() << "capture too short: " << b.size();
      return 0;
    }
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(Le32(b, 4), b.size() - 8);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32(b, 16), 18u);
    EXPECT_EQ(Le16(b, 20), 3) << "IEEE float";
    EXPECT_EQ(Le16(b, 22), 2);
    EXPECT_EQ(Le32(b, 24), rate);
    EXPECT_EQ(Le32(b, 28), rate * 8);
    EXPECT_EQ(Le16(b, 32), 8);
    EXPECT_EQ(Le16(b, 34), 32);
    EXPECT_EQ(b.substr(38, 4), "fact");
    EXPECT_EQ(b.substr(50, 4), "data");
    const std::uint64_t frames = (b.size() - 58) / 8;
    EXPECT_EQ(Le32(b, 54), frames * 8);
    EXPECT_EQ(Le32(b, 46), frames);
    std::vector<float> samples(frames * 2);
    std::memcpy(samples.data(), b.data() + 58, samples.size() * sizeof(float));
    std::uint64_t start = 0;
    if (lead_in) {
      while (start < frames && samples[2 * start] == 0) ++start;
      EXPECT_LT(start, frames) << "the counter was never heard";
      if (start > 0) --start;  // the counter's first value is 0 as well
    }
    for (std::uint64_t n = start; n < frames; ++n) {
      const float expected = CounterFilter::Value(n - start);
      if (samples[2 * n] != expected || samples[2 * n + 1] != expected) {
        ADD_FAILURE() << "the capture breaks at frame " << n;
        break;
      }
    }
    return frames;
  }

  std::filesystem::path dir_;
  CounterFilter counter_;
};

TEST_F(MixerAudioOutput, WithoutADeviceTheCaptureHoldsExactlyTheAppTime) {
  std::string error;
  auto out = host::AudioOutput::Create(false, Path("out.wav"), &error);
  ASSERT_NE(out, nullptr) << error;
  EXPECT_FALSE(out->HasDevice());
  EXPECT_EQ(out->Audio().OutputSampleRate(), 48000);
  PlayCounter(*out);
  for (int k = 1; k <= 150; ++k) out->Frame(k / 60.0);
  out->Frame(1.0);  // time never runs back
  EXPECT_EQ(out->Mixer().RenderedFrames(), 120000);
  out->Close();
  out->Frame(3.0);  // closed: nothing more
  out->Close();
  EXPECT_EQ(CheckCapture(Path("out.wav")), 120000u);

  const auto sox = testing_support::RunProcess({"/usr/bin/sox", "--i", Path("out.wav")});
  if (sox.exit_code == 127) GTEST_SKIP() << "sox is not installed";
  EXPECT_EQ(sox.exit_code, 0) << sox.err;
  EXPECT_NE(sox.out.find("Channels       : 2"), std::string::npos) << sox.out;
  EXPECT_NE(sox.out.find("Sample Rate    : 48000"), std::string::npos) << sox.out;
  EXPECT_NE(sox.out.find("32-bit Floating Point PCM"), std::string::npos) << sox.out;

  // The mixer's own loader reads it back.
  platform::DecodedAudio decoded;
  ASSERT_TRUE(platform::DecodeWavWithSndfile(Path("out.wav"), &decoded, &error)) << error;
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_EQ(decoded.samples.size(), 2u * 120000);
}

// The browser's host renders the mixer into its own output, at its audio context's rate.
TEST_F(MixerAudioOutput, AnOutputOfTheHostsOwnRendersNothingItselfAndTheRateIsTheHosts) {
  std::string error;
  host::AudioOutputConfig config;
  config.open_device = true;  // no device even so
  config.output_rate = 44100;
  config.external_output = true;
  auto out = host::AudioOutput::Create(config, &error);
  ASSERT_NE(out, nullptr) << error;
  EXPECT_FALSE(out->HasDevice());
  EXPECT_EQ(out->Audio().OutputSampleRate(), 44100);
  EXPECT_TRUE(out->Audio().IsOutputHeard());
  CounterFilter own;
  platform::AudioSource* source = out->Audio().CreateSource("counter");
  source->SetPlayOnAwake(false);
  source->AddFilter(&own);
  source->Play();
  for (int k = 1; k <= 60; ++k) out->Frame(k / 60.0);
  EXPECT_EQ(out->Mixer().RenderedFrames(), 0);
  std::vector<float> block(2 * 441);
  out->Mixer().Render(block.data(), 441);
  EXPECT_EQ(block[2 * 440], CounterFilter::Value(440));
  EXPECT_EQ(out->Mixer().RenderedFrames(), 441);

  // Driven by the clock instead, a second of app time is a second at that rate.
  config.external_output = false;
  config.open_device = false;
  config.wav_path = Path("out.wav");
  out = host::AudioOutput::Create(config, &error);
  ASSERT_NE(out, nullptr) << error;
  PlayCounter(*out);
  out->Frame(1.0);
  out->Close();
  EXPECT_EQ(CheckCapture(Path("out.wav"), false, 44100), 44100u);
}

TEST_F(MixerAudioOutput, TheDestructorFinishesTheCaptureToo) {
  std::string error;
  {
    auto out = host::AudioOutput::Create(false, Path("out.wav"), &error);
    ASSERT_NE(out, nullptr) << error;
    PlayCounter(*out);
    out->Frame(0.5);
  }
  EXPECT_EQ(CheckCapture(Path("out.wav")), 24000u);
}

TEST_F(MixerAudioOutput, ADeviceRendersOnItsOwnThreadAndTheCaptureMissesNothing) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");  // paces itself like a sound card
  std::string error;
  auto out = host::AudioOutput::Create(true, Path("out.wav"), &error);
  ASSERT_NE(out, nullptr) << error;
  if (!out->HasDevice()) GTEST_SKIP() << "SDL has no dummy audio driver here";
  PlayCounter(*out);
  const auto start = std::chrono::steady_clock::now();
  while (out->Mixer().RenderedFrames() < 20000 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    out->Frame(0);  // the app time does not drive a device
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  out->Close();
  const std::int64_t rendered = out->Mixer().RenderedFrames();
  EXPECT_GE(rendered, 20000);
  EXPECT_EQ(static_cast<std::int64_t>(CheckCapture(Path("out.wav"), /*lead_in=*/true)), rendered);
}

TEST_F(MixerAudioOutput, NoDeviceMeansOneWarningAndTheClockDrives) {
  ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  std::string error;
  platform::Mixer mixer;
  auto direct = platform::SdlAudioDevice::Open(mixer, nullptr, &error);
  EXPECT_EQ(direct, nullptr);
  EXPECT_FALSE(error.empty());

  platform::LogCapture log;
  auto out = host::AudioOutput::Create(true, "", &error);
  ASSERT_NE(out, nullptr) << error;
  EXPECT_FALSE(out->HasDevice());
  const auto warnings = log.Texts(platform::LogLevel::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("no audio device (", 0), 0u) << warnings[0];
  out->Frame(1.0);
  EXPECT_EQ(out->Mixer().RenderedFrames(), 48000);
}

// Without a device nothing is heard and the mixer says so; an output that appears later
// is opened without a restart, and one that goes away hands the mixer back to the clock
// where the device left it, without a burst of catching up.
TEST_F(MixerAudioOutput, AnOutputThatAppearsLaterIsOpenedAndOneThatGoesIsLeft) {
  auto driver = std::make_unique<ScopedEnv>("SDL_AUDIODRIVER", "no-such-driver");
  std::string error;
  platform::LogCapture log;
  auto out = host::AudioOutput::Create(true, "", &error);
  ASSERT_NE(out, nullptr) << error;
  EXPECT_FALSE(out->HasDevice());
  EXPECT_FALSE(out->Audio().IsOutputHeard());
  out->Frame(0.5);
  EXPECT_EQ(out->Mixer().RenderedFrames(), 24000);

  driver.reset();  // before the next, which would otherwise be undone by this one
  driver = std::make_unique<ScopedEnv>("SDL_AUDIODRIVER", "dummy");
  out->Frame(0.6);  // the next try is not due yet
  EXPECT_FALSE(out->HasDevice());
  out->DeviceAdded();
  out->Frame(0.7);
  if (!out->HasDevice()) GTEST_SKIP() << "SDL has no dummy audio driver here";
  EXPECT_TRUE(out->Audio().IsOutputHeard());
  EXPECT_EQ(log.Texts(platform::LogLevel::Warning).size(), 2u) << "the failure and the return";

  const auto start = std::chrono::steady_clock::now();
  while (out->Mixer().RenderedFrames() < 24000 + 8192 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    out->Frame(0.7);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(out->Mixer().RenderedFrames(), 24000 + 8192) << "the device renders";

  out->DeviceRemoved(0xFFFFFFu);  // another device
  EXPECT_TRUE(out->HasDevice());
  driver.reset();
  driver = std::make_unique<ScopedEnv>("SDL_AUDIODRIVER", "no-such-driver");
  out->DeviceRemoved(out->DeviceId());
  EXPECT_FALSE(out->HasDevice());
  EXPECT_FALSE(out->Audio().IsOutputHeard());
  const std::int64_t left = out->Mixer().RenderedFrames();
  out->Frame(10.0);  // the app clock has run far ahead meanwhile
  EXPECT_EQ(out->Mixer().RenderedFrames(), left);
  out->Frame(10.5);
  EXPECT_EQ(out->Mixer().RenderedFrames(), left + 24000);
}

// A driver that starts but has no output (ALSA without a card, as where no sound server
// ran at the start) is not kept: the next try walks SDL's driver list again and takes
// the driver that offers an output now.
TEST_F(MixerAudioOutput, ATryAfterAFailureStartsSdlsDriversAnew) {
  { std::ofstream(Path("asound.conf")) << ""; }
  ScopedEnv no_cards("ALSA_CONFIG_PATH", Path("asound.conf").c_str());
  auto driver = std::make_unique<ScopedEnv>("SDL_AUDIODRIVER", "alsa");
  std::string error;
  platform::LogCapture log;
  auto out = host::AudioOutput::Create(true, "", &error);
  ASSERT_NE(out, nullptr) << error;
  ASSERT_FALSE(out->HasDevice());
  const auto warnings = log.Texts(platform::LogLevel::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  if (warnings[0].find("no audio driver") != std::string::npos)
    GTEST_SKIP() << "SDL has no ALSA driver here";

  driver.reset();
  driver = std::make_unique<ScopedEnv>("SDL_AUDIODRIVER", "dummy");
  out->DeviceAdded();
  out->Frame(0.1);
  ASSERT_TRUE(out->HasDevice()) << "ALSA was kept";
  EXPECT_NE(log.Texts(platform::LogLevel::Warning).back().find("(dummy)"), std::string::npos);
}

TEST_F(MixerAudioOutput, AnUnwritableCapturePathIsAnError) {
  std::string error;
  const std::string path = Path("missing/out.wav");
  EXPECT_EQ(host::AudioOutput::Create(false, path, &error), nullptr);
  EXPECT_NE(error.find(path), std::string::npos) << error;
}

}  // namespace
