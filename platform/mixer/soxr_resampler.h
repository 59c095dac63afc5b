// Clip rate conversion on libsoxr, the converter of the mixer. It is made and primed on
// the main thread; the audio thread only pulls frames, which neither allocates nor locks:
// the priming pass grows soxr's buffers beyond what the small pulls need, and soxr runs on
// the calling thread alone.
#pragma once

#include <memory>
#include <string>

#include "platform/mixer/clip_resampler.h"

namespace platform {

// A ResamplerFactory. For a looped clip the conversion starts with the clip's end as
// history, so the first frames carry no start-up transient.
std::unique_ptr<ClipResampler> CreateSoxrResampler(Clip clip, int output_rate, bool loop,
                                                   std::string* error);

}  // namespace platform
