/*
 * Renders platform::Mixer into plain buffers and compares the samples with values worked out from
 * the clips, filters and gains that went in. The helpers build clips and sources and call Render
 * in pieces; the output is interleaved stereo, so frame k has its left sample at 2 * k and its
 * right one at 2 * k + 1. A mixer made with 44100 plays clips of that rate sample for sample,
 * while a default one runs at 48000 Hz and needs a resampler for them. File loads are started by
 * LoadClip and completed by Poll. The thread test at the end renders on a second thread while the
 * main thread changes sources.
 */
#include "platform/mixer/mixer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "audio_analysis.h"
#include "platform/log.h"
#include "platform/mixer/soxr_resampler.h"
#include "platform/sndfile/sndfile_wav_decoder.h"
#include "process_util.h"
#include "veltrano_test_paths.h"

namespace {

using platform::AudioFilter;
using platform::AudioSource;
using platform::Clip;
using platform::Mixer;
using testing_support::Channel;
using testing_support::FitSine;
using testing_support::MeasureFrequency;

const double kPi = std::acos(-1.0);

// Fills a clip by calling value(frame, channel) in interleaved order, all channels of a frame
// before the next frame. SetData takes the number of samples, which is frames * channels.
Clip MakeClip(int frames, int channels, int rate, const std::function<float(int, int)>& value) {
  auto clip = std::make_shared<platform::AudioClip>("test", frames, channels, rate);
  std::vector<float> data;
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) data.push_back(value(f, c));
  clip->SetData(data.data(), data.size(), 0);
  return clip;
}

// Mono sine that starts at phase 0, each sample computed from its own index so that no rounding
// error builds up. It loops without a click only if frequency * seconds is a whole number of
// cycles.
Clip SineClip(double frequency, int rate, double seconds, float amplitude) {
  return MakeClip(static_cast<int>(seconds * rate), 1, rate, [=](int f, int) {
    return static_cast<float>(amplitude * std::sin(2 * kPi * frequency * f / rate));
  });
}

// Sources the way the scene builder makes them.
AudioSource* NewSource(Mixer& mixer, float pan = 0) {
  AudioSource* s = mixer.CreateSource("s");
  // Without this the source would start by itself at the next Poll; the tests decide when it
  // plays.
  s->SetPlayOnAwake(false);
  s->SetSpatialBlend(0);
  s->SetStereoPan(pan);
  return s;
}

// Renders in uneven pieces so block and call boundaries fall everywhere.
std::vector<float> Render(Mixer& mixer, int frames, int piece = 333) {
  std::vector<float> out(2 * static_cast<std::size_t>(frames));
  // The last piece is cut to what is left: 2000 frames are six calls of 333 and one of 2. The
  // offset into the buffer is doubled because it counts samples, not frames.
  for (int done = 0; done < frames; done += piece)
    mixer.Render(out.data() + 2 * done, std::min(piece, frames - done));
  return out;
}

// Writes a full-scale sine into whatever it is given.
class SineFilter : public AudioFilter {
 public:
  SineFilter(double frequency, int rate) : step_(2 * kPi * frequency / rate) {}
  // [audio thread]
  void OnAudioFilterRead(float* data, int length, int channels) override {
    for (int i = 0; i < length; i += channels) {
      // All channels of a frame get the same value, and the phase moves on once per frame and is
      // kept between calls, so the sine runs on smoothly across block borders.
      for (int c = 0; c < channels; ++c) data[i + c] = static_cast<float>(std::sin(phase_));
      phase_ += step_;
    }
  }

 private:
  double step_, phase_ = 0;
};

// Records what it is handed and writes a constant pair.
class ConstantFilter : public AudioFilter {
 public:
  // The counters and flags are plain fields because the tests using this filter call Render on
  // their own thread.
  ConstantFilter(float left, float right) : left_(left), right_(right) {}
  // [audio thread]
  void OnAudioFilterRead(float* data, int length, int channels) override {
    ++calls;
    last_length = length;
    last_channels = channels;
    // The input is examined before the loop below overwrites it in the same buffer.
    for (int i = 0; i < length; ++i) heard_input = heard_input || data[i] != 0;
    for (int i = 0; i + 1 < length; i += channels) {
      data[i] = left_;
      data[i + 1] = right_;
    }
  }
  int calls = 0, last_length = 0, last_channels = 0;
  bool heard_input = false;

