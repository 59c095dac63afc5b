// noise: the procedural noise tone rendered offline through the mixer and its low-pass
// effect, frame by frame as the frame loop would run it, then saved by WavGenerator.
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/mixer/mixer.h"
#include "platform/std/std_files.h"
#include "tools/tool_args.h"
#include "tools/tool_commands.h"
#include "utilities/procedural_audio.h"
#include "utilities/wav_generator.h"

namespace tools {

namespace {

// Prints a usage error to stderr and returns 2, which the caller returns as its status; a failed
// save returns 1.
int Bad(const std::string& why) {
  std::fprintf(stderr, "veltrano-tool noise: %s (usage: veltrano-tool %s)\n", why.c_str(),
               kNoiseUsage);
  return 2;
}

}  // namespace

// Arguments are fully checked before the mixer is built. The whole recording is then held in
// memory and written in one go at the end.
int RunNoise(int argc, char** argv) {
  double seconds = 0, ratio = 0.5, frequency = 440, gain = 0.05, offset = 0;
  int rate = platform::Mixer::kDefaultOutputRate;
  bool cut_off = false, have_seconds = false;
  std::string out;
  for (int k = 0; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: veltrano-tool %s\n"
          "  --seconds S      length of the recording (up to 3600)\n"
          "  --out FILE       the 16-bit stereo WAV to write (\".wav\" appended unless present)\n"
          "  --noise-ratio R  share of noise in the mix, 0 to 1; the tone gets 1 - R (default "
          "0.5)\n"
          "  --frequency F    tone frequency in hertz (default 440)\n"
          "  --gain G         tone amplitude before mixing (default 0.05)\n"
          "  --offset O       constant added to every noise value (default 0)\n"
          "  --cut-off        low-pass cutoff 800 Hz instead of 100 Hz\n"
          "  --rate HZ        output sample rate (default %d)\n"
          "Values outside [-1, 1] are clamped to the 16-bit range.\n",
          kNoiseUsage, platform::Mixer::kDefaultOutputRate);
      return 0;
    }
    // The one switch without a value, so it is handled before the shared value fetch; otherwise it
    // would swallow the next argument.
    if (a == "--cut-off") {
      cut_off = true;
      continue;
    }
    if (a.rfind("--", 0) != 0) return Bad("unexpected argument \"" + a + "\"");
    if (k + 1 >= argc) return Bad(a + " needs a value");
    const std::string v = argv[++k];
    if (a == "--out") {
      if (v.empty()) return Bad("--out needs a file name");
      out = v;
    } else if (a == "--seconds") {
      // ParseDouble's range includes 0, so a zero length is refused by the second test.
      if (!ParseDouble(v, 0, 3600, &seconds) || seconds <= 0)
        return Bad("--seconds wants a length above 0 and up to 3600, not \"" + v + "\"");
      have_seconds = true;
    } else if (a == "--noise-ratio") {
      if (!ParseDouble(v, 0, 1, &ratio))
        return Bad("--noise-ratio wants a number from 0 to 1, not \"" + v + "\"");
    } else if (a == "--frequency") {
      if (!ParseDouble(v, 0, 1e6, &frequency))
        return Bad("--frequency wants hertz from 0 to 1000000, not \"" + v + "\"");
    } else if (a == "--gain") {
      // Negative values are accepted, and "-0.5" is not mistaken for an option because the value
      // was already consumed above.
      if (!ParseDouble(v, -1e6, 1e6, &gain)) return Bad("--gain wants a number, not \"" + v + "\"");
    } else if (a == "--offset") {
      if (!ParseDouble(v, -1e6, 1e6, &offset))
        return Bad("--offset wants a number, not \"" + v + "\"");
    } else if (a == "--rate") {
      // Together with the 3600 second limit this caps a recording at 384000 * 3600 = 1382400000
      // frames, which still fits the int frame count of the clip.
      if (!ParseInt(v, 8000, 384000, &rate))
        return Bad("--rate wants samples per second from 8000 to 384000, not \"" + v + "\"");
    } else {
      return Bad("unknown option " + a);
    }
  }
  if (!have_seconds) return Bad("missing --seconds S");
  if (out.empty()) return Bad("missing --out FILE");

  platform::Log::SetLevel(platform::LogLevel::Warning);
  platform::Mixer mixer(rate);
  platform::AudioSource* source = mixer.CreateSource("ProceduralAudio");
  auto tone = std::make_unique<utilities::ProceduralAudio>(mixer, source);
  // All settings are in place before Awake, Play and the first Render, so the recording has no
  // stretch made with default values.
  tone->noiseRatio = static_cast<float>(ratio);
  tone->frequency = static_cast<float>(frequency);
  tone->gain = static_cast<float>(gain);
  tone->offset = static_cast<float>(offset);
  tone->cutOff = cut_off;
  tone->Awake();
  source->Play();

  // 2.5 s at 44100 Hz gives 110250 frames and, with two interleaved channels, 220500 floats.
  const long total = std::lround(seconds * rate);
  std::vector<float> stereo(static_cast<std::size_t>(total) * 2);
  // One frame step, then the audio that plays until the next one.
  long done = 0;
  // Counting starts at 1 because `frame` marks the end of the step being rendered, not its
  // beginning.
  for (long frame = 1; done < total; ++frame) {
    tone->Update();
    // The end is computed from the step number rather than by adding block lengths, so rounding
    // does not build up. With a step of 1/60 s at 8000 Hz, say, the ends are 133, 267 and 400,
    // giving blocks of 133, 134 and 133. The minimum cuts the last block so the buffer is not
    // overrun.
    const long until =
        std::min(total, std::lround(static_cast<double>(frame) * kFrameSeconds * rate));
    const int n = static_cast<int>(until - done);
    // Rounding can leave a step with no new frame. The write position is doubled because each
    // frame holds two floats.
    if (n > 0) mixer.Render(stereo.data() + 2 * done, n);
    done = until;
  }
  // The tone goes while the mixer and source it was built on still exist; from here on only the
  // recorded samples are used.
  tone.reset();

  platform::AudioClip clip("noise", static_cast<int>(total), 2, rate);
  clip.SetData(stereo.data(), stereo.size(), 0);
  auto files = platform::CreateStdFiles(".");
  try {
    utilities::WavGenerator::Save(*files, out, clip);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "veltrano-tool noise: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace tools
