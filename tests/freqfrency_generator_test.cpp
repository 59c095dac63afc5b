/*
 * Checks a two-channel sine generator, partly through a real 48 kHz mixer and partly by calling
 * its audio callback directly. The Rig tests set frequencies, render interleaved stereo and
 * measure the channels, while the direct tests place the shared sample counter timeIndex by hand
 * and compare single samples. The last test renders on a second thread while the main thread
 * writes frequencies and the counter.
 */
#include "tone/freqfrency_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "audio_analysis.h"
#include "fake_services.h"
#include "platform/mixer/mixer.h"

namespace {

using testing_support::Channel;
using testing_support::FakeServices;
using testing_support::MeasureFrequency;

// The real mixer at the generator's rate with the generator on a playing main source.
struct Rig {
  Rig() : mixer(48000) {
    main = mixer.CreateSource("main");
    main->SetPlayOnAwake(false);
    gen = std::make_unique<tone::FreqfrencyGenerator>(f.services, main);
    gen->Start();
    main->Play();
  }
  std::vector<float> Render(int frames) {
    std::vector<float> out(2 * frames);
    mixer.Render(out.data(), frames);
    return out;
  }
  // Members are destroyed in reverse order, so the generator goes before the mixer and the
  // services it was built on.
  FakeServices f;
  platform::Mixer mixer;
  platform::AudioSource* main;
  std::unique_ptr<tone::FreqfrencyGenerator> gen;
};

TEST(FreqfrencyGenerator, TruncatedFrequenciesOnTheirOwnChannels) {
  Rig r;
  // The fraction is dropped, not rounded: 440.9 sounds as 440, where rounding would give 441 on
  // both channels.
  r.gen->_SetFreqfrency(440.9f, 441.2f);
  auto out = r.Render(48000);
  EXPECT_NEAR(MeasureFrequency(Channel(out, 0), 48000), 440.0, 0.01);
  EXPECT_NEAR(MeasureFrequency(Channel(out, 1), 48000), 441.0, 0.01);
  EXPECT_NEAR(testing_support::Peak(Channel(out, 0)), 1.0f, 1e-3);  // full scale at volume 1

  // The main source's volume governs what is heard.
  r.main->SetVolume(0.25f);
  out = r.Render(4800);
  EXPECT_NEAR(testing_support::Peak(Channel(out, 0)), 0.25f, 1e-3);
  r.main->Stop();
  out = r.Render(4800);
  EXPECT_EQ(testing_support::Peak(Channel(out, 0)), 0.0f);
}

TEST(FreqfrencyGenerator, CounterWrapsOnAWholeCycleWithoutAJump) {
  FakeServices f;
  tone::FreqfrencyGenerator g(f.services, nullptr);
  g._SetFreqfrency(1000, 1000);
  // 20 frames from 95990 reach 96010, which wraps at 96000 to 10. 96000 samples are two seconds,
  // so a whole-hertz tone ends there on a full cycle.
  g.timeIndex = 95990;
  std::vector<float> buf(2 * 20);
  g.OnAudioFilterRead(buf.data(), static_cast<int>(buf.size()), 2);
  EXPECT_EQ(g.timeIndex.load(), 10);
  EXPECT_EQ(buf[2 * 10], 0.0f);  // counter 0 again
  const float step = 2 * 3.14159265f * 1000 / 48000;
  // Neighbouring samples of a sine differ by at most the phase step, here 2π·1000/48000 or about
  // 0.131; the extra 1% absorbs float rounding.
  for (int k = 1; k < 20; ++k)
    EXPECT_LT(std::fabs(buf[2 * k] - buf[2 * (k - 1)]), step * 1.01f) << k;
  EXPECT_EQ(tone::FreqfrencyGenerator::CreateSine(0, 1000, 48000), 0.0f);
  // Single precision in the written order.
  EXPECT_EQ(tone::FreqfrencyGenerator::CreateSine(12345, 440, 48000),
            std::sin(12345.0f * 6.2831855f * 440.0f / 48000.0f));
}

TEST(FreqfrencyGenerator, MonoBufferGetsTheLeftAndWiderBuffersKeepTheirOtherSamples) {
  FakeServices f;
  tone::FreqfrencyGenerator g(f.services, nullptr);
  g._SetFreqfrency(300, 900);
  std::vector<float> mono(64);
  g.OnAudioFilterRead(mono.data(), 64, 1);
  for (int k = 0; k < 64; ++k)
    EXPECT_EQ(mono[k], tone::FreqfrencyGenerator::CreateSine(k, 300, 48000));

  g.timeIndex = 0;
  std::vector<float> four(4 * 8, 7.0f);
  // The length counts floats, so 32 over 4 channels are 8 frames. Slot 1 holds the right tone in
  // stereo but must keep its 7 here.
  g.OnAudioFilterRead(four.data(), 32, 4);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(four[4 * k], tone::FreqfrencyGenerator::CreateSine(k, 300, 48000));
    EXPECT_EQ(four[4 * k + 1], 7.0f);
    EXPECT_EQ(four[4 * k + 3], 7.0f);
  }
}

