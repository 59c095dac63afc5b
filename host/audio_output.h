// The host's audio: the mixer the scene plays through, an SDL audio device when one can
// be opened (else the mixer is rendered in step with the app clock), and the optional
// --audio-out capture as a stereo 32-bit float WAV at the output rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/mixer/clock_paced_device.h"
#include "platform/mixer/mixer.h"
#include "platform/sdl/sdl_audio_device.h"
#include "platform/std/wav_capture.h"

namespace host {

struct AudioOutputConfig {
  bool open_device = false;       // false in headless mode
  std::string device_name;        // empty: the system's default output
  bool simulate_missing = false;  // no device is tried and the output counts as not heard
  std::string wav_path;           // empty: no --audio-out capture
  int output_rate = platform::Mixer::kDefaultOutputRate;
  // The host's own output renders the mixer (the browser's worklet): no device is
  // opened, and Frame renders nothing.
  bool external_output = false;
};

class AudioOutput {
 public:
  // Null with *error set when the capture file cannot be created. A device that cannot
  // be opened is not an error: one warning, the clock drives the mixer, the mixer says
  // the output is not heard, and the device is tried again (every kRetrySeconds, and
  // when SDL reports a new output) until one opens, each time through SDL's whole list of
  // drivers.
  static std::unique_ptr<AudioOutput> Create(const AudioOutputConfig& config, std::string* error);
  static std::unique_ptr<AudioOutput> Create(bool open_device, const std::string& wav_path,
                                             std::string* error) {
    return Create(AudioOutputConfig{open_device, {}, false, wav_path}, error);
  }
  // A sound server that comes up is heard within about this, plus its opening; a try that
  // finds none costs under a millisecond of the frame.
  static constexpr double kRetrySeconds = 1;
  static constexpr double kRetryGapSeconds = 1;  // the least between tries an added output asks for
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  platform::Audio& Audio() { return mixer_; }  // what the scene gets
  platform::Mixer& Mixer() { return mixer_; }
  bool HasDevice() const { return device_ != nullptr; }
  std::uint32_t DeviceId() const { return device_ ? device_->Id() : 0; }

  // Main thread, from SDL's device events: an output appeared (try again at the next
  // Frame), or the device with this id went away (back to the clock until one opens).
  void DeviceAdded();
  void DeviceRemoved(std::uint32_t id);

  // Main thread, once per frame after the clock advanced: polls loads; without a device
  // renders the mixer up to app time; appends everything the mixer output up to now to
  // the WAV capture.
  void Frame(double app_time_seconds);
  // Main thread, at the end of a run that wanted a device: the mixer's output ramps to
  // silence (Mixer::kEndingFadeSeconds) while the caller goes on; FinishFadeOut returns
  // once the ramp and a little silence after it have been played (without a device: put
  // in the capture). Nothing happens in headless runs. Close finishes a fade begun.
  void FadeOut();
  void FinishFadeOut();
  // Finalises the WAV (header sizes); idempotent; also in the destructor. False when the
  // capture could not be written whole: the file is then removed.
  bool Close();

 private:
  AudioOutput(int rate, std::unique_ptr<platform::WavCapture> capture)
      : mixer_(rate), capture_(std::move(capture)), clock_(mixer_, capture_.get()) {}
  bool TryOpen();  // main thread; true when a device now renders the mixer

  platform::Mixer mixer_;
  std::unique_ptr<platform::WavCapture> capture_;
  platform::ClockPacedDevice clock_;                  // renders while no device does
  std::unique_ptr<platform::SdlAudioDriver> driver_;  // held while waiting for an output
  std::unique_ptr<platform::SdlAudioDevice> device_;  // after mixer_ and capture_: closed first
  AudioOutputConfig config_;
  bool retry_now_ = false;
  std::chrono::steady_clock::time_point next_retry_{};
  std::chrono::steady_clock::time_point last_try_{};
  bool closed_ = false;
  bool fading_ = false;
  std::int64_t fade_from_ = 0;  // rendered frames when the fade began
};

}  // namespace host
