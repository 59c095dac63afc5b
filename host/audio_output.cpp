#include "host/audio_output.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/log.h"
#include "platform/mixer/soxr_resampler.h"
#include "platform/sndfile/sndfile_wav_decoder.h"

namespace host {

using platform::Log;

namespace {

// The output that has a device to close, for an end that skips the host's own (the
// display connection lost, where Xlib calls exit): it still fades out first.
std::atomic<AudioOutput*> g_live{nullptr};

void FadeOutAtExit() {
  if (AudioOutput* out = g_live.exchange(nullptr)) {
    out->FadeOut();
    out->Close();
  }
}

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::Create(const AudioOutputConfig& config,
                                                 std::string* error) {
  std::unique_ptr<platform::WavCapture> capture;
  if (!config.wav_path.empty()) {
    capture = platform::WavCapture::Open(config.wav_path, config.output_rate, error);
    if (!capture) return nullptr;
  }
  std::unique_ptr<AudioOutput> out(new AudioOutput(config.output_rate, std::move(capture)));
  out->config_ = config;
  out->mixer_.SetDecoder(&platform::DecodeWavWithSndfile);
  out->mixer_.SetResampler(&platform::CreateSoxrResampler);
  if (config.external_output) {
    out->config_.open_device = false;
    return out;
  }
  if (config.simulate_missing) {
    out->config_.open_device = false;
    out->mixer_.SetOutputHeard(false);
    Log::Warning("no audio device (--no-audio-device); rendering audio with the app clock");
    return out;
  }
  if (config.open_device) {
    static const bool registered = std::atexit(&FadeOutAtExit) == 0;
    if (registered) g_live = out.get();
    std::string why;
    out->device_ =
        platform::SdlAudioDevice::Open(out->mixer_, out->capture_.get(), &why, config.device_name);
    if (!out->device_) {
      Log::Warning("no audio device (" + why + "); rendering audio with the app clock");
      out->mixer_.SetOutputHeard(false);
      out->driver_ = platform::SdlAudioDriver::Start(nullptr);
      out->next_retry_ = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(kRetrySeconds));
    }
  }
  return out;
}

// A new driver reports every output it finds as added, so a try that restarted the driver
// would otherwise be followed by another at once, every frame while none opens.
void AudioOutput::DeviceAdded() {
  if (device_) return;
  const auto soonest = last_try_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(kRetryGapSeconds));
  next_retry_ = std::min(next_retry_, soonest);
}

void AudioOutput::DeviceRemoved(std::uint32_t id) {
  if (!device_ || device_->Id() != id) return;
  device_->Close();
  device_.reset();
  // The clock takes over from where the device stopped, without a burst of catching up.
  clock_.Resync();
  mixer_.SetOutputHeard(false);
  Log::Warning("the audio device went away; rendering audio with the app clock until one opens");
  retry_now_ = true;
}

// Opening costs a few milliseconds of the frame when a sound server answers, and next to
// nothing when none runs; it happens at most every kRetrySeconds or on a device event.
bool AudioOutput::TryOpen() {
  const auto now = std::chrono::steady_clock::now();
  if (!retry_now_ && now < next_retry_) return false;
  retry_now_ = false;
  last_try_ = now;
  next_retry_ = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(kRetrySeconds));
  // SDL keeps the driver it found first for as long as its audio runs: ALSA, when no sound
  // server ran at the start. Starting its audio anew walks SDL's whole driver order again,
  // so whichever sound system has appeared since is the one tried.
  driver_.reset();
  driver_ = platform::SdlAudioDriver::Start(nullptr);
  if (!driver_) return false;
  std::string why;
  device_ = platform::SdlAudioDevice::Open(mixer_, capture_.get(), &why, config_.device_name);
  if (!device_) return false;
  driver_.reset();  // the device holds the driver now
  mixer_.SetOutputHeard(true);
  Log::Warning("audio device opened (" + device_->DriverName() + "); the output is heard again");
  return true;
}

AudioOutput::~AudioOutput() {
  Close();
}

void AudioOutput::FadeOut() {
  if (!config_.open_device || fading_ || closed_) return;
  fading_ = true;
  fade_from_ = mixer_.RenderedFrames();
  mixer_.FadeOutOutput();
}

// After the ramp, a tenth of a second of silence: a sound server may still hold a buffer
// or two of the device's when it closes, and drops them.
void AudioOutput::FinishFadeOut() {
  if (!fading_ || closed_) return;
  const auto rate = static_cast<double>(mixer_.OutputSampleRate());
  const std::int64_t until =
      fade_from_ + static_cast<std::int64_t>((platform::Mixer::kEndingFadeSeconds + 0.1) * rate);
  if (device_) {
    // A device that has stopped taking samples is not waited for long.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while ((mixer_.RenderedFrames() < until || !mixer_.IsMasterSettled()) &&
           std::chrono::steady_clock::now() < give_up) {
      device_->Pump(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return;
  }
  clock_.RenderTo(until);
}

void AudioOutput::Frame(double app_time_seconds) {
  if (closed_) return;
  mixer_.Poll();
  if (!device_ && config_.open_device) TryOpen();
  if (device_) {
    device_->Pump(app_time_seconds);
    return;
  }
  if (!config_.external_output) clock_.Pump(app_time_seconds);
}

bool AudioOutput::Close() {
  if (closed_) return !capture_ || capture_->Close();
  FinishFadeOut();
  closed_ = true;
  AudioOutput* self = this;
  g_live.compare_exchange_strong(self, nullptr);
  if (device_) {
    device_->Close();
    if (device_->DroppedSamples() > 0)
      Log::Warning("audio capture " + capture_->Path() + " lost " +
                   std::to_string(device_->DroppedSamples() / 2) +
                   " frames the main thread did not collect in time");
    device_.reset();
  }
  return !capture_ || capture_->Close();
}

}  // namespace host
