// The output where no device plays: the mixer is rendered in step with the app clock, in
// fixed chunks, into a sink (a capture) or nowhere.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio_device.h"
#include "platform/mixer/mixer.h"

namespace platform {

class ClockPacedDevice : public AudioDevice {
 public:
  static constexpr int kChunkFrames = 4096;
  // `sink` may be null.
  ClockPacedDevice(Mixer& mixer, AudioSink* sink);

  void Pump(double app_time_seconds) override;
  void Close() override { closed_ = true; }
  bool IsHeard() const override { return false; }

  // The next Pump carries on from what the mixer has rendered so far (a device that
  // played until now stopped), without a burst of catching up.
  void Resync() { resync_ = true; }
  // Renders until the mixer has rendered this many frames in all.
  void RenderTo(std::int64_t frames);

 private:
  Mixer& mixer_;
  AudioSink* sink_;
  std::vector<float> buffer_;
  std::int64_t offset_ = 0;  // frames the render is ahead of app time
  bool resync_ = false;
  bool closed_ = false;
};

}  // namespace platform
