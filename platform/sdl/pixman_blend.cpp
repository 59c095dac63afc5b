// BlendPicture: pixman's affine bilinear fetch (bits_image_fetch_bilinear_affine) of the
// colour and of the alpha, the colour IN the alpha, then OVER, in one pass.
#include "platform/sdl/pixman_blend.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

constexpr std::uint64_t kAlphas = 0xff000000ff000000ull;

#if defined(__SSE2__)
// x·y/255 rounded, a 16-bit lane at a time, as pixman's pix_multiply.
inline __m128i Mul(__m128i x, __m128i y) {
  return _mm_mulhi_epu16(_mm_adds_epu16(_mm_mullo_epi16(x, y), _mm_set1_epi16(0x80)),
                         _mm_set1_epi16(0x101));
}
#else
inline std::uint32_t Mul(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t t = x * y + 0x80;
  return ((t >> 8) + t) >> 8;
}
#endif

#if defined(__SSE2__)
// How a sample is finished: turned round to the output's order, tinted.
struct Look {
  bool swap = false, tinted = false;
  __m128i tint = _mm_setzero_si128();  // twice, one 16-bit lane a byte
};

Look LookOf(const PictureBlend& how) {
  Look l;
  l.swap = how.swap_rb;
  l.tinted = how.tint != ~0u;
  l.tint = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(how.tint)), _mm_setzero_si128());
  return l;
}

// Two samples, a pixel's four channels in each half of `s`, premultiplied by their alphas and
// put over the two pixels in the low half of `d`; the two pixels in the low half back.
inline __m128i Finish(__m128i s, const Look& look, __m128i d) {
  const __m128i zero = _mm_setzero_si128();
  if (look.swap)
    s = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 0, 1, 2)),
                            _MM_SHUFFLE(3, 0, 1, 2));
  if (look.tinted) s = Mul(s, look.tint);
  const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xff), 0xff);
  const __m128i keep_alpha = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
  const __m128i colour = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i p = Mul(s, _mm_or_si128(_mm_and_si128(alpha, colour), keep_alpha));
  const __m128i under = Mul(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(_mm_set1_epi16(255), alpha));
  const __m128i out = _mm_adds_epu16(p, under);
  return _mm_packus_epi16(out, out);
}

// Finishes `s` over the two pixels at `out`, or over the first alone when `pair` is false
// (the last pixel of a row of odd width).
inline void StoreFinished(__m128i s, const Look& look, bool pair, std::uint32_t* out) {
  if (pair) {
    const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), Finish(s, look, d));
  } else {
    *out = static_cast<std::uint32_t>(
        _mm_cvtsi128_si32(Finish(s, look, _mm_cvtsi32_si128(static_cast<int>(*out)))));
  }
}

// Across: `v` holds the left texel's channels (weighted down already) in its low four lanes,
// the right one's in its high four; each channel's sum of products truncated, a 32-bit lane
// each.
inline __m128i Across(__m128i v, int dx) {
  const __m128i pairs = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
  const __m128i w = _mm_set1_epi32((dx << 16) | (128 - dx));
  return _mm_srli_epi32(_mm_madd_epi16(pairs, w), 14);
}

// Down: left and right texels above and below weighted by `dy`; at most 255 × 128 a lane.
inline __m128i Down(std::uint64_t top, std::uint64_t bottom, int dy) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i t = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(top)), zero);
  const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(bottom)), zero);
  return _mm_add_epi16(_mm_mullo_epi16(t, _mm_set1_epi16(static_cast<short>(128 - dy))),
                       _mm_mullo_epi16(b, _mm_set1_epi16(static_cast<short>(dy))));
}
#endif

// pixman_transform_point_3d: 16.16 products summed exactly, rounded once.
inline std::int32_t Mapped(const std::int32_t row[3], std::int64_t x, std::int64_t y) {
  return static_cast<std::int32_t>(
      (row[0] * x + row[1] * y + static_cast<std::int64_t>(row[2]) * 65536 + 0x8000) >> 16);
}

