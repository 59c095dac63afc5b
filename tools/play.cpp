// play: an emission through the audio device, made by the application's own scene, tone
// engines and mixer in real time. Ctrl+C or SIGTERM stops it as the application stops an
// emission: the volume fades out, then the program ends.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/log.h"
#include "platform/mixer/mixer.h"
#include "platform/sdl/sdl_audio_device.h"
#include "platform/std/wav_capture.h"
#include "tools/offline_emission.h"
#include "tools/progress_line.h"
#include "tools/stop_signals.h"
#include "tools/tool_args.h"
#include "tools/tool_commands.h"

namespace tools {

namespace {

// Full scale is 1.0, so this is 10^(-90/20). It is compared with a frame's peak once the fade-out
// has begun.
constexpr float kSilence = 3.1622777e-5f;  // -90 dBFS
// Bounds the wait for silence, in emission seconds after FadeOut, so that a level that never drops
// below kSilence cannot keep the loop running.
constexpr double kMaxTailSeconds = 30;

int Bad(const std::string& why) {
  std::fprintf(stderr, "veltrano-tool play: %s\n", why.c_str());
  return 2;
}

int Failed(const std::string& why) {
  std::fprintf(stderr, "veltrano-tool play: %s\n", why.c_str());
  return 1;
}

}  // namespace

// Status 2 covers bad arguments and a capture that cannot be opened; status 1 covers an emission
// that cannot start, a missing device and a capture that fails to close.
int RunPlay(int argc, char** argv) {
  EmissionChoice choice;
  std::string audio_out;
  double seconds = 0;
  bool headless = false;
  for (int k = 0; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: veltrano-tool %s\n"
          "The emission through the audio device, made by the application's tone engines\n"
          "and mixer: the start's fade-in, the selection for S seconds, then the stop's\n"
          "fade-out. Ctrl+C or SIGTERM fades out at once and ends with status 0.\n%s"
          "  --seconds S         seconds before the fade-out (default: one pass of a\n"
          "                      programme, otherwise 60)\n"
          "  --audio-out FILE    also write what is played, a 32-bit float stereo WAV\n"
          "  --headless          no audio device: the clock drives the mixer (with\n"
          "                      --audio-out, for tests)\n",
          kPlayUsage, kChoiceHelp);
      return 0;
    }
    std::string error;
    // A negative result is an error, a positive one means the option was consumed, and zero leaves
    // it to the tests below. The index goes in by address so that the call can step over an
    // option's values.
    const int taken = TakeChoiceOption(argc, argv, &k, &choice, &error);
    if (taken < 0) return Bad(error);
    if (taken > 0) continue;
    // Tested before the check for a following value, because this option takes none and may come
    // last.
    if (a == "--headless") {
      headless = true;
      continue;
    }
    if (k + 1 >= argc)
      return Bad(a.rfind("--", 0) == 0 ? a + " needs a value" : "unexpected \"" + a + "\"");
    const std::string v = argv[++k];
    if (a == "--audio-out") {
      audio_out = v;
    } else if (a == "--seconds") {
      // The lower bound of 0.001 keeps 0 free to mean that no length was given.
      if (!ParseDouble(v, 0.001, 7 * 24 * 3600.0, &seconds))
        return Bad("--seconds wants a number of seconds up to a week, not \"" + v + "\"");
    } else {
      return Bad("unknown option " + a + " (see veltrano-tool play --help)");
    }
  }

  platform::Log::SetLevel(platform::LogLevel::Warning);
  std::string error;
  auto emission = OfflineEmission::Start(choice, platform::Mixer::kDefaultOutputRate, &error);
  if (!emission) return Bad(error);
  if (emission->Failed()) return Failed("the emission could not start (see the error above)");
  if (seconds <= 0) seconds = emission->ProgrammeSeconds() > 0 ? emission->ProgrammeSeconds() : 60;
  const int rate = emission->Mixer().OutputSampleRate();

  std::unique_ptr<platform::WavCapture> capture;
  if (!audio_out.empty()) {
    capture = platform::WavCapture::Open(audio_out, rate, &error);
    if (!capture) return Bad(error);
  }

  std::unique_ptr<platform::SdlAudioDevice> device;
  if (!headless) {
    // The device is handed the mixer and the raw capture pointer. Both owners are declared
    // earlier, so they are destroyed after it.
    device = platform::SdlAudioDevice::Open(emission->Mixer(), capture.get(), &error);
    if (!device) {
      if (capture) capture->Discard();  // the capture goes with it
      return Failed("no audio device: " + error);
    }
  }

  StopSignals stop;
  ProgressLine progress("play " + emission->Describe());
  const auto start = std::chrono::steady_clock::now();
  bool fading = false;
  double fade_start = 0;
  for (long n = 1;; ++n) {
    float peak = 0;
    if (headless) {
      // Without a device the samples arrive in this callback. They are interleaved left and right,
      // so 512 frames hold 1024 values to scan for the peak.
      emission->Frame([&](const float* stereo, int frames) {
        for (int k = 0; k < 2 * frames; ++k) peak = std::max(peak, std::abs(stereo[k]));
        if (capture) capture->Take(stereo, static_cast<std::size_t>(frames));
      });
    } else {
      emission->Frame({});
      device->Pump(emission->Seconds());
      peak = emission->Volume();  // what the device gets is at most this
    }
    // The 1e-9 lets an emission time that rounding has left just short of the requested length
    // still count as reached. Once fading is set, the signal flag is no longer consulted, so a
    // second Ctrl+C does not cut the fade short.
    if (fading) {
      if (peak < kSilence || emission->Seconds() - fade_start > kMaxTailSeconds) break;
    } else if (StopSignals::Asked() || emission->Seconds() >= seconds - 1e-9) {
      emission->FadeOut();
      fading = true;
      fade_start = emission->Seconds();
    }
    // Clamped so that the fade-out, which runs past the requested length, stays at 100 percent.
    progress.Update(std::min(emission->Seconds(), seconds), seconds);
    PaceFrame(start, n);
  }
  // The device was given the capture at Open, so it is closed before the capture is.
  if (device) device->Close();
  stop.Restore();
  // A capture that could not be written whole has said why in one line, and is gone.
  if (capture && !capture->Close()) return 1;
  return 0;
}

}  // namespace tools
