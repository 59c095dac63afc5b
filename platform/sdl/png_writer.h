// Screenshots as PNG through libpng: RGB (the scene is opaque), a fast zlib level and one
// simple filter, several times faster than SDL_image's writer for files a few per cent larger.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// `rgba`: `h` rows of `w` RGBA pixels, `pitch` bytes apart. False with *error when libpng fails.
bool EncodePng(const std::uint8_t* rgba, int w, int h, int pitch, std::vector<unsigned char>* out,
               std::string* error);

}  // namespace platform
