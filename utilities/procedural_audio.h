// A mix of white noise and a sine tone written sample by sample into an audio source's
// buffers, with the source's low-pass effect switched between two cutoffs every frame.
// Fields the audio thread reads are single atomic 32-bit values (relaxed): a change made
// during a buffer may take effect part-way through it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/audio.h"
#include "platform/scene.h"

namespace utilities {

class ProceduralAudio : public platform::Component, public platform::AudioFilter {
 public:
  // Fills `output`'s buffers. The low-pass effect is added to `output` right after this
  // component, so it filters what the component writes (filters run in the order added).
  ProceduralAudio(platform::Audio& audio, platform::AudioSource* output);
  ~ProceduralAudio() override;
  ProceduralAudio(const ProceduralAudio&) = delete;
  ProceduralAudio& operator=(const ProceduralAudio&) = delete;

  std::atomic<float> noiseRatio{0.5f};
  std::atomic<float> offset{0};
  float cutoffOn = 800;  // main thread only, like the two below
  float cutoffOff = 100;
  bool cutOff = false;
  std::atomic<float> frequency{440};
  std::atomic<float> gain{0.05f};

  void Awake() override;
  void Update() override;
  void OnAudioFilterRead(float* data, int length, int channels) override;  // [audio thread]

  // For diagnostics and tests; written by the audio thread.
  float SamplingFrequency() const { return sampling_frequency.load(std::memory_order_relaxed); }
  float Increment() const { return increment.load(std::memory_order_relaxed); }
  float Phase() const { return phase.load(std::memory_order_relaxed); }
  platform::LowPassFilter* LowPass() const { return lowPassFilter; }

 private:
  // xorshift64*: no allocation, no lock, enough for noise.
  class Random {
   public:
    explicit Random(std::uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    double NextDouble();  // [audio thread] uniform in [0, 1)

   private:
    std::uint64_t state_;
  };

  std::atomic<float> sampling_frequency{48000};
  std::atomic<float> increment{0};
  std::atomic<float> phase{0};
  Random rand;  // audio thread only once the filter is published
  platform::LowPassFilter* lowPassFilter = nullptr;
  platform::Audio& audio_;
  platform::AudioSource* output_;
};

// The companion component of the noise tone: no fields and no behaviour.
class ProceduralAudioController : public platform::Component {};

static_assert(std::atomic<float>::is_always_lock_free);

}  // namespace utilities