 private:
  float left_, right_;
};

class GainFilter : public AudioFilter {
 public:
  explicit GainFilter(float gain) : gain_(gain) {}
  // [audio thread]
  void OnAudioFilterRead(float* data, int length, int) override {
    for (int i = 0; i < length; ++i) data[i] *= gain_;
  }

 private:
  float gain_;
};

TEST(MixerClip, GetDataAndSetDataStayInsideTheClip) {
  platform::AudioClip clip("c", 4, 2, 44100);
  // The clip holds 4 frames of 2 channels, 8 samples in all, and a request fits if offset * 2 +
  // count is at most 8. So 2 samples at frame 3 just fit (6 + 2), 3 do not (6 + 3), and an empty
  // request at the very end is accepted.
  const float in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    std::size_t count;
    int offset;
    bool ok;
  } cases[] = {{8, 0, true},  {2, 3, true},  {4, 2, true},  {0, 4, true},
               {3, 3, false}, {9, 0, false}, {1, 4, false}, {1, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + " offset " + std::to_string(c.offset));
    float out[9] = {};
    // The source array has only 8 samples, so the request for 9 has to be refused before anything
    // is read.
    EXPECT_EQ(clip.SetData(in, c.count, c.offset), c.ok);
    EXPECT_EQ(clip.GetData(out, c.count, c.offset), c.ok);
  }
  ASSERT_TRUE(clip.SetData(in, 8, 0));
  float out[2] = {};
  ASSERT_TRUE(clip.GetData(out, 2, 3));  // the offset counts frames, not samples
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 8);
}

