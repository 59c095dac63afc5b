// Audio fidelity of both tone paths, from an offline render of the real mixer: the
// measured output frequency and its error, the strongest spurious content (what a sine
// at the tone's frequency does not explain), and the channel separation of a pair.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "audio_analysis.h"
#include "fake_services.h"
#include "platform/log.h"
#include "platform/mixer.h"
#include "platform/sndfile/sndfile_wav_decoder.h"
#include "tone/freqfrency_generator.h"
#include "tone/wav_engine.h"

namespace {

using testing_support::Channel;
using testing_support::FitSine;
using testing_support::MeasureFrequency;

constexpr int kRate = platform::Mixer::kDefaultOutputRate;

struct Figures {
  double measured = 0, error_hz = 0, spurious_db = 0, separation_db = 0;
  double vs_file_db = NAN;  // the tone-file path: what the render adds to the file's samples
};

std::vector<float> Render(platform::Mixer& mixer, int frames) {
  std::vector<float> out(2 * static_cast<std::size_t>(frames));
  for (int done = 0; done < frames; done += 1024)
    mixer.Render(out.data() + 2 * done, std::min(1024, frames - done));
  return out;
}

// Left carries f, right carries a partner tone; the separation is f's level on the right.
Figures Analyse(const std::vector<float>& out, double f) {
  auto left = Channel(out, 0), right = Channel(out, 1);
  Figures r;
  r.measured = MeasureFrequency(left, kRate);
  r.error_hz = r.measured - f;
  const auto fit = FitSine(left, f, kRate);
  r.spurious_db = fit.residual_db;
  const double leak = FitSine(right, f, kRate).amplitude;
  r.separation_db = 20 * std::log10(std::max(leak, 1e-12) / fit.amplitude);
  return r;
}

double Partner(double f) { return f == 20000 ? 19000 : f * 1.5; }

Figures ToneFilePath(const std::string& dir, int f) {
  auto files = platform::CreateStdFiles(dir);
  tone::wavEngine engine(*files);
  platform::Mixer mixer;
  std::vector<float> file_left;
  auto side = [&](int freq, const char* name, float pan) {
    const std::string path = dir + "/" + name;
    engine.WriteToneFile(path, freq);
    platform::DecodedAudio decoded;
    std::string err;
    platform::DecodeWavWithSndfile(path, &decoded, &err);
    const int frames = static_cast<int>(decoded.samples.size()) / decoded.channels;
    auto clip = std::make_shared<platform::AudioClip>(name, frames, decoded.channels, decoded.rate);
    clip->SetData(decoded.samples.data(), decoded.samples.size(), 0);
    if (pan < 0) file_left = decoded.samples;
    auto* s = mixer.CreateSource(name);
    s->SetClip(clip);
    s->SetLoop(true);
    s->SetStereoPan(pan);
    s->Play();
  };
  side(f, "vtrL.wav", -1);
  side(static_cast<int>(Partner(f)), "vtrR.wav", 1);
  const auto out = Render(mixer, 2 * kRate);
  Figures r = Analyse(out, f);
  std::vector<float> diff, ref;
  for (int k = 0; k < 2 * kRate; ++k) {
    diff.push_back(out[2 * k] - file_left[k]);
    ref.push_back(file_left[k]);
  }
  r.vs_file_db = testing_support::MeanSquare(diff) == 0 ? -INFINITY : testing_support::RelativeDb(diff, ref);
  return r;
}

Figures GeneratorPath(int f) {
  testing_support::FakeServices services;
  platform::Mixer mixer;
  auto* main = mixer.CreateSource("main");
  tone::FreqfrencyGenerator gen(services.services, main);
  gen.sampleRate = static_cast<float>(kRate);
  gen._SetFreqfrency(static_cast<float>(f), static_cast<float>(Partner(f)));
  main->Play();
  return Analyse(Render(mixer, 2 * kRate), f);
}

// Frames from an emission start on the tone-file path to the first non-zero output sample,
// stepping the frame loop's order: clock, loads, tasks, then one frame of audio.
int EmissionLatencyFrames(const std::string& dir) {
  testing_support::FakeServices f(540, 960, dir);
  platform::Mixer mixer;
  mixer.SetDecoder(platform::DecodeWavWithSndfile);
  platform::Services s{f.control, f.clock,    f.screen,  f.input, f.gui,     mixer,
                       f.settings, *f.files,  f.http,    f.system, f.android, f.location,
                       f.textures, f.tasks};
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
  const auto dir = std::filesystem::temp_directory_path() /
                   ("veltrano-fidelity-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::printf("audio fidelity at %d Hz output, 2 s rendered (left f, right a partner tone)\n", kRate);
  std::printf("%-10s %8s %12s %10s %14s %16s %16s\n", "path", "f (Hz)", "measured", "error",
              "spurious (dB)", "separation (dB)", "render-file (dB)");
  for (int f : {100, 1000, 10000, 20000}) {
    for (int path = 0; path < 2; ++path) {
      const Figures r = path == 0 ? ToneFilePath(dir.string(), f) : GeneratorPath(f);
      std::printf("%-10s %8d %12.4f %+10.4f %14.1f %16.1f %16.1f\n",
                  path == 0 ? "tone file" : "generator", f, r.measured, r.error_hz, r.spurious_db,
                  r.separation_db, r.vs_file_db);
    }
  }
  const int frames = EmissionLatencyFrames(dir.string());
  std::printf("emission latency, tone-file path: first non-zero output sample in frame %d after "
              "the start (%.1f ms at 60 fps; synthesis and write of the file not included)\n",
              frames, frames * 1000.0 / 60);
  std::filesystem::remove_all(dir);
  return 0;
}
