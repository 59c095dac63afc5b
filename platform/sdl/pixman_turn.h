// A turned picture blended over 32-bit pixels exactly as pixman blends it (the same sample
// points, 7-bit bilinear weights, OVER's rounding), at a fraction of the cost: pixman takes
// every pixel of a rotated draw through its generic fetcher, clear ones included, where this
// skips the pixels whose four texels are clear and interpolates the rest with SIMD.
#pragma once

#include <cstdint>

namespace platform {

struct Pixels32 {
  std::uint32_t* bits = nullptr;
  int w = 0, h = 0;
  int stride = 0;  // bytes a row
};

// Blends the premultiplied `src` over the pixels [x0, x1) × [y0, y1) of `dst` (inside it),
// pixel (x, y) sampling `src` where `m` (pixman's 16.16 fixed point, two rows of three) maps
// (x + ½, y + ½), transparent outside. Both in the same byte order; a `dst` without alpha
// gets its fourth byte written as if it had one.
void TurnedOver(const Pixels32& src, const std::int32_t m[2][3], const Pixels32& dst, int x0,
                int y0, int x1, int y1);

}  // namespace platform
