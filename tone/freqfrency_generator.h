// The real-time sine generator: computes a left and a right sine sample by sample in the
// audio callback of the main output. Frequencies and the counter are single atomic
// 32-bit fields shared with the audio thread without locks.
#pragma once

#include <atomic>

#include "platform/audio.h"
#include "platform/services.h"

namespace tone {

class FreqfrencyGenerator : public platform::Component, public platform::AudioFilter {
 public:
  // `emission_output` is the main audio source whose buffers the callback writes (its play
  // and volume govern what is heard); the generator adds its own source at start.
  FreqfrencyGenerator(platform::Services& services, platform::AudioSource* emission_output);
  ~FreqfrencyGenerator() override;

  std::atomic<float> frequencyL{0};
  std::atomic<float> frequencyR{0};
  std::atomic<float> sampleRate{48000};
  std::atomic<float> waveLengthInSeconds{2};
  platform::AudioSource* audioSource = nullptr;
  std::atomic<int> timeIndex{0};

  void _SetFreqfrency(float ChannelL, float ChannelR);
  void _Play();
  void _Stop();
  static float CreateSine(int timeIndex, float frequency, float sampleRate);  // [audio thread]

  void OnAudioFilterRead(float* data, int length, int channels) override;  // [audio thread]
  void Start() override;
  void Update() override;

 private:
  platform::Services& s_;
  platform::AudioSource* emission_output_;
};

static_assert(std::atomic<float>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

}  // namespace tone
