// TurnedOver: pixman's affine bilinear fetch (bits_image_fetch_bilinear_affine) and its OVER
// combiner in one pass, bit for bit.
#include "platform/sdl/pixman_turn.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// Four texels weighted by 7-bit fractions; each channel's sum of products truncated, as
// pixman's bilinear_interpolation does.
inline std::uint32_t Bilinear(std::uint64_t top, std::uint64_t bottom, int dx, int dy) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i t = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(top)), zero);
  const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(bottom)), zero);
  // Down first: at most 255 × 128 a lane, so 16 bits hold it.
  const __m128i v = _mm_add_epi16(_mm_mullo_epi16(t, _mm_set1_epi16(static_cast<short>(128 - dy))),
                                  _mm_mullo_epi16(b, _mm_set1_epi16(static_cast<short>(dy))));
  // Then across: left and right of each channel side by side, one multiply-add each.
  const __m128i pairs = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
  const __m128i w = _mm_set1_epi32((dx << 16) | (128 - dx));
  __m128i s = _mm_srli_epi32(_mm_madd_epi16(pairs, w), 14);
  s = _mm_packs_epi32(s, s);
  s = _mm_packus_epi16(s, s);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(s));
#else
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const auto c = [&](std::uint64_t pair, int half) {
      return static_cast<std::uint32_t>((pair >> (half * 32 + shift)) & 0xff);
    };
    const std::uint32_t up = c(top, 0) * (128 - dx) + c(top, 1) * dx;
    const std::uint32_t down = c(bottom, 0) * (128 - dx) + c(bottom, 1) * dx;
    out |= ((up * (128 - dy) + down * dy) >> 14) << shift;
  }
  return out;
#endif
}

// s + d·(255 − αs) with pixman's rounded 8-bit product, saturated.
inline std::uint32_t Over(std::uint32_t s, std::uint32_t d) {
  const std::uint32_t a = 255 - (s >> 24);
  if (a == 0) return s;
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t t = ((d >> shift) & 0xff) * a + 0x80;
    const std::uint32_t c = ((s >> shift) & 0xff) + (((t >> 8) + t) >> 8);
    out |= (c > 255 ? 255 : c) << shift;
  }
  return out;
}

inline std::uint32_t Texel(const Pixels32& p, int x, int y) {
  if (x < 0 || y < 0 || x >= p.w || y >= p.h) return 0;
  return reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(p.bits) +
                                                static_cast<std::ptrdiff_t>(y) * p.stride)[x];
}

// pixman_transform_point_3d: 16.16 products summed exactly, rounded once.
inline std::int32_t Mapped(const std::int32_t row[3], std::int64_t x, std::int64_t y) {
  return static_cast<std::int32_t>(
      (row[0] * x + row[1] * y + static_cast<std::int64_t>(row[2]) * 65536 + 0x8000) >> 16);
}

}  // namespace

void TurnedOver(const Pixels32& src, const std::int32_t m[2][3], const Pixels32& dst, int x0,
                int y0, int x1, int y1) {
  const auto* sbits = reinterpret_cast<const std::uint8_t*>(src.bits);
  const auto uw = static_cast<unsigned>(src.w), uh = static_cast<unsigned>(src.h);
  for (int y = y0; y < y1; ++y) {
    auto* out = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(dst.bits) +
                                                 static_cast<std::ptrdiff_t>(y) * dst.stride);
    const std::int64_t vx = (static_cast<std::int64_t>(x0) << 16) + 0x8000;
    const std::int64_t vy = (static_cast<std::int64_t>(y) << 16) + 0x8000;
    std::int32_t px = Mapped(m[0], vx, vy), py = Mapped(m[1], vx, vy);
    for (int x = x0; x < x1; ++x, px += m[0][0], py += m[1][0]) {
      const std::int32_t fx = px - 0x8000, fy = py - 0x8000;
      const int ix = fx >> 16, iy = fy >> 16;
      // Only samples with a texel of the picture in their square count.
      if (static_cast<unsigned>(ix + 1) > uw || static_cast<unsigned>(iy + 1) > uh) continue;
      std::uint64_t top, bottom;
      if (static_cast<unsigned>(ix) < uw - 1 && static_cast<unsigned>(iy) < uh - 1) {
        const std::uint8_t* p = sbits + static_cast<std::ptrdiff_t>(iy) * src.stride + ix * 4;
        std::memcpy(&top, p, 8);
        std::memcpy(&bottom, p + src.stride, 8);
      } else {
        top = Texel(src, ix, iy) | static_cast<std::uint64_t>(Texel(src, ix + 1, iy)) << 32;
        bottom = Texel(src, ix, iy + 1) | static_cast<std::uint64_t>(Texel(src, ix + 1, iy + 1))
                                              << 32;
      }
      if ((top | bottom) == 0) continue;
      const std::uint32_t s = Bilinear(top, bottom, (fx >> 9) & 0x7f, (fy >> 9) & 0x7f);
      if (s) out[x] = Over(s, out[x]);
    }
  }
}

}  // namespace platform
