// The tone engine's costs: writing the default tone file, and the mixer's render time per
// second of stereo output.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/log.h"
#include "platform/mixer/mixer.h"
#include "platform/mixer/soxr_resampler.h"
#include "platform/std/std_files.h"
#include "tone/wav_engine.h"

namespace {

constexpr int kRate = 44100;
constexpr int kCallbackFrames = 1024;  // the SDL device's buffer

// Renders one second of output the way the device callback asks for it.
void RenderOneSecond(platform::Mixer& mixer, std::vector<float>& out) {
  const int rate = mixer.OutputSampleRate();
  for (int done = 0; done < rate; done += kCallbackFrames)
    mixer.Render(out.data(), std::min(kCallbackFrames, rate - done));
}

void BM_ToneFileSynthesisAndWrite(benchmark::State& state) {
  platform::Log::SetLevel(platform::LogLevel::Error);
  const auto dir =
      std::filesystem::temp_directory_path() / ("veltrano-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto files = platform::CreateStdFiles(dir.string());
  tone::wavEngine engine(*files);
  const std::string path = (dir / "vtrM.wav").string();
  for (auto _ : state) {
    if (!engine.WriteToneFile(path, 1000)) state.SkipWithError("cannot write the tone file");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ToneFileSynthesisAndWrite)->Unit(benchmark::kMillisecond);

// The tone-file path: one looped 8 s mono clip at 44100 Hz, converted to the output rate.
void BM_MixerSecondOfLoopedToneClip(benchmark::State& state) {
  platform::Mixer mixer;
  mixer.SetResampler(&platform::CreateSoxrResampler);
  auto clip = std::make_shared<platform::AudioClip>("tone", 8 * kRate, 1, kRate);
  std::vector<float> data(8 * kRate);
  for (std::size_t k = 0; k < data.size(); ++k)
    data[k] = 0.8f * static_cast<float>(std::sin(2 * 3.141592653589793 * 528 * k / kRate));
  clip->SetData(data.data(), data.size(), 0);
  platform::AudioSource* s = mixer.CreateSource("main");
  s->SetClip(clip);
  s->SetLoop(true);
  s->Play();
  std::vector<float> out(2 * kCallbackFrames);
  for (auto _ : state) {
    RenderOneSecond(mixer, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_MixerSecondOfLoopedToneClip)->Unit(benchmark::kMicrosecond);

// The same tone at the output rate, played sample for sample (the files above 19845 Hz).
void BM_MixerSecondOfResampledClip(benchmark::State& state) {
  platform::Mixer mixer;
  mixer.SetResampler(&platform::CreateSoxrResampler);
  auto clip = std::make_shared<platform::AudioClip>("tone", 48000, 1, 48000);
  std::vector<float> data(48000);
  for (std::size_t k = 0; k < data.size(); ++k)
    data[k] = 0.8f * static_cast<float>(std::sin(2 * 3.141592653589793 * 528 * k / 48000));
  clip->SetData(data.data(), data.size(), 0);
  platform::AudioSource* s = mixer.CreateSource("main");
  s->SetClip(clip);
  s->SetLoop(true);
  s->Play();
  std::vector<float> out(2 * kCallbackFrames);
  for (auto _ : state) {
    RenderOneSecond(mixer, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_MixerSecondOfResampledClip)->Unit(benchmark::kMicrosecond);

// The real-time path: a source without a clip whose DSP callback writes a sine per channel.
class SineCallback : public platform::AudioFilter {
 public:
  // [audio thread]
  void OnAudioFilterRead(float* data, int length, int channels) override {
    for (int i = 0; i < length; i += channels) {
      const float t = static_cast<float>(index_) * 6.2831855f;
      data[i] = std::sin(t * 440.0f / 48000.0f);
      if (channels == 2) data[i + 1] = std::sin(t * 441.0f / 48000.0f);
      if (++index_ >= 96000) index_ = 0;
    }
  }

 private:
  int index_ = 0;
};

void BM_MixerSecondOfDspCallbackSine(benchmark::State& state) {
  platform::Mixer mixer;
  mixer.SetResampler(&platform::CreateSoxrResampler);
  SineCallback sine;
  platform::AudioSource* s = mixer.CreateSource("main");
  s->AddFilter(&sine);
  s->Play();
  std::vector<float> out(2 * kCallbackFrames);
  for (auto _ : state) {
    RenderOneSecond(mixer, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_MixerSecondOfDspCallbackSine)->Unit(benchmark::kMicrosecond);

}  // namespace