// The four texels of the sample at (fx, fy) (16.16, less half a texel), left and right
// above in `top` and below in `bottom`; false when they are all clear.
inline bool Texels(const Pixels32& src, const PictureBlend& how, std::int32_t fx, std::int32_t fy,
                   std::uint64_t* top, std::uint64_t* bottom) {
  const auto* bits = reinterpret_cast<const std::uint8_t*>(src.bits);
  const std::uint64_t forced = how.opaque ? kAlphas : 0;
  const int ix = fx >> 16, iy = fy >> 16;
  if (static_cast<unsigned>(ix) < static_cast<unsigned>(src.w - 1) &&
      static_cast<unsigned>(iy) < static_cast<unsigned>(src.h - 1)) {
    const std::uint8_t* p = bits + static_cast<std::ptrdiff_t>(iy) * src.stride + ix * 4;
    std::memcpy(top, p, 8);
    std::memcpy(bottom, p + src.stride, 8);
    *top |= forced;
    *bottom |= forced;
  } else {
    // Past the edge: the edge again, or clear.
    if (!how.clamp && (ix < -1 || iy < -1 || ix >= src.w || iy >= src.h)) return false;
    const auto texel = [&](int x, int y) -> std::uint64_t {
      if (how.clamp) {
        x = std::clamp(x, 0, src.w - 1);
        y = std::clamp(y, 0, src.h - 1);
      } else if (x < 0 || y < 0 || x >= src.w || y >= src.h) {
        return 0;
      }
      std::uint32_t v;
      std::memcpy(&v, bits + static_cast<std::ptrdiff_t>(y) * src.stride + x * 4, 4);
      return v | (forced & 0xff000000u);
    };
    *top = texel(ix, iy) | texel(ix + 1, iy) << 32;
    *bottom = texel(ix, iy + 1) | texel(ix + 1, iy + 1) << 32;
  }
  return ((*top | *bottom) & kAlphas) != 0;
}

#if defined(__SSE2__)
inline __m128i Low(std::uint64_t v) {
  return _mm_cvtsi64_si128(static_cast<long long>(v));
}

// An unturned draw with clamped edges: each row of output samples the same two rows of the
// picture, so those are weighted down once a texel and each output pixel then only weighs
// its two neighbours across, two pixels at a time. The same sums, so the same bytes.
void BlendScaled(const Pixels32& src, const PictureBlend& how, const Pixels32& dst, int x0, int y0,
                 int x1, int y1) {
  // Grown to the widest picture and draw once, not a draw.
  static thread_local std::vector<std::uint64_t> down_rows;
  struct Column {
    int left, right;  // texels
    __m128i weights;  // across, as Across takes them
  };
  static thread_local std::vector<Column> column_rows;
  if (down_rows.size() < static_cast<std::size_t>(src.w))
    down_rows.resize(static_cast<std::size_t>(src.w));
  if (column_rows.size() < static_cast<std::size_t>(x1 - x0 + 1))
    column_rows.resize(static_cast<std::size_t>(x1 - x0 + 1));
  std::uint64_t* down = down_rows.data();
  Column* columns = column_rows.data();
  const Look look = LookOf(how);
  const auto* sbits = reinterpret_cast<const std::uint8_t*>(src.bits);
  const std::uint32_t forced = how.opaque ? 0xff000000u : 0;
  const std::int32_t* mx = how.m[0];
  const std::int32_t* my = how.m[1];
  const std::int64_t vx = (static_cast<std::int64_t>(x0) << 16) + 0x8000;
  const std::int32_t first = Mapped(mx, vx, 0) - 0x8000;
  const std::int32_t last = first + mx[0] * (x1 - 1 - x0);
  const int from = std::clamp(std::min(first, last) >> 16, 0, src.w - 1);
  const int to = std::clamp((std::max(first, last) >> 16) + 1, 0, src.w - 1);
  std::int32_t fx = first;
  for (int x = x0; x < x1; ++x, fx += mx[0]) {
    const int ix = fx >> 16, dx = (fx >> 9) & 0x7f;
    columns[x - x0] = {std::clamp(ix, from, to), std::clamp(ix + 1, from, to),
                       _mm_set1_epi32((dx << 16) | (128 - dx))};
  }
  // The odd pixel out pairs with a clear one.
  columns[x1 - x0] = {from, from, _mm_setzero_si128()};
  const auto across = [&](const Column& c) {
    const __m128i v = _mm_unpacklo_epi64(Low(down[c.left]), Low(down[c.right]));
    const __m128i pairs = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
    return _mm_srli_epi32(_mm_madd_epi16(pairs, c.weights), 14);
  };
  const __m128i zero = _mm_setzero_si128();
  const bool plain = !look.swap && !look.tinted;
  for (int y = y0; y < y1; ++y) {
    const std::int32_t fy = Mapped(my, vx, (static_cast<std::int64_t>(y) << 16) + 0x8000) - 0x8000;
    const int iy = fy >> 16, dy = (fy >> 9) & 0x7f;
    const auto* above = reinterpret_cast<const std::uint32_t*>(
        sbits + static_cast<std::ptrdiff_t>(std::clamp(iy, 0, src.h - 1)) * src.stride);
    const auto* below = reinterpret_cast<const std::uint32_t*>(
        sbits + static_cast<std::ptrdiff_t>(std::clamp(iy + 1, 0, src.h - 1)) * src.stride);
    std::uint32_t any = 0;
    for (int c = from; c <= to; ++c) {
      const std::uint32_t a = above[c] | forced, b = below[c] | forced;
      any |= a | b;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(&down[c]), Down(a, b, dy));
    }
    if ((any >> 24) == 0) continue;
    auto* out = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(dst.bits) +
                                                 static_cast<std::ptrdiff_t>(y) * dst.stride);
    for (int x = x0; x < x1; x += 2) {
      const Column* c = &columns[x - x0];
      const __m128i s = _mm_packs_epi32(across(c[0]), across(c[1]));
      const int alphas = _mm_movemask_epi8(_mm_cmpeq_epi16(s, zero)) & 0xc0c0;
      if (alphas == 0xc0c0) continue;
      const bool pair = x + 1 < x1;
      if (plain && pair &&
          (_mm_movemask_epi8(_mm_cmpeq_epi16(s, _mm_set1_epi16(255))) & 0xc0c0) == 0xc0c0) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(s, s));
        continue;
      }
      StoreFinished(s, look, pair, out + x);
    }
  }
}
#else
// One sample of four texels weighted by 7-bit fractions, each channel's sum of products
// truncated as pixman's bilinear_interpolation does; tinted, premultiplied by its alpha and
// put over `d`.
inline std::uint32_t Blend(std::uint64_t top, std::uint64_t bottom, int dx, int dy,
                           const PictureBlend& how, std::uint32_t d) {
  std::uint32_t s[4];
  for (int k = 0; k < 4; ++k) {
    const auto c = [&](std::uint64_t pair, int half) {
      return static_cast<std::uint32_t>((pair >> (half * 32 + k * 8)) & 0xff);
    };
    const std::uint32_t up = c(top, 0) * (128 - dx) + c(top, 1) * dx;
    const std::uint32_t down = c(bottom, 0) * (128 - dx) + c(bottom, 1) * dx;
    s[k] = (up * (128 - dy) + down * dy) >> 14;
  }
  if (how.swap_rb) std::swap(s[0], s[2]);
  if (how.tint != ~0u)
    for (int k = 0; k < 4; ++k) s[k] = Mul(s[k], (how.tint >> (k * 8)) & 0xff);
  std::uint32_t out = std::min(s[3] + Mul(d >> 24, 255 - s[3]), 255u) << 24;
  for (int k = 0; k < 3; ++k) {
    const std::uint32_t c = Mul(s[k], s[3]) + Mul((d >> (k * 8)) & 0xff, 255 - s[3]);
    out |= std::min(c, 255u) << (k * 8);
  }
  return out;
}
#endif

}  // namespace

