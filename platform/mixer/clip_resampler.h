// Rate conversion of one clip for the mixer: made on the main thread for one play of a
// clip from its start, then pulled on the audio thread. A converter's Render neither
// allocates, locks nor waits.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/audio.h"

namespace platform {

class ClipResampler {
 public:
  virtual ~ClipResampler() = default;  // main thread
  virtual const AudioClip* Source() const = 0;
  // Writes up to `frames` interleaved stereo frames at the output rate (a mono clip on
  // both channels) and returns how many: fewer only once a clip that does not loop ended.
  // [audio thread]
  virtual int Render(float* stereo, int frames, bool loop) = 0;
};

// Makes a converter for `clip` to `output_rate`; `loop` tells that the clip is heard looped
// from its start. Null with `error` set when it cannot. Main thread.
using ResamplerFactory = std::function<std::unique_ptr<ClipResampler>(
    Clip clip, int output_rate, bool loop, std::string* error)>;

}  // namespace platform
