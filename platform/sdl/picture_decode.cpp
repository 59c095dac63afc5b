// Decoding a picture and making its texture: the same on every thread arrangement.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/sdl/bounded_picture.h"
#include "platform/sdl/picture_decoder.h"

namespace platform {

namespace {

// What one decode may cost, whoever sent the bytes: a few KB of PNG can claim any size.
constexpr int kMaxSide = 16384;
// The area cap is the tighter bound: 16384 x 2048 is exactly 33554432 pixels and passes, while
// 16384 x 16384 satisfies the side limit yet is refused.
constexpr long long kMaxPixels = 32LL << 20;

bool IsPng(const std::uint8_t* d, std::size_t n) {
  static const std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return n >= 8 && std::equal(kSig, kSig + 8, d);
}

// Bytes 4 to 7 are the RIFF size and go unchecked; requiring 16 bytes also lets the caller read
// the first chunk's tag at 12.
bool IsWebp(const std::uint8_t* d, std::size_t n) {
  return n >= 16 && std::equal(d, d + 4, "RIFF") && std::equal(d + 8, d + 12, "WEBP");
}

bool IsJpeg(const std::uint8_t* d, std::size_t n) {
  return n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF;
}

// The text is written before the release store, so a thread that sees Failed through an acquire
// load also sees the reason.
void Fail(PictureJob& job, std::string why) {
  job.error = std::move(why);
  job.state.store(PictureJob::Failed, std::memory_order_release);
}

}  // namespace

PictureJob::~PictureJob() {
  if (texture) SDL_DestroyTexture(texture);
  if (image) free_image(image);
  if (surface) SDL_FreeSurface(surface);
}

bool PictureCoverage::Any(int x0, int y0, int x1, int y1) const {
  // Cells are rounded outwards: x0 = 5, x1 = 9 gives c0 = 0 and c1 = 2, two whole cells. The
  // answer may be true for a texel just outside the range, but a visible one inside is never
  // missed.
  const int c0 = std::max(0, x0) / kCell, r0 = std::max(0, y0) / kCell;
  const int c1 = std::min(cols, (std::min(x1, width) + kCell - 1) / kCell);
  const int r1 = std::min(rows, (std::min(y1, height) + kCell - 1) / kCell);
  if (c1 <= c0 || r1 <= r0) return false;
  const auto at = [&](int r, int c) {
    return sums[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols + 1) +
                static_cast<std::size_t>(c)];
  };
  // Four corners of the summed table give the count in the rectangle. The unsigned differences may
  // wrap midway, but the last addition brings the result back.
  return at(r1, c1) - at(r0, c1) - at(r1, c0) + at(r0, c0) > 0;
}

std::shared_ptr<const PictureCoverage> CoverageOf(SDL_Surface* s) {
  if (!s || s->format->BytesPerPixel != 4 || s->format->Amask == 0) return nullptr;
  auto c = std::make_shared<PictureCoverage>();
  c->width = s->w;
  c->height = s->h;
  c->cols = (s->w + PictureCoverage::kCell - 1) / PictureCoverage::kCell;
  c->rows = (s->h + PictureCoverage::kCell - 1) / PictureCoverage::kCell;
  const auto cols = static_cast<std::size_t>(c->cols);
  std::vector<std::uint8_t> visible(cols * static_cast<std::size_t>(c->rows), 0);
  if (SDL_LockSurface(s) != 0) return nullptr;
  const Uint32 amask = s->format->Amask;
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const std::uint8_t*>(s->pixels) +
                                                      static_cast<std::ptrdiff_t>(y) * s->pitch);
    std::uint8_t* cells =
        visible.data() + static_cast<std::size_t>(y / PictureCoverage::kCell) * cols;
    for (int x = 0; x < s->w; ++x)
      if (row[x] & amask) cells[x / PictureCoverage::kCell] = 1;
  }
  SDL_UnlockSurface(s);
  // The extra first row and column stay zero, so a rectangle touching the top or left edge needs
  // no special case.
  c->sums.assign((cols + 1) * static_cast<std::size_t>(c->rows + 1), 0);
  // Counts visible cells for the test at the end: of 100 cells, 91 visible give null, 90 keep the
  // table.
  std::uint32_t total = 0;
  for (std::size_t r = 0; r < static_cast<std::size_t>(c->rows); ++r) {
    std::uint32_t across = 0;
    for (std::size_t k = 0; k < cols; ++k) {
      across += visible[r * cols + k];
      // This row's running count plus the total straight above. Visible rows {1,0} and {1,1} give
      // 1,1 and then 2,3.
      c->sums[(r + 1) * (cols + 1) + k + 1] = c->sums[r * (cols + 1) + k + 1] + across;
    }
    total += across;
  }
  // Drawing in pieces costs a few draws; worth it only where much of the rect is empty.
  if (total * 10 > visible.size() * 9) return nullptr;
  return c;
}

