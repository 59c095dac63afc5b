// WAV decoding by libsndfile, for the mixer's clip loads (Mixer::SetDecoder) and the
// command-line tool; it needs no display library.
#pragma once

#include <string>

#include "platform/mixer/mixer.h"

namespace platform {

// A WAV file (PCM 8/16/24/32-bit, IEEE float, A-law, mu-law, IMA and MS ADPCM, ...) as
// floats at the file's own rate and channel count. A truncated or malformed file fails
// with a reason.
bool DecodeWavWithSndfile(const std::string& path, DecodedAudio* out, std::string* error);

}  // namespace platform
