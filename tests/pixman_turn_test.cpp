// The turned-picture blend against pixman itself: the same pixels, byte for byte.
#include "platform/sdl/pixman_turn.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Rounds to the nearest 1/65536, the 16.16 form that pixman's matrices use: 1.5 becomes 98304.
pixman_fixed_t Fixed(double v) {
  return static_cast<pixman_fixed_t>(std::lround(v * 65536.0));
}

TEST(TurnedOver, BlendsEachPixelAsPixmanDoes) {
  // A picture with clear margins, soft edges and opaque parts, premultiplied.
  const int sw = 61, sh = 47;
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(sw) * sh);
  // The fixed seed draws the same numbers on every run, so a failing case can be repeated.
  std::mt19937 random(7);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      const std::uint32_t a = (x < 5 || y > 40) ? 0 : (x + y) % 3 == 0 ? 255 : random() % 256;
      // Premultiplied colour never exceeds its alpha: alpha 100 gives 0 to 100, alpha 0 gives 0.
      const auto c = [&] { return a ? static_cast<std::uint32_t>(random() % (a + 1)) : 0u; };
      picture[static_cast<std::size_t>(y) * sw + x] = a << 24 | c() << 16 | c() << 8 | c();
    }
  const int dw = 90, dh = 80;
  std::vector<std::uint32_t> backdrop(static_cast<std::size_t>(dw) * dh);
  for (auto& p : backdrop) p = static_cast<std::uint32_t>(random());

  // One case draws a column a single pixel wide (20 to 21), and 0.01 degrees still leaves a sine
  // of 11/65536, so its matrix is not a plain shift.
  const struct {
    double angle, scale;
    int x0, y0, x1, y1;  // the pixels drawn
  } cases[] = {
      {15.2, 1.21, 0, 0, dw, dh}, {64.87, 1.0, 10, 5, 70, 60},  {-30, 0.6, 0, 0, dw, dh},
      {90, 1.7, 0, 0, dw, dh},    {179.5, 2.3, 20, 30, 21, 79}, {0.01, 1.0, 0, 0, dw, dh},
  };
  for (const auto& c : cases) {
    const double a = c.angle * 3.14159265358979 / 180, co = std::cos(a), si = std::sin(a);
    const double cx = dw / 2.0 - 3, cy = dh / 2.0 + 2;
    // Output to picture: turn back about the centre, scale, centre the picture.
    const double m00 = co / c.scale, m01 = si / c.scale, m10 = -si / c.scale, m11 = co / c.scale;
    // The last column sends the output centre (42, 42) to the picture's centre (30.5, 23.5). Both
    // blends get these same rounded integers, so rounding here cannot set them apart.
    const std::int32_t m[2][3] = {{Fixed(m00), Fixed(m01), Fixed(sw / 2.0 - m00 * cx - m01 * cy)},
                                  {Fixed(m10), Fixed(m11), Fixed(sh / 2.0 - m10 * cx - m11 * cy)}};

    std::vector<std::uint32_t> ours = backdrop, theirs = backdrop;
    const platform::Pixels32 src{picture.data(), sw, sh, sw * 4};
    platform::TurnedOver(src, m, {ours.data(), dw, dh, dw * 4}, c.x0, c.y0, c.x1, c.y1);

    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, sw, sh, picture.data(), sw * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, dw, dh, theirs.data(), dw * 4);
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < 3; ++k) t.matrix[r][k] = m[r][k];
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(s, PIXMAN_REPEAT_NONE);
    // The source starts at the same x0, y0 as the output, so a part is drawn with the same matrix
    // as the whole; starting at 0, 0 would shift the picture.
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, c.x0, c.y0, 0, 0, c.x0, c.y0,
                             c.x1 - c.x0, c.y1 - c.y0);
    pixman_image_unref(s);
    pixman_image_unref(d);

    int differing = 0, changed = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      differing += ours[i] != theirs[i];
      // Counts what pixman altered, so that a case which draws nothing cannot pass by leaving both
      // copies equal.
      changed += theirs[i] != backdrop[i];
    }
    EXPECT_EQ(differing, 0) << c.angle << "°, scale " << c.scale;
    EXPECT_GT(changed, 0) << c.angle << "°, scale " << c.scale;
  }
}

}  // namespace
