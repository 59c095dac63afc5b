// A picture with alpha blended over 32-bit pixels as OpenGL blends it: the picture's pixels
// are straight (not premultiplied), sampled bilinearly colour and alpha alike, and the sample
// then weighted by its alpha, so a soft edge next to clear texels comes out as GL draws it.
// The arithmetic is pixman's (the same sample points, 7-bit weights, its rounded products):
// pixman drawing the colour through the alpha as a mask gives the same bytes. Faster than
// pixman too: texels that are all clear are skipped, the rest interpolated with SIMD.
#pragma once

#include <cstdint>

namespace platform {

struct Pixels32 {
  std::uint32_t* bits = nullptr;
  int w = 0, h = 0;
  int stride = 0;  // bytes a row
};

struct PictureBlend {
  // pixman's 16.16 fixed point, two rows of three: output (x + ½, y + ½) to picture.
  std::int32_t m[2][3] = {};
  // Clamp: texels past the picture's edge repeat it, as GL's sampler clamps (an unturned
  // draw, its rect cut to whole pixels). Clear: they are transparent, so a turned draw's
  // edges fade out.
  bool clamp = true;
  bool opaque = false;       // the fourth byte is not alpha: every texel is opaque
  bool swap_rb = false;      // the output has the first and third bytes the other way round
  std::uint32_t tint = ~0u;  // each byte multiplies the sample's byte, in the output's order
};

// Blends `src` over the pixels [x0, x1) × [y0, y1) of `dst` (inside it), alpha in the fourth
// byte of both; a `dst` without alpha gets it written anyway.
void BlendPicture(const Pixels32& src, const PictureBlend& how, const Pixels32& dst, int x0, int y0,
                  int x1, int y1);

}  // namespace platform
