// An SDL2 audio output device whose callback renders the mixer. Opened and closed on the
// main thread; the callback runs on SDL's audio thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mixer/audio_ring.h"
#include "platform/mixer/mixer.h"

namespace platform {

class SdlAudioDevice {
 public:
  // Float32 stereo at the mixer's rate; SDL converts if the hardware wants another format.
  // `capture` (may be null) receives a copy of every rendered sample. Null with a reason
  // when there is no device to open.
  // `name` empty: the system's default output, else one of ListOutputs().
  static std::unique_ptr<SdlAudioDevice> Open(Mixer& mixer, AudioRing* capture, std::string* error,
                                              const std::string& name = {});
  // The names of the outputs SDL's audio driver offers; false with a reason when no
  // driver starts.
  static bool ListOutputs(std::vector<std::string>* names, std::string* error);
  ~SdlAudioDevice();
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  void Close();  // the callback has returned for the last time when this returns; idempotent
  const std::string& DriverName() const { return driver_; }
  std::uint32_t Id() const { return device_; }  // as SDL's device events name it

 private:
  SdlAudioDevice(Mixer& mixer, AudioRing* capture) : mixer_(mixer), capture_(capture) {}
  // [audio thread]
  static void Callback(void* self, std::uint8_t* stream, int bytes);

  Mixer& mixer_;
  AudioRing* capture_;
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
