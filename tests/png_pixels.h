// Screenshots read back as plain rows of pixels (tests only).
#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

struct PngPixels {
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> bytes;  // row after row, `channels` bytes a pixel
  const std::uint8_t* At(int x, int y) const {
    return &bytes[(static_cast<std::size_t>(y) * width + x) * channels];
  }
};

// RGB with 3 channels, RGBA with 4; no pixels when the file cannot be read.
inline PngPixels LoadPngPixels(const std::string& path, int channels) {
  PngPixels img;
  SDL_Surface* raw = IMG_Load(path.c_str());
  if (!raw) return img;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(
      raw, channels == 4 ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24, 0);
  SDL_FreeSurface(raw);
  if (!s) return img;
  img.width = s->w;
  img.height = s->h;
  img.channels = channels;
  const std::size_t row = static_cast<std::size_t>(s->w) * channels;
  img.bytes.resize(row * s->h);
  for (int y = 0; y < s->h; ++y)
    std::memcpy(&img.bytes[static_cast<std::size_t>(y) * row],
                static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch, row);
  SDL_FreeSurface(s);
  return img;
}

}  // namespace testing_support