// Reads only header bytes and writes the size only when returning true. A zero size can still come
// back, so callers check the range.
bool PictureHeaderSize(const std::uint8_t* d, std::size_t n, int* w, int* h) {
  if (IsPng(d, n)) {
    if (n < 24 || d[12] != 'I' || d[13] != 'H' || d[14] != 'D' || d[15] != 'R') return false;
    const auto be32 = [&](std::size_t at) {
      return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) |
             (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
    };
    // Anything larger would turn negative in the casts to int.
    if (be32(16) > 0x7fffffff || be32(20) > 0x7fffffff) return false;
    *w = static_cast<int>(be32(16));
    *h = static_cast<int>(be32(20));
    return true;
  }
  if (IsWebp(d, n)) {
    // The first chunk carries the size: an extended header, a lossless or a lossy frame.
    if (n < 30) return false;
    const auto le = [&](std::size_t at, int bytes) {
      std::uint32_t v = 0;
      for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | d[at + static_cast<std::size_t>(i)];
      return v;
    };
    if (std::equal(d + 12, d + 16, "VP8X")) {
      *w = static_cast<int>(le(24, 3) + 1);
      *h = static_cast<int>(le(27, 3) + 1);
      return true;
    }
    if (std::equal(d + 12, d + 16, "VP8L")) {
      if (d[20] != 0x2f) return false;
      // Two 14-bit fields, each one less than the side: 800x600 is stored as 799 and, 14 bits
      // higher, 599.
      const std::uint32_t bits = le(21, 4);
      *w = static_cast<int>((bits & 0x3fff) + 1);
      *h = static_cast<int>(((bits >> 14) & 0x3fff) + 1);
      return true;
    }
    if (std::equal(d + 12, d + 16, "VP8 ")) {
      if (d[23] != 0x9d || d[24] != 0x01 || d[25] != 0x2a) return false;
      *w = static_cast<int>(le(26, 2) & 0x3fff);
      *h = static_cast<int>(le(28, 2) & 0x3fff);
      return true;
    }
    return false;
  }
  if (!IsJpeg(d, n)) return false;
  // Segments up to the first start-of-frame marker, which carries the size.
  std::size_t at = 2;
  while (at + 4 <= n) {
    if (d[at] != 0xFF) return false;
    const std::uint8_t m = d[at + 1];
    // A marker may be preceded by extra 0xFF fill bytes; stepping by one finds its real code.
    if (m == 0xFF) {
      ++at;
      continue;
    }
    // These markers stand alone, with no length field to skip by.
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      at += 2;
      continue;
    }
    // The length counts its own two bytes but not the marker's: a value of 16 moves on by 18.
    // Under 2 cannot be valid.
    const std::size_t len = (std::size_t{d[at + 2]} << 8) | d[at + 3];
    if (len < 2) return false;
    // C4, C8 and CC lie in the same range but do not start a frame, so their bytes hold no size.
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      if (at + 9 > n || len < 7) return false;
      *h = (d[at + 5] << 8) | d[at + 6];
      *w = (d[at + 7] << 8) | d[at + 8];
      return true;
    }
    at += 2 + len;
  }
  return false;
}

bool CheckPictureHeader(const std::uint8_t* data, std::size_t size, const char** type,
                        std::string* error) {
  int w = 0, h = 0;
  if (!PictureHeaderSize(data, size, &w, &h)) {
    *error = "neither a PNG, a JPEG nor a WebP picture";
    return false;
  }
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide ||
      static_cast<long long>(w) * h > kMaxPixels) {
    *error = "a picture of " + std::to_string(w) + "x" + std::to_string(h) +
             " pixels is too large to decode";
    return false;
  }
  *type = IsPng(data, size) ? "PNG" : IsWebp(data, size) ? "WEBP" : "JPG";
  return true;
}