TEST(MixerRouting, PanPutsAMonoClipOnItsSideAndLeavesTheOtherExactlySilent) {
  const Clip clip = SineClip(1000, 44100, 0.1, 0.75f);
  const float volume = 0.5f;
  for (float pan : {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE("pan " + std::to_string(pan));
    Mixer mixer{44100};
    mixer.SetResampler(&platform::CreateSoxrResampler);
    AudioSource* s = NewSource(mixer, pan);
    s->SetClip(clip);
    s->SetLoop(true);
    s->SetVolume(volume);
    s->Play();
    const std::vector<float> out = Render(mixer, 2000);
    // Panning lowers only the side it moves away from and leaves the other at full volume. With a
    // volume of 0.5 and pan at 0.5, left gets 0.5 * 0.5 = 0.25 and right stays at 0.5.
    const float left = volume * (pan > 0 ? 1 - pan : 1);
    const float right = volume * (pan < 0 ? 1 + pan : 1);
    for (int k = 0; k < 2000; ++k) {
      const float x = clip->Data()[k];  // same rate: played sample for sample
      ASSERT_FLOAT_EQ(out[2 * k], x * left) << "frame " << k;
      ASSERT_FLOAT_EQ(out[2 * k + 1], x * right) << "frame " << k;
      // A full pan must give exact zeros, so these checks allow no tolerance at all.
      if (pan == -1) {
        ASSERT_EQ(out[2 * k + 1], 0.0f);
      }
      if (pan == 1) {
        ASSERT_EQ(out[2 * k], 0.0f);
      }
    }
  }
}

TEST(MixerRouting, StereoClipsKeepTheirChannelsAndVolumeIsClampedAndSummed) {
  Mixer mixer{44100};
  mixer.SetResampler(&platform::CreateSoxrResampler);
  AudioSource* a = NewSource(mixer);
  a->SetClip(MakeClip(100, 2, 44100, [](int, int c) { return c == 0 ? 0.25f : -0.5f; }));
  a->SetLoop(true);
  a->SetVolume(1.7f);
  EXPECT_EQ(a->Volume(), 1.0f);
  a->Play();
  AudioSource* b = NewSource(mixer, 1);
  b->SetClip(MakeClip(100, 1, 44100, [](int, int) { return 0.125f; }));
  b->SetLoop(true);
  b->SetVolume(-3);
  EXPECT_EQ(b->Volume(), 0.0f);
  b->Play();

  std::vector<float> out = Render(mixer, 300);
  // Source b is playing as well but at volume 0, so only a is heard. The sample values are sums of
  // powers of two, which lets the sums be compared exactly.
  EXPECT_EQ(out[0], 0.25f);
  EXPECT_EQ(out[1], -0.5f);
  b->SetVolume(1);
  // The new volume already holds in the first frame: b adds 0.125 on the right, -0.5 + 0.125 =
  // -0.375, and nothing on the left because it is panned fully right.
  out = Render(mixer, 300);
  EXPECT_EQ(out[0], 0.25f);
  EXPECT_EQ(out[1], -0.375f);
}

TEST(MixerSource, LoopsWrapSampleExactlyAndOneShotsEndAndRestart) {
  const Clip ramp = MakeClip(1000, 1, 44100, [](int f, int) { return f / 1000.0f; });
  Mixer mixer{44100};
  mixer.SetResampler(&platform::CreateSoxrResampler);
  AudioSource* s = NewSource(mixer);
  s->SetClip(ramp);
  s->SetLoop(true);
  s->Play();
  // The clip wraps three times in 3100 frames. The wraps fall inside Render calls, since pieces of
  // 333 do not divide 1000.
  std::vector<float> out = Render(mixer, 3100);
  for (int k = 0; k < 3100; ++k) ASSERT_EQ(out[2 * k], ramp->Data()[k % 1000]) << "frame " << k;

  // The looped run stopped 100 frames into the clip, so Play has to rewind for the comparison
  // below to hold. After 1000 frames the one-shot gives exact zeros and ends by itself.
  s->SetLoop(false);
  s->Play();  // from the start again
  EXPECT_TRUE(s->IsPlaying());
  out = Render(mixer, 1200);
  for (int k = 0; k < 1000; ++k) ASSERT_EQ(out[2 * k], ramp->Data()[k]);
  for (int k = 1000; k < 1200; ++k) ASSERT_EQ(out[2 * k], 0.0f);
  EXPECT_FALSE(s->IsPlaying());

  s->Play();
  EXPECT_TRUE(s->IsPlaying());
  out = Render(mixer, 10);
  EXPECT_EQ(out[2 * 5], ramp->Data()[5]);
  s->Stop();
  EXPECT_FALSE(s->IsPlaying());
  out = Render(mixer, 10);
  EXPECT_EQ(out[2 * 5], 0.0f);

  // A new clip on a playing source starts at its beginning.
  s->Play();
  Render(mixer, 500);
  const Clip other = MakeClip(1000, 1, 44100, [](int f, int) { return -f / 1000.0f; });
  // No Play call follows: the source keeps playing and the new clip is heard from its first frame,
  // not from frame 500.
  s->SetClip(other);
  out = Render(mixer, 10);
  EXPECT_EQ(out[2 * 3], other->Data()[3]);
}

TEST(MixerFilter, CallbackGetsTheSourceBlockBeforeVolumeAndPan) {
  Mixer mixer{44100};
  mixer.SetResampler(&platform::CreateSoxrResampler);
  AudioSource* s = NewSource(mixer);
  ConstantFilter constant(0.5f, -0.25f);
  s->AddFilter(&constant);
  s->SetVolume(0.5f);

  Render(mixer, 700);
  EXPECT_EQ(constant.calls, 0) << "a stopped source runs no filters";

  s->Play();  // no clip: the filter gets zeros and its samples are heard
  // One call for a block and 100 frames more is split into two filter calls. The second gets the
  // 100 frames that are left, which are 200 interleaved samples.
  std::vector<float> out = Render(mixer, Mixer::kBlockFrames + 100, Mixer::kBlockFrames + 100);
  EXPECT_EQ(constant.calls, 2);
  EXPECT_EQ(constant.last_length, 200);  // samples, interleaved
  EXPECT_EQ(constant.last_channels, 2);
  EXPECT_FALSE(constant.heard_input);
  // The filter wrote 0.5 and -0.25, and the source volume of 0.5 is applied afterwards, giving
  // 0.25 and -0.125.
  EXPECT_EQ(out[0], 0.25f);
  EXPECT_EQ(out[1], -0.125f);

  // Filters run in the order added.
  GainFilter twice(2);
  s->AddFilter(&twice);
  out = Render(mixer, 10);
  // The constant is doubled and then halved by the volume: 0.5 * 2 * 0.5 = 0.5.
  EXPECT_EQ(out[0], 0.5f);
  // Adding the constant again puts it last, after the gain. It overwrites what the gain produced,
  // so the result falls back to 0.5 * 0.5 = 0.25.
  s->RemoveFilter(&constant);
  s->AddFilter(&constant);
  out = Render(mixer, 10);
  EXPECT_EQ(out[0], 0.25f);

  s->RemoveFilter(&constant);
  s->RemoveFilter(&twice);
  const int calls = constant.calls;
  out = Render(mixer, 10);
  EXPECT_EQ(constant.calls, calls);
  EXPECT_EQ(out[0], 0.0f);

  // With a clip, the filter sees the clip's samples.
  class Copy : public AudioFilter {
   public:
    // [audio thread]
    void OnAudioFilterRead(float* data, int length, int) override {
      seen.insert(seen.end(), data, data + length);
    }
    std::vector<float> seen;
  } copy;
  const Clip clip = SineClip(440, 44100, 0.05, 0.5f);
  s->SetClip(clip);
  s->AddFilter(&copy);
  s->Play();
  Render(mixer, 100);
  ASSERT_EQ(copy.seen.size(), 200u);
  // The mono clip reaches the filter on both channels at its original level, although the source
  // volume is still 0.5.
  for (int k = 0; k < 100; ++k) {
    EXPECT_EQ(copy.seen[2 * k], clip->Data()[k]);
    EXPECT_EQ(copy.seen[2 * k + 1], clip->Data()[k]);
  }
}

// A constant through the master stage shows its gain sample by sample: a level change is
// a straight ramp of kLevelRampSeconds to exactly the level, then held; the ending fade a
// ramp from there to exact silence that later levels do not undo.
TEST(MixerMaster, EachChangeIsAShortRampAndTheEndingFadeStaysSilent) {
  Mixer mixer(48000);
  // With a left input of 1, the left output is the master gain itself; the right input of -1 shows
  // that both channels get the same gain.
  ConstantFilter constant(1.0f, -1.0f);
  AudioSource* s = NewSource(mixer);
  s->AddFilter(&constant);
  s->Play();
  auto gain_at = [](const std::vector<float>& out, int frame) { return out[2 * frame]; };

  EXPECT_EQ(gain_at(Render(mixer, 480), 479), 1.0f) << "0 dB: the samples untouched";
  EXPECT_TRUE(mixer.IsMasterSettled());

  mixer.SetOutputLevel(-12);
  EXPECT_FALSE(mixer.IsMasterSettled());
  const int ramp = static_cast<int>(Mixer::kLevelRampSeconds * 48000);
  auto out = Render(mixer, ramp + 480);
  // -12 dB is a factor of 10^(-0.6), about 0.251. The ramp spreads the difference of about 0.749
  // evenly over its frames.
  const float level = static_cast<float>(std::pow(10.0, -12 / 20.0));
  for (int k = 1; k < ramp; ++k) {
    const float step = gain_at(out, k - 1) - gain_at(out, k);
    ASSERT_NEAR(step, (1 - level) / static_cast<float>(ramp), 1e-6f) << k;
  }
  // The first frame already takes one step, so the last frame of the ramp, at index ramp - 1,
  // holds the level exactly.
  EXPECT_EQ(gain_at(out, ramp - 1), level);
  EXPECT_EQ(gain_at(out, ramp + 479), level);
  EXPECT_EQ(out[2 * (ramp + 479) + 1], -level);
  EXPECT_TRUE(mixer.IsMasterSettled());

  // Levels outside the range are held to it: -300 dB ends at 0.01, which is -40 dB, and 12 dB ends
  // at 1, which is 0 dB. NaN ends at 1 as well and must not reach the samples.
  for (double beyond : {-300.0, 12.0, std::nan("")}) {
    mixer.SetOutputLevel(beyond);
    out = Render(mixer, ramp + 1);
    EXPECT_NEAR(gain_at(out, ramp), beyond < -40 ? 0.01f : 1.0f, 1e-6f) << beyond;
  }

  mixer.FadeOutOutput();
  const int fade = static_cast<int>(Mixer::kEndingFadeSeconds * 48000);
  out = Render(mixer, fade + 480);
  // The fade falls strictly at each frame, without plateaus, and reaches exact zero on its last
  // one.
  for (int k = 1; k < fade; ++k) ASSERT_LT(gain_at(out, k), gain_at(out, k - 1)) << k;
  EXPECT_EQ(gain_at(out, fade - 1), 0.0f);
  mixer.SetOutputLevel(0);
  out = Render(mixer, ramp + 480);
  // The left input is positive, so even a small gain left over would show up as a maximum above 0.
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
  EXPECT_TRUE(mixer.IsMasterSettled());
  // The source refers to constant, which is declared after the mixer and so destroyed before it;
  // the source is therefore given up first.
  mixer.DestroySource(s);
}

TEST(MixerLowPass, ResponseIsASecondOrderButterworthAtTheCutoff) {
  // For a second-order Butterworth the power gain is 1 / (1 + (f / fc)^4). With the cutoff at 1000
  // Hz that is 1/2 or -3 dB at 1000, 1/17 or -12.3 dB at 2000, and 1/257 or -24.1 dB at 4000.
  struct Case {
    double frequency;
    double min_db, max_db;
  } cases[] = {
      {100, -0.05, 0.05},    // passband
      {1000, -3.2, -2.8},    // -3 dB at the cutoff
      {2000, -13.0, -11.6},  // -12.3 dB for the analog prototype
      {4000, -25.5, -23.0},  // -24.1 dB, about 12 dB per octave
      {15000, -200, -45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("frequency " + std::to_string(c.frequency));
    Mixer mixer{44100};
    mixer.SetResampler(&platform::CreateSoxrResampler);
    AudioSource* s = NewSource(mixer);
    SineFilter sine(c.frequency, mixer.OutputSampleRate());
    s->AddFilter(&sine);
    // Added after the sine so that it runs behind it and filters what the sine wrote.
    platform::LowPassFilter* lp = mixer.AddLowPassFilter(s);
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ(lp->CutoffFrequency(), 5000);
    lp->SetCutoffFrequency(1000);
    EXPECT_EQ(lp->CutoffFrequency(), 1000);
    s->Play();
    Render(mixer, 4410);  // the transient
    const auto fit = FitSine(Channel(Render(mixer, 22050), 0), c.frequency, 44100);
    // The sine goes in at amplitude 1, so the fitted amplitude is the filter's gain and needs no
    // reference level.
    const double db = 20 * std::log10(fit.amplitude);
    EXPECT_GE(db, c.min_db);
    EXPECT_LE(db, c.max_db);
  }
}

TEST(MixerLowPass, CutoffChangesWhilePlaying) {
  Mixer mixer{44100};
  mixer.SetResampler(&platform::CreateSoxrResampler);
  AudioSource* s = NewSource(mixer);
  SineFilter sine(2000, mixer.OutputSampleRate());
  s->AddFilter(&sine);
  platform::LowPassFilter* lp = mixer.AddLowPassFilter(s);
  // The tone at 2000 Hz lies two octaves above this cutoff, which costs about 24 dB. With the
  // cutoff at 8000 it lies two octaves below and loses only about 0.02 dB.
  lp->SetCutoffFrequency(500);
  s->Play();
  Render(mixer, 4410);
  const double low = FitSine(Channel(Render(mixer, 8820), 0), 2000, 44100).amplitude;
  lp->SetCutoffFrequency(8000);
  // A tenth of a second is rendered and thrown away after the change, so the fit sees the settled
  // response and not the transition.
  Render(mixer, 4410);
  const double high = FitSine(Channel(Render(mixer, 8820), 0), 2000, 44100).amplitude;
  EXPECT_LT(20 * std::log10(low), -20);
  EXPECT_GT(20 * std::log10(high), -0.5);
}

TEST(MixerResampler, OtherClipRatesKeepPitchAndPurity) {
  for (int rate : {48000, 22050, 32000, 96000, 8000}) {
    SCOPED_TRACE("clip rate " + std::to_string(rate));
    Mixer mixer{44100};
    mixer.SetResampler(&platform::CreateSoxrResampler);
    AudioSource* s = NewSource(mixer);
    s->SetClip(SineClip(1000, rate, 1.0, 0.5f));  // whole cycles: the loop is seamless
    s->SetLoop(true);
    s->Play();
    // Two and a half seconds of a one-second clip take in two loop points. Nothing is skipped at
    // the start, so the first frames count towards the residual too.
    const std::vector<float> left = Channel(Render(mixer, 44100 * 5 / 2), 0);
    EXPECT_NEAR(MeasureFrequency(left, 44100), 1000, 0.001);
    const auto fit = FitSine(left, 1000, 44100);
    EXPECT_NEAR(fit.amplitude, 0.5, 0.001);
    EXPECT_LT(fit.residual_db, -90) << "distortion or clicks at the loop points";
  }
}

TEST(MixerResampler, DownsamplingRemovesWhatTheOutputCannotCarry) {
  Mixer mixer{44100};
  mixer.SetResampler(&platform::CreateSoxrResampler);
  AudioSource* s = NewSource(mixer);
  s->SetClip(SineClip(30000, 96000, 1.0, 0.5f));  // would alias to 14100 Hz
  s->SetLoop(true);
  s->Play();
  const std::vector<float> left = Channel(Render(mixer, 44100), 0);
  // A sine of amplitude 0.5 has a mean square of 0.5 * 0.5 / 2 = 0.125. What comes out must be at
  // least 60 dB below that, so neither the tone nor its alias at 44100 - 30000 Hz may get through.
  EXPECT_LT(10 * std::log10(testing_support::MeanSquare(left) / 0.125), -60);
}

// The tone files' rate into the 48000 Hz output: inside the converter's passband what it
// adds to a tone stays 110 dB below it, the gain error apart, from the first frame of a
// looped start on.
TEST(MixerResampler, ToneFileRateIntoTheOutputAddsNothingAudibleInThePassband) {
  for (double hz : {100.0, 1000.0, 10000.0, 19845.0}) {
    SCOPED_TRACE(std::to_string(hz) + " Hz");
    Mixer mixer;
    ASSERT_EQ(mixer.OutputSampleRate(), 48000);
    mixer.SetResampler(&platform::CreateSoxrResampler);
    AudioSource* s = NewSource(mixer);
    s->SetClip(SineClip(hz, 44100, 1.0, 0.8f));  // whole cycles: a seamless loop
    s->SetLoop(true);
    s->Play();
    const std::vector<float> left = Channel(Render(mixer, 48000 * 3), 0);
    // The fit covers all three seconds, the start and both loop points included. Gain error is
    // judged by the fitted amplitude and everything else by the residual, so the two limits are
    // independent.
    const auto fit = FitSine(left, hz, 48000);
    EXPECT_NEAR(20 * std::log10(fit.amplitude / 0.8), 0, 0.01) << "gain error";
    EXPECT_LT(fit.residual_db, -110);
    EXPECT_NEAR(testing_support::MeasureFrequencyNear(left, 48000, hz), hz, 1e-3);
  }
}

TEST(MixerResampler, AConvertedOneShotEndsAndPlaysAgainFromItsStart) {
  Mixer mixer;
  mixer.SetResampler(&platform::CreateSoxrResampler);
  AudioSource* s = NewSource(mixer);
  const Clip clip = SineClip(1000, 44100, 0.5, 0.5f);
  s->SetClip(clip);
  s->Play();
  std::vector<float> first = Render(mixer, 48000);
  EXPECT_FALSE(s->IsPlaying());
  // Half a second of tone, then silence (the converter's tail rings out in a few ms).
  EXPECT_NEAR(testing_support::Peak(Channel(first, 0, 100, 23900)), 0.5f, 0.01f);
  // The half second of clip, 22050 frames, becomes 24000 at the output. From frame 30000 on the
  // samples must be exact zeros.
  EXPECT_EQ(testing_support::Peak(Channel(first, 0, 30000)), 0.0f);
  s->Play();
  const std::vector<float> again = Render(mixer, 48000);
  // Sample-for-sample equality shows that nothing of the first run is left in the converter when
  // Play starts the clip again.
  for (int k = 0; k < 24000; ++k) ASSERT_EQ(again[2 * k], first[2 * k]) << "frame " << k;
  // Without a converter such a clip stays silent, with one error line.
  Mixer bare;
  AudioSource* b = NewSource(bare);
  platform::LogCapture log;
  b->SetClip(clip);
  b->Play();
  EXPECT_EQ(testing_support::Peak(Channel(Render(bare, 4800), 0)), 0.0f);
  // The 4800 frames take 15 calls to Render, and the error is still logged once and not at each
  // call.
  EXPECT_EQ(log.Texts(platform::LogLevel::Error).size(), 1u);
}

// Renders on another thread while tone clips are converted, looped, restarted and ended:
// the rendering thread allocates and locks nothing (counted by a helper that stands in
// for the allocator and the mutex calls).
TEST(MixerResampler, TheRenderingThreadAllocatesAndLocksNothing) {
  // Runs as a separate process, so the counting does not take in the allocations and locks of the
  // test program itself.
  const auto r = testing_support::RunProcess(
      {std::string(VELTRANO_TEST_HELPERS) + "/render_allocations", "20"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  if (r.out == "skipped\n") GTEST_SKIP() << "the sanitizer's allocator is in the way";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // number of renders after it may differ from run to run.
  EXPECT_EQ(r.out.rfind("allocations 0 locks 0 renders ", 0), 0u) << r.out << r.err;
}

class MixerLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep the directories apart when several test programs or
    // tests run at the same time.
    dir_ = std::filesystem::temp_directory_path() /
           ("veltrano-mixer-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // A mixer starts without a decoder, and without one a load ends with no clip.
    mixer_.SetDecoder(&platform::DecodeWavWithSndfile);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  Mixer mixer_;
};

TEST_F(MixerLoadTest, ValidFilesLoadAtTheNextPoll) {
  using testing_support::PcmWav;
  testing_support::WriteBytes(Path("mono.wav"), PcmWav({0, 16384, -32768, 32767}, 1, 22050));
  testing_support::WriteBytes(Path("stereo.wav"), PcmWav({100, -100, 200, -200}, 2, 48000));

  auto mono = mixer_.LoadClip("file://" + Path("mono.wav"));
  auto stereo = mixer_.LoadClip("file://" + Path("stereo.wav"));
  // Nothing is finished before Poll, even though the files are already there. The single Poll
  // below completes both loads.
  EXPECT_FALSE(mono->IsDone());
  EXPECT_FALSE(mono->IsReadyToPlay());
  mixer_.Poll();
  ASSERT_TRUE(mono->IsDone());
  ASSERT_TRUE(mono->IsReadyToPlay()) << mono->Error();
  const Clip clip = mono->GetClip();
  EXPECT_EQ(clip->Name(), "mono");
  EXPECT_EQ(clip->Frames(), 4);
  EXPECT_EQ(clip->Channels(), 1);
  EXPECT_EQ(clip->Frequency(), 22050);
  // The 16-bit samples are divided by 32768, so 16384 becomes 0.5 and -32768 exactly -1, while the
  // largest positive value stays just below 1.
  EXPECT_EQ(clip->Data(), (std::vector<float>{0, 0.5f, -1, 32767 / 32768.0f}));

  ASSERT_TRUE(stereo->IsReadyToPlay()) << stereo->Error();
  EXPECT_EQ(stereo->GetClip()->Channels(), 2);
  EXPECT_EQ(stereo->GetClip()->Frames(), 2);
  EXPECT_EQ(stereo->GetClip()->Frequency(), 48000);
}

TEST_F(MixerLoadTest, BrokenFilesFailWithoutAClip) {
  using testing_support::PcmWav;
  // A thousand samples of two bytes each; cutting off the odd number of 101 bytes below leaves the
  // data ending in the middle of a sample.
  const std::string good = PcmWav(std::vector<std::int16_t>(1000, 7), 1, 44100);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"data cut short", good.substr(0, good.size() - 101)},
      {"header cut short", good.substr(0, 30)},
      {"not a WAV", "this is not a RIFF file, just some text"},
      {"empty", ""},
      {"no samples", PcmWav({}, 1, 44100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::WriteBytes(Path("bad.wav"), c.bytes);
    auto load = mixer_.LoadClip("file://" + Path("bad.wav"));
    mixer_.Poll();
    // A failed load is still reported as done, so a caller waiting on IsDone does not wait for
    // ever; it has to look at IsReadyToPlay to tell failure from success.
    EXPECT_TRUE(load->IsDone());
    EXPECT_FALSE(load->IsReadyToPlay());
    EXPECT_EQ(load->GetClip(), nullptr);
    EXPECT_FALSE(load->Error().empty());
  }
  for (const std::string& url :
       {"file://" + Path("missing.wav"), Path("bad.wav"), std::string("http://127.0.0.1/x.wav")}) {
    SCOPED_TRACE(url);
    auto load = mixer_.LoadClip(url);
    mixer_.Poll();
    EXPECT_TRUE(load->IsDone());
    EXPECT_EQ(load->GetClip(), nullptr);
  }
  Mixer no_decoder;
  auto load = no_decoder.LoadClip("file://" + Path("bad.wav"));
  no_decoder.Poll();
  EXPECT_TRUE(load->IsDone());
  EXPECT_EQ(load->GetClip(), nullptr);
}

TEST(MixerSources, PlayOnAwakeStartsAtThePollAfterCreation) {
  Mixer mixer{44100};
  mixer.SetResampler(&platform::CreateSoxrResampler);
  // Keeps the setting a new source comes with, which is to play on awake; the other source has it
  // switched off by NewSource.
  AudioSource* awake = mixer.CreateSource("awake");
  AudioSource* quiet = NewSource(mixer);
  EXPECT_FALSE(awake->IsPlaying());
  mixer.Poll();
  EXPECT_TRUE(awake->IsPlaying());
  EXPECT_FALSE(quiet->IsPlaying());
  awake->Stop();
  // After Stop a further Poll must not start the source again, or it could not be kept silent.
  mixer.Poll();
  EXPECT_FALSE(awake->IsPlaying()) << "awakes once";
}

// The audio thread renders all the time while the main thread swaps clips, adds and removes
// filters and sources. Run under the sanitizer build, this catches a clip or filter used
// after the main thread let it go.
TEST(MixerThreads, MainThreadChangesNeverReachFreedObjects) {
  Mixer mixer{44100};
  mixer.SetResampler(&platform::CreateSoxrResampler);
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  // Stands in for the audio device by rendering without pause. It uses the mixer and both atomics
  // by reference, so it has to be joined before they go out of scope.
  std::thread audio([&] {
    std::vector<float> out(2 * 256);
    while (!stop.load()) {
      mixer.Render(out.data(), 256);
      for (float v : out)
        if (!std::isfinite(v)) std::abort();
      blocks.fetch_add(1);
    }
  });

  class Guarded : public AudioFilter {
   public:
    // [audio thread]
    void OnAudioFilterRead(float* data, int length, int) override {
      // The flag is set only after RemoveFilter has returned. A call that sees it set means the
      // rendering thread entered the filter when its owner was already free to delete it.
      if (removed.load()) late_calls.fetch_add(1);
      for (int i = 0; i < length; ++i) data[i] *= 0.5f;
    }
    std::atomic<bool> removed{false};
    std::atomic<int> late_calls{0};
  };

  AudioSource* s = NewSource(mixer);
  s->SetLoop(true);
  int late = 0;
  for (int k = 0; k < 300; ++k) {
    // The rate alternates, so every second clip goes through the converter and the others play
    // directly. The previous clip is let go here, possibly while it is being rendered.
    s->SetClip(SineClip(100 + k, k % 2 ? 44100 : 48000, 0.01, 0.5f));
    s->Play();
    s->SetVolume((k % 10) / 10.0f);
    {
      auto filter = std::make_unique<Guarded>();
      s->AddFilter(filter.get());
      std::this_thread::yield();
      s->RemoveFilter(filter.get());
      filter->removed.store(true);
      std::this_thread::yield();
      // Read before the end of this block, where the filter is deleted.
      late += filter->late_calls.load();
    }
    if (k % 7 == 0) s->Stop();
    if (k % 50 == 0) {
      // Takes the source away while it is still playing and possibly in the middle of a block, the
      // hardest moment for DestroySource.
      AudioSource* extra = NewSource(mixer, -1);
      extra->SetClip(SineClip(1000, 44100, 0.01, 0.1f));
      extra->Play();
      std::this_thread::yield();
      mixer.DestroySource(extra);
    }
    mixer.Poll();
  }
  // Lets go of the last clip while the audio thread is still running, so that this release is
  // exercised as well. The wait below makes sure at least ten blocks were rendered before the
  // thread is stopped.
  s->SetClip(nullptr);
  while (blocks.load() < 10) std::this_thread::yield();
  stop.store(true);
  audio.join();
  // One more Poll after the thread has ended, when nothing else uses the mixer.
  mixer.Poll();
  EXPECT_EQ(late, 0);
}

}  // namespace
