/*
 * Fills the main output's buffers with a left and a right sine while the main thread starts, stops
 * and retunes it. OnAudioFilterRead loads the settings once per buffer, so a new frequency is
 * heard from the next buffer on, and it carries timeIndex from one buffer to the next. Start has
 * to run before _Play, _Stop and Update, because it creates the source they use.
 */
#include "tone/freqfrency_generator.h"

#include <cmath>

namespace tone {

namespace {
// Relaxed order is enough because each field is used on its own; a left and a right change may
// land in different buffers.
constexpr auto kRelaxed = std::memory_order_relaxed;
}

FreqfrencyGenerator::FreqfrencyGenerator(platform::Services& services,
                                         platform::AudioSource* emission_output)
    : s_(services), emission_output_(emission_output) {
  if (emission_output_) emission_output_->AddFilter(this);
}

FreqfrencyGenerator::~FreqfrencyGenerator() {
  // The mixer must not call back into a destroyed generator.
  if (emission_output_) emission_output_->RemoveFilter(this);
  if (audioSource) s_.audio.DestroySource(audioSource);
}

void FreqfrencyGenerator::_SetFreqfrency(float ChannelL, float ChannelR) {
  if (frequencyL.load(kRelaxed) != ChannelL) frequencyL.store(ChannelL, kRelaxed);
  if (frequencyR.load(kRelaxed) != ChannelR) frequencyR.store(ChannelR, kRelaxed);
}

void FreqfrencyGenerator::_Play() {
  if (audioSource->IsPlaying()) return;
  timeIndex.store(0, kRelaxed);
  audioSource->Play();
}

void FreqfrencyGenerator::_Stop() {
  if (!audioSource->IsPlaying()) return;
  timeIndex.store(0, kRelaxed);
  audioSource->Stop();
}

// [audio thread]
float FreqfrencyGenerator::CreateSine(int timeIndex, float frequency, float sampleRate) {
  return std::sin(static_cast<float>(timeIndex) * 6.2831855f * frequency / sampleRate);
}

// [audio thread]
void FreqfrencyGenerator::OnAudioFilterRead(float* data, int length, int channels) {
  if (channels < 1) return;
  const float rate = sampleRate.load(kRelaxed);
  const float wave_length = waveLengthInSeconds.load(kRelaxed);
  const float fL = std::trunc(frequencyL.load(kRelaxed));
  const float fR = std::trunc(frequencyR.load(kRelaxed));
  int index = timeIndex.load(kRelaxed);
  for (int k = 0; k < length; k += channels) {
    data[k] = CreateSine(index, fL, rate);
    if (channels == 2) data[k + 1] = CreateSine(index, fR, rate);
    ++index;
    // With 48000 Hz and 2 s the index runs from 0 to 95999. Frequencies are cut to whole hertz, so
    // such a wrap falls on a full cycle (440 Hz: 880 cycles) and makes no click.
    if (!(rate * wave_length > static_cast<float>(index))) index = 0;
  }
  // A reset from the main thread during this buffer may be overwritten here; the main
  // thread's next reset wins again, as with any single-field handover.
  timeIndex.store(index, kRelaxed);
}

void FreqfrencyGenerator::Start() {
  audioSource = s_.audio.CreateSource("FreqfrencyGenerator");
  audioSource->SetPlayOnAwake(false);
  audioSource->SetSpatialBlend(0);
  audioSource->Stop();
}

void FreqfrencyGenerator::Update() {
  if (s_.input.GetKeyDown(platform::Key::Space)) {
    if (audioSource->IsPlaying()) {
      audioSource->Stop();
    } else {
      timeIndex.store(0, kRelaxed);
      audioSource->Play();
    }
  }
  if (audioSource->Volume() < 0.05f && audioSource->IsPlaying()) audioSource->Stop();
}

}  // namespace tone