// The caller has already moved the state from Queued to Decoding, which makes this thread the sole
// owner of the decode fields. Each way out stores Failed or Decoded.
void PictureDecoder::Decode(PictureJob& job, const std::atomic<bool>* stop) {
  std::string bytes = std::move(job.bytes);
  job.bytes = std::string();
  if (bytes.empty() && !job.path.empty()) {
    std::ifstream in(job.path, std::ios::binary);
    if (!in) return Fail(job, "cannot read the file");
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string why;
  SDL_Surface* s = nullptr;
  if (job.downloaded) {
    s = DecodeDownloadedPicture(bytes, stop, &why);
  } else {
    const char* type = nullptr;
    // The size is checked from the header first, so an oversized picture is refused before
    // SDL_image allocates its pixels.
    if (CheckPictureHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &type,
                           &why)) {
      // The stream reads straight from `bytes` without a copy, so the string must live until the
      // load returns; the 1 below makes SDL_image close the stream.
      SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
      s = IMG_LoadTyped_RW(rw, 1, type);
      if (!s) why = IMG_GetError();
    }
  }
  bytes = std::string();
  if (!s) return Fail(job, why);
  int w = s->w, h = s->h;

  if (job.cover_w > 0 && job.cover_h > 0) {
    // The larger ratio fills both sides. For 4000x3000 covering 200x200 it is 1/15, so a 3000x3000
    // square starting at x = 500 is kept. A picture that would need enlarging is left whole.
    const double scale =
        std::max(static_cast<double>(job.cover_w) / w, static_cast<double>(job.cover_h) / h);
    if (scale < 1) {
      // Only the part a cover fit shows, at the size it is shown.
      SDL_Surface* src = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
      SDL_FreeSurface(s);
      SDL_Surface* dst = src ? SDL_CreateRGBSurfaceWithFormat(0, job.cover_w, job.cover_h, 32,
                                                              SDL_PIXELFORMAT_ARGB8888)
                             : nullptr;
      // Rounding could reach zero on a very thin picture or pass its edge, hence the clamp.
      const int sw = std::clamp(static_cast<int>(std::lround(job.cover_w / scale)), 1, w);
      const int sh = std::clamp(static_cast<int>(std::lround(job.cover_h / scale)), 1, h);
      const SDL_Rect from{(w - sw) / 2, (h - sh) / 2, sw, sh};
      const bool ok = dst && SDL_SoftStretchLinear(src, &from, dst, nullptr) == 0;
      // Copied now, since the calls that free the surfaces may replace SDL's error text.
      const std::string scale_error = ok ? "" : SDL_GetError();
      if (src) SDL_FreeSurface(src);
      if (!ok) {
        if (dst) SDL_FreeSurface(dst);
        return Fail(job, "cannot scale the picture: " + scale_error);
      }
      s = dst;
      w = job.cover_w;
      h = job.cover_h;
    }
  }
  if (job.prepare) {
    // `prepare` owns the surface it is given, so nothing is left to free here when it returns
    // null.
    s = job.prepare(s);
    if (!s) return Fail(job, "cannot convert the picture: " + std::string(SDL_GetError()));
    job.prepared = true;
  }
  job.surface = s;
  // Taken after `prepare`, so the cells describe the pixels that are really drawn.
  job.coverage = CoverageOf(s);
  job.width = w;
  job.height = h;
  // Stored last with release: UploadPicture's acquire load then sees the surface and sizes
  // complete.
  job.state.store(PictureJob::Decoded, std::memory_order_release);
}

// False means either not decoded yet or failed; the state tells which. A second call after success
// also returns false and makes no second texture.
bool UploadPicture(SDL_Renderer* renderer, PictureJob& job) {
  if (job.state.load(std::memory_order_acquire) != PictureJob::Decoded) return false;
  job.texture = SDL_CreateTextureFromSurface(renderer, job.surface);
  SDL_FreeSurface(job.surface);
  // Cleared so that the job's destructor does not free the surface again.
  job.surface = nullptr;
  if (!job.texture) {
    Fail(job, SDL_GetError());
    return false;
  }
  SDL_SetTextureBlendMode(job.texture, SDL_BLENDMODE_BLEND);
  job.state.store(PictureJob::Uploaded, std::memory_order_release);
  return true;
}

}  // namespace platform
