// Screenshots as PNG: RGB (the scene is opaque), each row filtered Up and the whole deflated
// at the fastest level, with libdeflate where the build has it: about half zlib's time, for
// files a few per cent smaller than libpng's at its own fastest level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Where red, green and blue sit in a 4-byte pixel.
struct PngChannels {
  int r = 0, g = 1, b = 2;
};

// `pixels`: `h` rows of `w` 4-byte pixels, `pitch` bytes apart. False with *error when the
// compressor cannot be had.
bool EncodePng(const std::uint8_t* pixels, int w, int h, int pitch, PngChannels channels,
               std::vector<unsigned char>* out, std::string* error);

}  // namespace platform
