// render: an emission as a sound file, made offline by the application's own scene, tone
// engines and mixer, so that the file holds what the emitter would receive: the fade-in
// of a start, the steps of a programme, both channels as routed, and the fade-out of a
// stop down to silence. Written with libsndfile; nothing of the file is left on failure.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/log.h"
#include "platform/mixer/mixer.h"
#include "tools/offline_emission.h"
#include "tools/progress_line.h"
#include "tools/sound_file_out.h"
#include "tools/stop_signals.h"
#include "tools/tool_args.h"
#include "tools/tool_commands.h"

namespace tools {

namespace {

// The level at which a fading file ends: -90 dBFS.
constexpr float kSilence = 3.1622777e-5f;
// A fade-out takes about 5 s; a tail this long means the output never went quiet.
constexpr double kMaxTailSeconds = 30;
// Largest value a 32-bit RIFF size field can hold; an estimate above it selects RF64.
constexpr std::uint64_t kWavLimit = 0xFFFFFFFFull;

// Ties a --format name to libsndfile's format code and to what the size estimate needs.
struct Format {
  const char* name;
  int sf;
  int bytes;  // per sample, for the size estimate; 0 for compressed formats
  bool wav;
};
const Format kFormats[] = {
    {"wav16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, true},
    {"wav24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 3, true},
    {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 4, true},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 0, false},
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0, false},
};

// Matches the exact, case-sensitive name. The result points into the static table, so nobody frees
// it; null means the name is unknown.
const Format* FormatNamed(const std::string& name) {
  for (const Format& f : kFormats)
    if (name == f.name) return &f;
  return nullptr;
}

// Compares the last extension in lower case, so "Tone.WAV" gives wav16. Null means the caller has
// to ask for --format.
const Format* FormatOfExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (ext == ".wav") return FormatNamed("wav16");
  if (ext == ".flac") return FormatNamed("flac");
  if (ext == ".ogg" || ext == ".oga") return FormatNamed("ogg");
  return nullptr;
}

int Bad(const std::string& why) {
  std::fprintf(stderr, "veltrano-tool render: %s\n", why.c_str());
  return 2;
}

int Failed(const std::string& why) {
  std::fprintf(stderr, "veltrano-tool render: %s\n", why.c_str());
  return 1;
}

}  // namespace

