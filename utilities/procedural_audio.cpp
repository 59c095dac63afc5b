/*
 * Synthesises noise and a sine tone inside the mixer's callback. The constructor registers the
 * component as a filter, after which OnAudioFilterRead may run on the audio thread while the main
 * thread changes the atomic settings. Awake supplies the output's sample rate, and Update only
 * steers the low-pass cutoff.
 */
#include "utilities/procedural_audio.h"

#include <cmath>
#include <random>

namespace utilities {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

std::uint64_t PlatformSeed() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace

// [audio thread]
double ProceduralAudio::Random::NextDouble() {
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  // The top 53 bits fill a double's precision exactly; times 2^-53 the largest result stays just
  // below 1.
  return static_cast<double>((state_ * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
}

ProceduralAudio::ProceduralAudio(platform::Audio& audio, platform::AudioSource* output)
    : rand(PlatformSeed()), audio_(audio), output_(output) {
  if (!output_) return;
  output_->AddFilter(this);
  lowPassFilter = audio_.AddLowPassFilter(output_);
}

ProceduralAudio::~ProceduralAudio() {
  // Returns once the mixer can no longer call into this component.
  if (output_) output_->RemoveFilter(this);
}

void ProceduralAudio::Awake() {
  sampling_frequency.store(static_cast<float>(audio_.OutputSampleRate()), kRelaxed);
  Update();
}

void ProceduralAudio::Update() {
  if (lowPassFilter) lowPassFilter->SetCutoffFrequency(cutOff ? cutoffOn : cutoffOff);
}

// [audio thread]
void ProceduralAudio::OnAudioFilterRead(float* data, int length, int channels) {
  const float f = frequency.load(kRelaxed);
  // Radians per step, 2 * pi * f / rate: 440 Hz at 48000 gives about 0.0576. The rate starts at
  // 48000, so a buffer filled before Awake does not divide by zero.
  const float step = (f + f) * kPi / sampling_frequency.load(kRelaxed);
  increment.store(step, kRelaxed);
  const float ratio = noiseRatio.load(kRelaxed);
  const double shift = offset.load(kRelaxed);
  const float amplitude = gain.load(kRelaxed);
  float ph = phase.load(kRelaxed);
  // length counts values, not frames: stereo fills both channels in one pass, so phase and noise
  // advance once per frame.
  for (int i = 0; i < length; ++i) {
    const double r = rand.NextDouble();
    ph += step;
    if (ph > kTwoPi) ph = 0;
    const auto noise = static_cast<float>(2.0 * r - 1.0 + shift);
    const float sample = ratio * noise + (1 - ratio) * (amplitude * std::sin(ph));
    data[i] = sample;
    // An odd-length stereo buffer has no partner for its last value.
    if (channels == 2 && i + 1 < length) data[++i] = sample;
  }
  phase.store(ph, kRelaxed);
}

}  // namespace utilities
