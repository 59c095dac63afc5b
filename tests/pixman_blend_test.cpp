// Pictures with straight alpha blended as pixman draws their colour through their alpha as a
// mask (which is how GL blends them): the same bytes, turned or not, clamped or clear past
// the edge, in either byte order.
#include "platform/sdl/pixman_blend.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

pixman_fixed_t Fixed(double v) {
  return static_cast<pixman_fixed_t>(std::lround(v * 65536.0));
}

std::uint32_t Channel(std::uint32_t p, int k) {
  return (p >> (k * 8)) & 0xff;
}

TEST(BlendPicture, BlendsEachPixelAsPixmanDrawsTheColourThroughTheAlpha) {
  // Straight pixels: clear ones with colour left in them, a soft band, opaque parts, and a
  // clear margin of black so that a draw clear past the edge meets only clear texels there.
  const int sw = 61, sh = 47;
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(sw) * sh);
  std::mt19937 random(7);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      const bool margin = x == 0 || y == 0 || x == sw - 1 || y == sh - 1;
      const std::uint32_t a = margin              ? 0
                              : (x < 6 || y > 40) ? 0
                              : (x + y) % 3 == 0  ? 255
                                                  : random() % 256;
      const std::uint32_t rgb = margin ? 0 : random() & 0xffffff;
      picture[static_cast<std::size_t>(y) * sw + x] = a << 24 | rgb;
    }
  const int dw = 90, dh = 80;
  std::vector<std::uint32_t> backdrop(static_cast<std::size_t>(dw) * dh);
  for (auto& p : backdrop) p = static_cast<std::uint32_t>(random());

  const struct {
    double angle, scale;
    bool clamp, opaque, swap;
    std::uint32_t tint;
    int x0, y0, x1, y1;  // the pixels drawn
  } cases[] = {
      {0, 1.21, true, false, false, ~0u, 0, 0, dw, dh},
      {0, 0.7, true, false, true, ~0u, 0, 0, dw, dh},
      {15.2, 1.21, true, false, false, ~0u, 0, 0, dw, dh},
      {64.87, 1.0, false, false, false, ~0u, 10, 5, 70, 60},
      {-30, 0.6, false, false, true, ~0u, 0, 0, dw, dh},
      {179.5, 2.3, false, false, false, ~0u, 20, 30, 21, 79},
      // Opaque: inside the picture only, where clear and clamped edges agree.
      {33, 1.4, false, true, false, ~0u, 35, 30, 55, 50},
      // Tinted: within rounding of the tint put on the picture first.
      {0, 1.3, true, false, false, 0x80ff40c0u, 0, 0, dw, dh},
      {20, 1.1, false, false, false, 0xc0a0ff60u, 0, 0, dw, dh},
  };
  for (const auto& c : cases) {
    const double a = c.angle * 3.14159265358979 / 180, co = std::cos(a), si = std::sin(a);
    const double cx = dw / 2.0 - 3, cy = dh / 2.0 + 2;
    // Output to picture: turn back about the centre, scale, centre the picture.
    const double m00 = co / c.scale, m01 = si / c.scale, m10 = -si / c.scale, m11 = co / c.scale;
    platform::PictureBlend how;
    const double row[2][3] = {{m00, m01, sw / 2.0 - m00 * cx - m01 * cy},
                              {m10, m11, sh / 2.0 - m10 * cx - m11 * cy}};
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < 3; ++k) how.m[r][k] = Fixed(row[r][k]);
    how.clamp = c.clamp;
    how.opaque = c.opaque;
    how.swap_rb = c.swap;
    how.tint = c.tint;

    std::vector<std::uint32_t> ours = backdrop, theirs = backdrop;
    std::vector<std::uint32_t> source = picture;
    const platform::Pixels32 src{source.data(), sw, sh, sw * 4};
    platform::BlendPicture(src, how, {ours.data(), dw, dh, dw * 4}, c.x0, c.y0, c.x1, c.y1);

    // pixman: the colour (tinted first) through the alpha.
    std::vector<std::uint32_t> colour = picture;
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(sw) * sh);
    // pixman turns the bytes round itself on the way into the output; the tint is in its order.
    const std::uint32_t tint =
        c.swap ? (c.tint & 0xff00ff00u) | Channel(c.tint, 0) << 16 | Channel(c.tint, 2) : c.tint;
    for (std::size_t i = 0; i < colour.size(); ++i) {
      const std::uint32_t p = colour[i];
      std::uint32_t q = 0;
      for (int k = 0; k < 4; ++k) {
        const std::uint32_t t = Channel(p, k) * Channel(tint, k) + 0x80;
        q |= (((t >> 8) + t) >> 8) << (k * 8);
      }
      colour[i] = q;
      alpha[i] = static_cast<std::uint8_t>(q >> 24);
    }
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_x8r8g8b8, sw, sh, colour.data(), sw * 4);
    pixman_image_t* m =
        c.opaque ? nullptr : pixman_image_create_bits(PIXMAN_a8, sw, sh, nullptr, 0);
    if (m) {
      auto* bits = reinterpret_cast<std::uint8_t*>(pixman_image_get_data(m));
      for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
          bits[y * pixman_image_get_stride(m) + x] = alpha[static_cast<std::size_t>(y) * sw + x];
    }
    pixman_image_t* d = pixman_image_create_bits(c.swap ? PIXMAN_a8b8g8r8 : PIXMAN_a8r8g8b8, dw, dh,
                                                 theirs.data(), dw * 4);
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < 3; ++k) t.matrix[r][k] = how.m[r][k];
    for (pixman_image_t* i : {s, m}) {
      if (!i) continue;
      pixman_image_set_transform(i, &t);
      pixman_image_set_filter(i, PIXMAN_FILTER_BILINEAR, nullptr, 0);
      pixman_image_set_repeat(i, c.clamp ? PIXMAN_REPEAT_PAD : PIXMAN_REPEAT_NONE);
    }
    pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, c.x0, c.y0, c.x0, c.y0, c.x0, c.y0,
                             c.x1 - c.x0, c.y1 - c.y0);
    for (pixman_image_t* i : {s, m, d})
      if (i) pixman_image_unref(i);

    const int tolerance = c.tint == ~0u ? 0 : 2;
    int differing = 0, changed = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      for (int k = 0; k < 4; ++k)
        if (std::abs(static_cast<int>(Channel(ours[i], k)) -
                     static_cast<int>(Channel(theirs[i], k))) > tolerance) {
          ++differing;
          break;
        }
      changed += theirs[i] != backdrop[i];
    }
    EXPECT_EQ(differing, 0) << c.angle << "°, scale " << c.scale;
    EXPECT_GT(changed, 0) << c.angle << "°, scale " << c.scale;
  }
}

}  // namespace
