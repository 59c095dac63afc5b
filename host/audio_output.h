// The host's audio: the mixer the scene plays through, an SDL audio device when one can
// be opened (else the mixer is rendered in step with the app clock), and the optional
// --audio-out capture as a stereo 32-bit float WAV at the output rate.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_ring.h"
#include "platform/mixer.h"
#include "platform/sdl/sdl_audio_device.h"

namespace host {

class AudioOutput {
 public:
  // open_device false in headless mode. wav_path empty: no --audio-out capture.
  // Null with *error set when the capture file cannot be created. A device that cannot
  // be opened is not an error: one warning, and the clock drives the mixer.
  static std::unique_ptr<AudioOutput> Create(bool open_device, const std::string& wav_path,
                                             std::string* error);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  platform::Audio& Audio() { return mixer_; }  // what the scene gets
  platform::Mixer& Mixer() { return mixer_; }
  bool HasDevice() const { return device_ != nullptr; }

  // Main thread, once per frame after the clock advanced: polls loads; without a device
  // renders the mixer up to app time; appends everything the mixer output up to now to
  // the WAV capture.
  void Frame(double app_time_seconds);
  // Finalises the WAV (header sizes); idempotent; also in the destructor. False when the
  // capture could not be written whole: the file is then removed.
  bool Close();

 private:
  AudioOutput() = default;
  bool OpenCapture(const std::string& path, std::string* error);
  void Capture(const float* samples, std::size_t count);
  void DrainRing();

  platform::Mixer mixer_;
  std::unique_ptr<platform::AudioRing> ring_;
  std::unique_ptr<platform::SdlAudioDevice> device_;  // after mixer_ and ring_: closed first
  std::vector<float> buffer_;
  std::FILE* wav_ = nullptr;
  std::string wav_path_;
  std::uint64_t wav_frames_ = 0;
  bool wav_failed_ = false;  // nothing more is kept
  bool wav_broken_ = false;  // a write failed, so the file is no good
  bool closed_ = false;
};

}  // namespace host