void BlendPicture(const Pixels32& src, const PictureBlend& how, const Pixels32& dst, int x0, int y0,
                  int x1, int y1) {
#if defined(__SSE2__)
  if (how.clamp && how.m[0][1] == 0 && how.m[1][0] == 0 && x1 > x0)
    return BlendScaled(src, how, dst, x0, y0, x1, y1);
  const Look look = LookOf(how);
#endif
  const std::int32_t* mx = how.m[0];
  const std::int32_t* my = how.m[1];
  for (int y = y0; y < y1; ++y) {
    auto* out = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(dst.bits) +
                                                 static_cast<std::ptrdiff_t>(y) * dst.stride);
    const std::int64_t vx = (static_cast<std::int64_t>(x0) << 16) + 0x8000;
    const std::int64_t vy = (static_cast<std::int64_t>(y) << 16) + 0x8000;
    std::int32_t fx = Mapped(mx, vx, vy) - 0x8000, fy = Mapped(my, vx, vy) - 0x8000;
#if defined(__SSE2__)
    // Two pixels at a time; a clear one is put over its pixel as it is.
    int x = x0;
    for (; x < x1; x += 2, fx += 2 * mx[0], fy += 2 * my[0]) {
      std::uint64_t t0 = 0, b0 = 0, t1 = 0, b1 = 0;
      const bool first = Texels(src, how, fx, fy, &t0, &b0);
      const bool second = x + 1 < x1 && Texels(src, how, fx + mx[0], fy + my[0], &t1, &b1);
      if (!first && !second) continue;
      const __m128i s0 = Across(Down(t0, b0, (fy >> 9) & 0x7f), (fx >> 9) & 0x7f);
      const __m128i s1 =
          Across(Down(t1, b1, ((fy + my[0]) >> 9) & 0x7f), ((fx + mx[0]) >> 9) & 0x7f);
      const __m128i s = _mm_packs_epi32(s0, s1);
      StoreFinished(s, look, x + 1 < x1, out + x);
    }
#else
    for (int x = x0; x < x1; ++x, fx += mx[0], fy += my[0]) {
      std::uint64_t top, bottom;
      if (Texels(src, how, fx, fy, &top, &bottom))
        out[x] = Blend(top, bottom, (fx >> 9) & 0x7f, (fy >> 9) & 0x7f, how, out[x]);
    }
#endif
  }
}

}  // namespace platform
