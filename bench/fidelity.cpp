// Audio fidelity of both tone paths, from an offline render of the real mixer at its
// output rate: the measured frequency and its error, the level against a 1 kHz tone, what
// a sine at the tone's frequency does not explain, the channel separation of a pair; then
// what the rate converter itself adds to tones inside its passband, with its gain error.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "audio_analysis.h"
#include "fake_services.h"
#include "platform/log.h"
#include "platform/mixer/mixer.h"
#include "platform/mixer/soxr_resampler.h"
#include "platform/sndfile/sndfile_wav_decoder.h"
#include "tone/freqfrency_generator.h"
#include "tone/wav_engine.h"

namespace {

using testing_support::Channel;
using testing_support::FitSine;
using testing_support::MeasureFrequencyNear;

constexpr int kRate = platform::Mixer::kDefaultOutputRate;
constexpr double kReference = 1000;  // the right channel's tone, for the level

struct Figures {
  int file_rate = 0;  // the tone-file path: the rate of the left file
  double measured = 0, error_hz = 0, level_db = 0, spurious_db = 0, separation_db = 0;
};

std::vector<float> Render(platform::Mixer& mixer, int frames) {
  std::vector<float> out(2 * static_cast<std::size_t>(frames));
  for (int done = 0; done < frames; done += 1024)
    mixer.Render(out.data() + 2 * done, std::min(1024, frames - done));
  return out;
}

// Left carries f, right the reference; the first half second (the converter's start) is
// left out.
Figures Analyse(const std::vector<float>& out, double f) {
  auto left = Channel(out, 0, kRate / 2), right = Channel(out, 1, kRate / 2);
  Figures r;
  r.measured = MeasureFrequencyNear(left, kRate, f);
  r.error_hz = r.measured - f;
  const auto fit = FitSine(left, f, kRate);
  r.spurious_db = fit.residual_db;
  r.level_db = 20 * std::log10(fit.amplitude / FitSine(right, kReference, kRate).amplitude);
  const double leak = FitSine(right, f, kRate).amplitude;
  r.separation_db = 20 * std::log10(std::max(leak, 1e-12) / fit.amplitude);
  return r;
}

Figures ToneFilePath(const std::string& dir, int f) {
  auto files = platform::CreateStdFiles(dir);
  tone::wavEngine engine(*files);
  platform::Mixer mixer;
  mixer.SetResampler(&platform::CreateSoxrResampler);
  auto side = [&](int freq, const char* name, float pan) {
    const std::string path = dir + "/" + name;
    engine.WriteToneFile(path, freq);
    platform::DecodedAudio decoded;
    std::string err;
    platform::DecodeWavWithSndfile(path, &decoded, &err);
    const int frames = static_cast<int>(decoded.samples.size()) / decoded.channels;
    auto clip = std::make_shared<platform::AudioClip>(name, frames, decoded.channels, decoded.rate);
    clip->SetData(decoded.samples.data(), decoded.samples.size(), 0);
    auto* s = mixer.CreateSource(name);
    s->SetStereoPan(pan);
    s->SetLoop(true);
    s->SetClip(clip);
    s->Play();
  };
  side(f, "vtrL.wav", -1);
  side(static_cast<int>(kReference), "vtrR.wav", 1);
  Figures r = Analyse(Render(mixer, 3 * kRate), f);
  r.file_rate = engine.ToneFileRate(f);
  return r;
}

Figures GeneratorPath(int f) {
  testing_support::FakeServices services;
  platform::Mixer mixer;
  mixer.SetResampler(&platform::CreateSoxrResampler);
  auto* main = mixer.CreateSource("main");
  tone::FreqfrencyGenerator gen(services.services, main);
  gen.sampleRate = static_cast<float>(kRate);
  gen._SetFreqfrency(static_cast<float>(f), static_cast<float>(kReference));
  main->Play();
  return Analyse(Render(mixer, 3 * kRate), f);
}

struct Added {
  double gain_db = 0, added_db = 0;
};

// What the converter adds to an exact sine at the tone files' rate, once the sine's own
// gain and phase are fitted out: the file's content beside the sine does not enter.
Added ConverterAlone(double f) {
  platform::Mixer mixer;
  mixer.SetResampler(&platform::CreateSoxrResampler);
  const int n = 44100 * 2;  // two seconds: whole cycles of every whole frequency
  auto clip = std::make_shared<platform::AudioClip>("sine", n, 1, 44100);
  std::vector<float> data(n);
  for (int k = 0; k < n; ++k)
    data[k] = static_cast<float>(0.8 * std::sin(2 * std::acos(-1.0) * f * k / 44100));
  clip->SetData(data.data(), data.size(), 0);
  auto* s = mixer.CreateSource("sine");
  s->SetLoop(true);
  s->SetClip(clip);
  s->Play();
  const auto out = Channel(Render(mixer, 3 * kRate), 0, kRate / 2);
  const auto fit = FitSine(out, f, kRate);
  return {20 * std::log10(fit.amplitude / 0.8), fit.residual_db};
}

// Frames from an emission start on the tone-file path to the first non-zero output sample,
// stepping the frame loop's order: clock, loads, tasks, then one frame of audio.
int EmissionLatencyFrames(const std::string& dir) {
  testing_support::FakeServices f(540, 960, dir);
  platform::Mixer mixer;
  mixer.SetResampler(&platform::CreateSoxrResampler);
  mixer.SetDecoder(platform::DecodeWavWithSndfile);
  platform::Services s = f.With({.audio = &mixer});
  auto* main = mixer.CreateSource("main");
  main->SetPlayOnAwake(false);
  tone::wavEngine engine(s, main, nullptr, nullptr);
  engine._SetFreqfrency(1000, 1000);
  main->Play();
  main->SetVolume(1.0f / 30);  // the fade's first step
  std::vector<float> out(2 * kRate / 60);
  for (int frame = 1; frame <= 60; ++frame) {
    f.clock.Advance(1.0 / 60);
    mixer.Poll();
    f.tasks.Resume();
    mixer.Render(out.data(), kRate / 60);
    for (float v : out)
      if (v != 0) return frame;
  }
  return -1;
}

}  // namespace

