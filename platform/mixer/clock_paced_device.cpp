/*
 * Turns app time into a target frame count and renders the mixer up to it, handing each chunk to
 * the sink if there is one.
 */
#include "platform/mixer/clock_paced_device.h"

#include <algorithm>
#include <cmath>

namespace platform {

ClockPacedDevice::ClockPacedDevice(Mixer& mixer, AudioSink* sink)
    : mixer_(mixer), sink_(sink), buffer_(2 * kChunkFrames) {}

void ClockPacedDevice::Pump(double app_time_seconds) {
  if (closed_) return;
  const auto now_frames = static_cast<std::int64_t>(
      std::llround(std::max(0.0, app_time_seconds) * mixer_.OutputSampleRate()));
  if (resync_) {
    // With 96000 frames rendered and app time 5 s at 48000 Hz (240000 frames), the offset is
    // -144000, so this Pump renders nothing.
    offset_ = mixer_.RenderedFrames() - now_frames;
    resync_ = false;
  }
  RenderTo(now_frames + offset_);
}

void ClockPacedDevice::RenderTo(std::int64_t frames) {
  if (closed_) return;
  for (std::int64_t done = mixer_.RenderedFrames(); done < frames; done = mixer_.RenderedFrames()) {
    const int n = static_cast<int>(std::min<std::int64_t>(frames - done, kChunkFrames));
    mixer_.Render(buffer_.data(), n);
    if (sink_) sink_->Take(buffer_.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace platform
