// ProceduralAudio: the buffer fill (mix extremes, phase step and reset, channel layouts)
// called directly, and the low-pass effect measured on what the real mixer renders.
#include "utilities/procedural_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "audio_analysis.h"
#include "platform/mixer/mixer.h"
#include "platform/null/null_audio.h"

namespace {

using utilities::ProceduralAudio;

constexpr float kTwoPi = 6.2831855f;

// Fills buffers by calling the callback directly, as the audio thread would.
class ProceduralFillTest : public ::testing::Test {
 protected:
  ProceduralFillTest() : source(audio.CreateSource("noise")), tone(audio, source) { tone.Awake(); }
  std::vector<float> Fill(std::size_t values, int channels) {
    std::vector<float> data(values, 99.0f);
    tone.OnAudioFilterRead(data.data(), static_cast<int>(data.size()), channels);
    return data;
  }
  platform::Mixer audio{48000};  // only for its output rate here
  platform::AudioSource* source;
  ProceduralAudio tone;
};

TEST_F(ProceduralFillTest, MixExtremes) {
  struct Case {
    const char* name;
    float ratio, offset, gain;
    double lo, hi;  // the range the values must fill
  } cases[] = {
      {"pure noise", 1, 0, 0.05f, -1, 1},
      {"pure noise with offset", 1, 0.25f, 0.05f, -0.75, 1.25},
      {"pure sine", 0, 0.5f, 0.05f, -0.05, 0.05},
      {"pure sine, full gain", 0, 0, 1, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tone.noiseRatio = c.ratio;
    tone.offset = c.offset;
    tone.gain = c.gain;
    const std::vector<float> x = Fill(96000, 1);
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    const double span = c.hi - c.lo;
    EXPECT_GE(*lo, c.lo - 1e-6);
    EXPECT_LE(*lo, c.lo + span * 0.001);
    EXPECT_GE(*hi, c.hi - span * 0.001);
    if (c.ratio == 1) {
      EXPECT_LT(*hi, c.hi);  // the draw is in [0, 1)
      // Uniform: ten equal bins hold a tenth each.
      int bins[10] = {};
      for (float v : x) ++bins[std::min(9, static_cast<int>((v - c.lo) / span * 10))];
      for (int b : bins) EXPECT_NEAR(b / 96000.0, 0.1, 0.006);
    } else {
      EXPECT_LE(*hi, c.hi + 1e-6);
    }
  }
}

TEST_F(ProceduralFillTest, PhaseStepsAt440HertzAndRestartsAtZeroOncePerPeriod) {
  tone.noiseRatio = 0;
  tone.gain = 1;
  const std::vector<float> x = Fill(4800, 1);
  EXPECT_NEAR(tone.Increment(), 0.0576, 5e-5);
  // The phase is set to 0 (not reduced by 2π), so each period ends with an exact 0.
  std::vector<std::size_t> zeros;
  for (std::size_t k = 0; k < x.size(); ++k)
    if (x[k] == 0.0f) zeros.push_back(k);
  ASSERT_GE(zeros.size(), 40u);
  const std::size_t period = static_cast<std::size_t>(std::ceil(kTwoPi / tone.Increment()));
  for (std::size_t k = 1; k < zeros.size(); ++k) EXPECT_EQ(zeros[k] - zeros[k - 1], period);
  EXPECT_GE(tone.Phase(), 0);
  EXPECT_LE(tone.Phase(), kTwoPi);
  // The phase runs on across buffers.
  const float before = tone.Phase();
  Fill(1, 1);
  const float expected = before + tone.Increment() > kTwoPi ? 0 : before + tone.Increment();
  EXPECT_FLOAT_EQ(tone.Phase(), expected);
}

TEST_F(ProceduralFillTest, ChannelLayouts) {
  struct Case {
    int channels;
    std::size_t values;
    std::size_t samples;  // new samples, one phase step each
  } cases[] = {{1, 2048, 2048}, {2, 2048, 1024}, {3, 2049, 2049}, {2, 2049, 1025}};
  tone.noiseRatio = 0;
  tone.gain = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    SCOPED_TRACE(c.values);
    ProceduralAudio fresh(audio, audio.CreateSource("layout"));
    fresh.Awake();
    fresh.noiseRatio = 0;
    fresh.gain = 1;
    std::vector<float> data(c.values + 1, 99.0f);  // one guard value past the buffer
    fresh.OnAudioFilterRead(data.data(), static_cast<int>(c.values), c.channels);
    EXPECT_EQ(data.back(), 99.0f);
    const float step = fresh.Increment();
    const std::size_t stride = c.channels == 2 ? 2 : 1;
    for (std::size_t k = 0; k < std::min<std::size_t>(c.samples, 100); ++k) {
      EXPECT_NEAR(data[k * stride], std::sin((k + 1) * step), 2e-5) << k;
      if (stride == 2 && k * 2 + 1 < c.values) {
        EXPECT_EQ(data[k * 2 + 1], data[k * 2]);
      }
    }
  }
}

TEST_F(ProceduralFillTest, StereoNoiseIsTheSameOnBothChannels) {
  const std::vector<float> x = Fill(2048, 2);
  int distinct = 0;
  for (std::size_t k = 0; k < x.size(); k += 2) {
    EXPECT_EQ(x[k], x[k + 1]);
    if (k > 0 && x[k] != x[k - 2]) ++distinct;
  }
  EXPECT_EQ(distinct, 1023);
}

TEST(ProceduralAudioTest, WithoutALowPassEffectTheFrameStepDoesNothing) {
  platform::NullAudio audio;
  auto* source = static_cast<platform::NullAudioSource*>(audio.CreateSource("noise"));
  ProceduralAudio tone(audio, source);
  tone.Awake();
  tone.Update();
  EXPECT_EQ(tone.LowPass(), nullptr);
  EXPECT_EQ(tone.SamplingFrequency(), 44100);
  ASSERT_EQ(source->filters.size(), 1u);
  EXPECT_EQ(source->filters[0], &tone);
}

// The tone through the real mixer and its low-pass effect.
class ProceduralFilterTest : public ::testing::Test {
 protected:
  static constexpr int kRate = 48000;
  ProceduralFilterTest() : source(mixer.CreateSource("noise")), tone(mixer, source) {
    tone.noiseRatio = 0;
    tone.gain = 1;
    tone.Awake();
    source->Play();
  }
  // Renders `seconds` and returns the left channel after the first 0.1 s (the filter's
  // transient after a cutoff change).
  std::vector<float> Render(double seconds) {
    std::vector<float> stereo(static_cast<std::size_t>(seconds * kRate) * 2);
    mixer.Render(stereo.data(), static_cast<int>(stereo.size() / 2));
    return testing_support::Channel(stereo, 0, kRate / 10);
  }
  double ToneDb(float cutoff, double* measured_hz) {
    tone.cutoffOff = cutoff;
    tone.Update();
    const std::vector<float> x = Render(0.5);
    *measured_hz = testing_support::MeasureFrequency(x, kRate);
    return 20 * std::log10(testing_support::FitSine(x, *measured_hz, kRate).amplitude);
  }
  platform::Mixer mixer{kRate};
  platform::AudioSource* source;
  ProceduralAudio tone;
};

// Second-order Butterworth, the response the effect is designed for.
double ButterworthDb(double f, double fc) {
  return -10 * std::log10(1 + std::pow(f / fc, 4));
}

TEST_F(ProceduralFilterTest, LowPassResponse) {
  struct Case {
    float tone_hz, cutoff;
  } cases[] = {{100, 100}, {400, 100}, {400, 800}, {800, 800}, {1600, 800}, {3200, 800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tone_hz);
    SCOPED_TRACE(c.cutoff);
    tone.frequency = c.tone_hz;
    double hz = 0;
    const double open = ToneDb(22000, &hz);  // reference: the effect wide open
    const double filtered = ToneDb(c.cutoff, &hz);
    EXPECT_NEAR(filtered - open, ButterworthDb(hz, c.cutoff), 0.5) << "at " << hz << " Hz";
  }
}

TEST_F(ProceduralFilterTest, CutoffFollowsTheFlagAtTheNextFrame) {
  tone.frequency = 400;
  double hz = 0;
  const double open = ToneDb(22000, &hz);
  tone.cutoffOff = 100;
  tone.Update();
  EXPECT_EQ(tone.LowPass()->CutoffFrequency(), 100);
  const std::vector<float> off = Render(0.4);
  EXPECT_NEAR(20 * std::log10(testing_support::FitSine(off, hz, kRate).amplitude) - open,
              ButterworthDb(hz, 100), 0.5);

  tone.cutOff = true;
  // Until the frame step runs, the effect keeps the old cutoff.
  EXPECT_EQ(tone.LowPass()->CutoffFrequency(), 100);
  const std::vector<float> pending = Render(0.4);
  EXPECT_NEAR(testing_support::RelativeDb(pending, off), 0, 0.1);
  tone.Update();
  EXPECT_EQ(tone.LowPass()->CutoffFrequency(), 800);
  const std::vector<float> on = Render(0.4);
  EXPECT_NEAR(20 * std::log10(testing_support::FitSine(on, hz, kRate).amplitude) - open,
              ButterworthDb(hz, 800), 0.5);
  EXPECT_GT(testing_support::RelativeDb(on, off), 20);
}

}  // namespace
