// An SDL2 audio output device whose callback renders the mixer. Opened, pumped and closed
// on the main thread; the callback runs on SDL's audio thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_device.h"
#include "platform/mixer/audio_ring.h"
#include "platform/mixer/mixer.h"

namespace platform {

class SdlAudioDevice : public AudioDevice {
 public:
  // Float32 stereo at the mixer's rate; SDL converts if the hardware wants another format.
  // `capture` (may be null) receives a copy of every rendered frame, through a ring the
  // callback fills and Pump empties. Null with a reason when there is no device to open.
  // `name` empty: the system's default output, else one of ListOutputs().
  static std::unique_ptr<SdlAudioDevice> Open(Mixer& mixer, AudioSink* capture, std::string* error,
                                              const std::string& name = {});
  // The names of the outputs SDL's audio driver offers; false with a reason when no
  // driver starts.
  static bool ListOutputs(std::vector<std::string>* names, std::string* error);
  ~SdlAudioDevice() override;
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  // Hands what the callback rendered to the capture.
  void Pump(double app_time_seconds) override;
  // The callback has returned for the last time when this returns, and the capture has
  // all it rendered; idempotent.
  void Close() override;
  bool IsHeard() const override { return true; }
  // Samples the capture lost because Pump came too late for the ring.
  std::uint64_t DroppedSamples() const { return ring_ ? ring_->Dropped() : 0; }
  const std::string& DriverName() const { return driver_; }
  std::uint32_t Id() const { return device_; }  // as SDL's device events name it

 private:
  SdlAudioDevice(Mixer& mixer, AudioSink* capture) : mixer_(mixer), capture_(capture) {}
  void Drain();
  // [audio thread]
  static void Callback(void* self, std::uint8_t* stream, int bytes);

  Mixer& mixer_;
  AudioSink* capture_;
  std::unique_ptr<AudioRing> ring_;
  std::vector<float> drained_;
  std::uint32_t device_ = 0;
  bool subsystem_ = false;
  std::string driver_;
};

// Keeps SDL's audio driver started while it lives, so that SDL reports outputs that
// appear (SDL_AUDIODEVICEADDED) while none is open. Main thread.
class SdlAudioDriver {
 public:
  static std::unique_ptr<SdlAudioDriver> Start(std::string* error);  // null: no driver starts
  ~SdlAudioDriver();
  SdlAudioDriver(const SdlAudioDriver&) = delete;
  SdlAudioDriver& operator=(const SdlAudioDriver&) = delete;

 private:
  SdlAudioDriver() = default;
};

}  // namespace platform
