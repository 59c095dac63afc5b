// WAV decoding by SDL2, for the mixer's clip loads (Mixer::SetDecoder).
#pragma once

#include <string>

#include "platform/mixer.h"

namespace platform {

// Any WAV that SDL reads (PCM 8/16/24/32-bit, IEEE float, ADPCM, ...), as floats at the
// file's own rate and channel count. A truncated or malformed file fails with a reason.
bool DecodeWavWithSdl(const std::string& path, DecodedAudio* out, std::string* error);

}  // namespace platform
