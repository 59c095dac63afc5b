// tone: one tone file, written by the engine's own writer.
#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/log.h"
#include "platform/std/std_files.h"
#include "tone/frequency_rule.h"
#include "tone/wav_engine.h"
#include "tools/tool_args.h"
#include "tools/tool_commands.h"

namespace tools {

namespace {

int Bad(const std::string& why) {
  std::fprintf(stderr, "veltrano-tool tone: %s (usage: veltrano-tool %s)\n", why.c_str(),
               kToneUsage);
  return 2;
}

}  // namespace

// Options are written straight into the engine's fields, so those not given keep the constructor's
// values. The size check before writing counts 2 bytes a sample and multiplies in long long, which
// an int could not hold. At 48000 samples per second, 22369 s make 2147424000 bytes and pass,
// while 22370 s make 2147520000 and are refused.
int RunTone(int argc, char** argv) {
  // The writer's defaults are the engine's constructor values.
  auto files = platform::CreateStdFiles(".");
  // The engine is built on a reference to files, which is declared first and so is destroyed after
  // it.
  tone::wavEngine engine(*files);
  std::string out, freq_text;
  for (int k = 0; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: veltrano-tool %s\n"
          "  FREQ           frequency in whole hertz, 3 to 23000\n"
          "  --out FILE     the WAV file to write (replaced)\n"
          "  --type N       0 sine, 1 square, other values silence (default %d)\n"
          "  --rate R       samples per second (default %d; 48000 above 0.9 of its Nyquist)\n"
          "  --seconds S    whole seconds, one loop of the tone (default %d)\n"
          "  --magnitude M  amplitude as a fraction of full scale, 0 to 1 (default %g)\n",
          kToneUsage, engine.Type, engine.SampleRate, engine.Duration,
          static_cast<double>(engine.MagnitudeMultipiler));
      return 0;
    }
    // Anything starting with two dashes is an option that takes a value; any other argument is
    // taken as the frequency.
    if (a.rfind("--", 0) == 0) {
      if (k + 1 >= argc) return Bad(a + " needs a value");
      const std::string v = argv[++k];
      double d = 0;
      if (a == "--out") {
        if (v.empty()) return Bad("--out needs a file name");
        out = v;
      } else if (a == "--type") {
        // The full int range is accepted, since values other than 0 and 1 are valid and mean
        // silence.
        if (!ParseInt(v, INT_MIN, INT_MAX, &engine.Type))
          return Bad("--type wants an integer, not \"" + v + "\"");
      } else if (a == "--rate") {
        if (!ParseInt(v, 1, 1000000, &engine.SampleRate))
          return Bad("--rate wants samples per second from 1 to 1000000, not \"" + v + "\"");
        engine.HighToneSampleRate = 0;  // the rate asked for, whatever the frequency
      } else if (a == "--seconds") {
        if (!ParseInt(v, 1, 86400, &engine.Duration))
          return Bad("--seconds wants whole seconds from 1 to 86400, not \"" + v + "\"");
      } else if (a == "--magnitude") {
        if (!ParseDouble(v, 0, 1, &d))
          return Bad("--magnitude wants a number from 0 to 1, not \"" + v + "\"");
        // Parsed through a double because ParseDouble writes one, while the engine's field is a
        // float.
        engine.MagnitudeMultipiler = static_cast<float>(d);
      } else {
        return Bad("unknown option " + a);
      }
    } else if (freq_text.empty()) {
      // Kept as text and parsed after the loop, so FREQ may stand before, between or after the
      // options. An empty string means none has been seen yet.
      freq_text = a;
    } else {
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, on the way out
      return Bad("one frequency only (got \"" + freq_text + "\" and \"" + a + "\")");
    }
  }
  int freq = 0;
  if (freq_text.empty()) return Bad("missing FREQ");
  if (!tone::ParseHertz(freq_text, &freq))
    return Bad("FREQ wants a frequency in " + std::string(tone::kHertzRule) + ", not \"" +
               freq_text + "\"");
  if (out.empty()) return Bad("missing --out FILE");
  // The data size is a 32-bit field of the header.
  if (static_cast<long long>(engine.ToneFileRate(freq)) * engine.Duration * 2 > INT_MAX - 44)
    return Bad("--rate times --seconds makes a file too large for a WAV header");

  platform::Log::SetLevel(platform::LogLevel::Warning);
  // The writer's bool becomes the exit status: 1 says that the arguments were good but the file
  // could not be written.
  return engine.WriteToneFile(out, freq) ? 0 : 1;
}

}  // namespace tools
