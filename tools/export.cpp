// export: a WAV file read as a clip, optionally trimmed of silence, saved by WavGenerator.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "platform/log.h"
#include "platform/mixer/mixer.h"
#include "platform/sndfile/sndfile_wav_decoder.h"
#include "platform/std/std_files.h"
#include "tools/tool_args.h"
#include "tools/tool_commands.h"
#include "utilities/wav_generator.h"

namespace tools {

namespace {

// Reports a usage error on stderr and returns 2, so a caller can write `return Bad(...)` to print
// and exit in one step. Failures while decoding or saving return 1 instead.
int Bad(const std::string& why) {
  std::fprintf(stderr, "veltrano-tool export: %s (usage: veltrano-tool %s)\n", why.c_str(),
               kExportUsage);
  return 2;
}

}  // namespace

// The loop starts at index 0, so argv must hold only the command's own arguments, without a
// program or command name. Decoding comes before saving, so an unreadable input ends the run
// before the output is touched.
int RunExport(int argc, char** argv) {
  std::string in, out;
  bool trim = false;
  double min = 0;
  for (int k = 0; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: veltrano-tool %s\n"
          "  IN          a WAV file (PCM, float, A-law, mu-law, ADPCM, ...)\n"
          "  OUT         the 16-bit PCM WAV to write; \".wav\" is appended unless OUT ends\n"
          "              so in any case, and missing directories are created\n"
          "  --trim MIN  drop leading and trailing frames whose values are all at most MIN\n"
          "              in magnitude (a frame equal to MIN is silence); all-silent input\n"
          "              leaves one silent frame\n"
          "Values outside [-1, 1] are clamped to the 16-bit range.\n",
          kExportUsage);
      return 0;
    }
    if (a == "--trim") {
      // Checked before the index moves on, so a trailing --trim cannot read past the end of argv.
      if (k + 1 >= argc) return Bad("--trim needs a value");
      const std::string v = argv[++k];
      if (!ParseDouble(v, 0, 1e9, &min))
        return Bad("--trim wants a magnitude of 0 or more, not \"" + v + "\"");
      trim = true;
    } else if (a.rfind("--", 0) == 0) {
      // Only a double dash marks an option here; a word such as "-x" falls through and is taken as
      // a file name.
      return Bad("unknown option " + a);
    } else if (in.empty()) {
      in = a;
    } else if (out.empty()) {
      out = a;
    } else {
      return Bad("one input and one output only");
    }
  }
  if (in.empty()) return Bad("missing IN");
  if (out.empty()) return Bad("missing OUT");

  platform::Log::SetLevel(platform::LogLevel::Warning);
  platform::DecodedAudio decoded;
  std::string error;
  if (!platform::DecodeWavWithSndfile(in, &decoded, &error)) {
    std::fprintf(stderr, "veltrano-tool export: %s\n", error.c_str());
    return 1;
  }
  // The channel count is tested first because the remainder by zero would be undefined. A
  // remainder means a torn last frame: 7 samples in 2 channels are refused.
  if (decoded.channels <= 0 || decoded.samples.size() % decoded.channels != 0) {
    std::fprintf(stderr, "veltrano-tool export: %s: no usable samples\n", in.c_str());
    return 1;
  }
  // Samples are interleaved, one per channel in each frame: 88200 stereo samples make 44100
  // frames.
  const int frames = static_cast<int>(decoded.samples.size() / decoded.channels);
  auto clip = std::make_shared<platform::AudioClip>(in, frames, decoded.channels, decoded.rate);
  clip->SetData(decoded.samples.data(), decoded.samples.size(), 0);
  // The trimmed clip replaces the decoded one, so both the saved file and the printed frame count
  // reflect the trimming.
  if (trim) clip = utilities::WavGenerator::TrimSilence(*clip, static_cast<float>(min));

  auto files = platform::CreateStdFiles(".");
  // A failed save arrives as an exception; it is turned into a message and status 1 here.
  try {
    utilities::WavGenerator::Save(*files, out, *clip);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "veltrano-tool export: %s\n", e.what());
    return 1;
  }
  std::printf("%d frames, %d channels, %d Hz\n", clip->Frames(), clip->Channels(),
              clip->Frequency());
  return 0;
}

}  // namespace tools