int main() {
  platform::Log::SetLevel(platform::LogLevel::Error);
  const auto dir =
      std::filesystem::temp_directory_path() / ("veltrano-fidelity-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::printf("audio fidelity at %d Hz output, 2.5 s analysed (left f, right a 1 kHz tone)\n",
              kRate);
  std::printf("%-10s %8s %6s %12s %10s %10s %14s %16s\n", "path", "f (Hz)", "file", "measured",
              "error", "level (dB)", "spurious (dB)", "separation (dB)");
  for (int f : {100, 1000, 10000, 19845, 19900, 21000, 22050, 22500, 23000}) {
    for (int path = 0; path < 2; ++path) {
      const Figures r = path == 0 ? ToneFilePath(dir.string(), f) : GeneratorPath(f);
      char file[16] = "-";
      if (path == 0) std::snprintf(file, sizeof file, "%d", r.file_rate);
      char separation[16] = "-";  // the reference is on the other channel at 1 kHz
      if (f != kReference) std::snprintf(separation, sizeof separation, "%.1f", r.separation_db);
      std::printf("%-10s %8d %6s %12.4f %+10.4f %+10.3f %14.1f %16s\n",
                  path == 0 ? "tone file" : "generator", f, file, r.measured, r.error_hz,
                  r.level_db, r.spurious_db, separation);
    }
  }
  std::printf("rate converter alone, 44100 -> %d Hz, exact sines of amplitude 0.8:\n", kRate);
  std::printf("%8s %14s %14s\n", "f (Hz)", "gain (dB)", "added (dB)");
  for (double f : {20.0, 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 19000.0, 19845.0}) {
    const Added a = ConverterAlone(f);
    std::printf("%8.0f %+14.5f %14.1f\n", f, a.gain_db, a.added_db);
  }
  const int frames = EmissionLatencyFrames(dir.string());
  std::printf(
      "emission latency, tone-file path: first non-zero output sample in frame %d after "
      "the start (%.1f ms at 60 fps; synthesis and write of the file not included)\n",
      frames, frames * 1000.0 / 60);
  std::filesystem::remove_all(dir);
  return 0;
}