// Arguments, format and rate are all checked before the output is opened, so a refusal leaves the
// disk untouched. After that, frames go to a temporary file that takes the target's name in
// Finish.
int RunRender(int argc, char** argv) {
  EmissionChoice choice;
  std::string out, format_name;
  double seconds = 0;
  int rate = platform::Mixer::kDefaultOutputRate;
  for (int k = 0; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: veltrano-tool %s\n"
          "The emission as a sound file, made by the application's tone engines and mixer:\n"
          "the start's fade-in, the selection for S seconds, then the stop's fade-out to\n"
          "below -90 dBFS.\n%s"
          "  --seconds S         seconds before the fade-out (default: one pass of a\n"
          "                      programme, otherwise 60)\n"
          "  --out FILE          the file to write (replaced only once it is complete)\n"
          "  --format F          wav16, wav24, float (32-bit WAV), flac or ogg (default\n"
          "                      from the extension: .wav wav16, .flac, .ogg)\n"
          "  --rate HZ           samples per second (default %d, the output rate)\n"
          "A WAV above 4 GiB is written as RF64. Progress goes to standard error when it\n"
          "is a terminal.\n",
          kRenderUsage, kChoiceHelp, platform::Mixer::kDefaultOutputRate);
      return 0;
    }
    std::string error;
    const int taken = TakeChoiceOption(argc, argv, &k, &choice, &error);
    if (taken < 0) return Bad(error);
    if (taken > 0) continue;
    if (k + 1 >= argc)
      return Bad(a.rfind("--", 0) == 0 ? a + " needs a value" : "unexpected \"" + a + "\"");
    const std::string v = argv[++k];
    if (a == "--out") {
      out = v;
    } else if (a == "--format") {
      // Refusing unknown names here, the empty one included, means that a non-empty format_name is
      // found again in the table after the loop.
      if (!FormatNamed(v))
        return Bad("--format wants wav16, wav24, float, flac or ogg, not \"" + v + "\"");
      format_name = v;
    } else if (a == "--seconds") {
      if (!ParseDouble(v, 0.001, 7 * 24 * 3600.0, &seconds))
        return Bad("--seconds wants a number of seconds up to a week, not \"" + v + "\"");
    } else if (a == "--rate") {
      if (!ParseInt(v, 8000, 192000, &rate))
        return Bad("--rate wants samples per second from 8000 to 192000, not \"" + v + "\"");
    } else {
      return Bad("unknown option " + a + " (see veltrano-tool render --help)");
    }
  }
  if (out.empty()) return Bad("missing --out FILE");
  const Format* format = format_name.empty() ? FormatOfExtension(out) : FormatNamed(format_name);
  if (!format) return Bad("no --format given and \"" + out + "\" has no known extension");

  platform::Log::SetLevel(platform::LogLevel::Warning);
  std::string error;
  // The emission is started at the file's own rate, so its frames can be written without a
  // conversion here.
  auto emission = OfflineEmission::Start(choice, rate, &error);
  if (!emission) return Bad(error);
  if (emission->Failed()) return Failed("the emission could not start (see the error above)");
  if (seconds <= 0) seconds = emission->ProgrammeSeconds() > 0 ? emission->ProgrammeSeconds() : 60;

  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = format->sf;
  if (format->wav) {
    // The length is not known in advance, so the estimate adds the longest allowed tail. Float at
    // 48000 Hz takes 384000 bytes a second: 3 hours give 10830 s and about 4.16e9 bytes, which
    // stays WAV, while 4 hours give 14430 s and about 5.54e9, which becomes RF64. The switch
    // replaces the container and keeps the sample encoding through SF_FORMAT_SUBMASK.
    const double bytes = (seconds + kMaxTailSeconds) * rate * 2 * format->bytes + 1024;
    if (bytes > static_cast<double>(kWavLimit))
      info.format = SF_FORMAT_RF64 | (format->sf & SF_FORMAT_SUBMASK);
  }
  if (!sf_format_check(&info))
    return Bad(std::string(format->name) + " cannot be written at " + std::to_string(rate) + " Hz");

  // Its destructor discards the temporary file, so the early returns below need no cleanup of
  // their own.
  PartialFile file;
  if (!file.Open(out, &info, &error)) return Bad(error);
  // Makes libsndfile clip samples beyond full scale when it converts float to integer; without it
  // they could wrap around to the opposite sign.
  sf_command(file.Handle(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

  StopSignals stop;
  ProgressLine progress("render " + emission->Describe());
  bool fading = false, quiet = false, write_failed = false;
  double fade_start = 0;
  // Nothing sleeps here, so the loop runs as fast as frames can be made. A signal ends it at once,
  // without a fade-out, since the unfinished file is dropped anyway.
  while (!quiet && !write_failed && !StopSignals::Asked()) {
    float peak = 0;
    emission->Frame([&](const float* stereo, int frames) {
      for (int k = 0; k < 2 * frames; ++k) peak = std::max(peak, std::abs(stereo[k]));
      // The callback can only record the failure; the loop condition acts on it after the frame.
      if (!file.Write(stereo, frames)) write_failed = true;
    });
    // Silence counts only once the fade-out has begun, otherwise the quiet opening of the fade-in
    // could end the file. The frame that calls FadeOut is not tested itself; the next one is.
    if (fading) {
      quiet = peak < kSilence || emission->Seconds() - fade_start > kMaxTailSeconds;
    } else if (emission->Seconds() >= seconds - 1e-9) {
      emission->FadeOut();
      fading = true;
      fade_start = emission->Seconds();
    }
    progress.Update(emission->Seconds(), seconds);
  }
  // Restore puts the handlers back but leaves the flag set, so Asked can still be read below.
  stop.Restore();
  // The error text comes from the open handle, so it is read before the file is discarded.
  if (write_failed) return Failed("cannot write " + out + ": " + file.Error());
  if (StopSignals::Asked()) return Failed("interrupted; " + out + " was not written");
  if (!file.Finish(&error)) return Failed(error);
  return 0;
}

}  // namespace tools