TEST(FreqfrencyGenerator, FrequencyChangeKeepsTheCounter) {
  Rig r;
  r.gen->_SetFreqfrency(100, 200);
  r.Render(1000);
  const int before = r.gen->timeIndex;
  r.gen->_SetFreqfrency(150, 250);
  auto out = r.Render(48000);
  EXPECT_EQ(r.gen->timeIndex.load(), (before + 48000) % 96000);
  EXPECT_NEAR(MeasureFrequency(Channel(out, 0), 48000), 150.0, 0.01);
  EXPECT_NEAR(MeasureFrequency(Channel(out, 1), 48000), 250.0, 0.01);
}

TEST(FreqfrencyGenerator, SpaceKeyTogglesItsOwnSourceAndLowVolumeStopsIt) {
  FakeServices f;
  tone::FreqfrencyGenerator g(f.services, nullptr);
  g.Start();
  ASSERT_NE(g.audioSource, nullptr);
  EXPECT_FALSE(g.audioSource->IsPlaying());
  g.timeIndex = 500;
  f.input.SetKeyDown(platform::Key::Space);
  g.Update();
  EXPECT_TRUE(g.audioSource->IsPlaying());
  EXPECT_EQ(g.timeIndex.load(), 0);
  g.timeIndex = 77;
  g.Update();  // the same frame's key again: it stops
  EXPECT_FALSE(g.audioSource->IsPlaying());
  // Clears the Space key first; otherwise Update would stop the source because of the key and the
  // volume check would prove nothing.
  f.input.BeginFrame();
  g._Play();
  g.audioSource->SetVolume(0.04f);
  g.Update();
  EXPECT_FALSE(g.audioSource->IsPlaying());
}

// The audio thread renders while the main thread changes frequencies and restarts the
// counter; run under ThreadSanitizer in CI.
TEST(FreqfrencyGenerator, AudioThreadAgainstMainThread) {
  Rig r;
  std::atomic<bool> stop{false};
  std::atomic<int> buffers{0};
  std::thread audio([&] {
    std::vector<float> out(2 * 256);
    while (!stop.load()) {
      r.mixer.Render(out.data(), 256);
      ++buffers;
    }
  });
  // Keeps writing until 300 buffers are rendered, so the two threads are sure to overlap however
  // they are scheduled.
  for (int k = 0; buffers.load() < 300; ++k) {
    r.gen->_SetFreqfrency(100.0f + k % 1000, 200.0f + k % 1000);
    if (k % 100 == 0) r.gen->timeIndex = 0;
  }
  stop = true;
  audio.join();
  // The final count depends on timing, so only its upper bound can be checked.
  EXPECT_LT(r.gen->timeIndex.load(), 96000);
}

}  // namespace
