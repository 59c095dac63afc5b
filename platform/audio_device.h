// Where the mixer's output goes: a sound device, the browser's worklet, or only the app
// clock. Each implementation opens on a mixer; the host pumps it once a frame.
#pragma once

#include <cstddef>

namespace platform {

// Takes every frame an output rendered, interleaved stereo at the mixer's rate. Main thread.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void Take(const float* stereo, std::size_t frames) = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Main thread, once a frame after the clock advanced: brings the output up to app time
  // (an output rendering on a thread of its own hands what it rendered to its sink).
  virtual void Pump(double app_time_seconds) = 0;
  // Nothing is rendered once this returns; idempotent.
  virtual void Close() = 0;
  // Whether a person can hear it.
  virtual bool IsHeard() const = 0;
};

}  // namespace platform
