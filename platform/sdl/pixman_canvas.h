// The canvas on the CPU: pixman composes each frame into the window's own surface, so no
// OpenGL driver is loaded. Pictures are pixman images with straight alpha, lines of text 8-bit
// coverage masks. Internal to the SDL backends; main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/sdl/canvas.h"

struct SDL_Surface;

namespace platform {

class PixmanCanvas : public Canvas {
 public:
  // Draws go to `surface` (a 32-bit window surface, not owned), the scene at `scene` in it.
  // False when the surface's format is not one pixman draws into.
  virtual bool SetOutput(SDL_Surface* surface, const SDL_Rect& scene) = 0;
  // The scene's pixels where they are drawn, `pitch` bytes a row, in the 32-bit SDL pixel
  // format `format`; null before an output is set.
  virtual const std::uint8_t* ScenePixels(int* pitch, Uint32* format) = 0;
};

std::unique_ptr<PixmanCanvas> MakePixmanCanvas();

// A decoded surface as the canvas draws it: ARGB, or RGB where it is opaque. Takes
// `s` (freed when converted); null when it cannot. Run on the decode worker.
SDL_Surface* PreparedForPixman(SDL_Surface* s);

}  // namespace platform
