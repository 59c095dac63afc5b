// A downloaded picture is read through a source that looks at the CPU time its decoder has
// spent at each read: both decoders read their input in small pieces as they go, so a
// read past the budget (or after a stop) ends the input and the picture is refused.
#include "platform/sdl/bounded_picture.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/sdl/picture_decoder.h"

namespace platform {

namespace {

constexpr double kBudgetMs = 250;
constexpr int kMaxJpegScans = 64;

double CpuMs() {
#if defined(__EMSCRIPTEN__)
  // One thread: its wall time is its CPU time.
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
#else
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
#endif
}

struct Source {
  const std::string* bytes;
  std::size_t at = 0;
  double deadline_ms = 0;
  const std::atomic<bool>* stop = nullptr;
  bool over_budget = false, stopped = false;
};

Source* Of(SDL_RWops* rw) {
  return static_cast<Source*>(rw->hidden.unknown.data1);
}

Sint64 SizeOf(SDL_RWops* rw) {
  return static_cast<Sint64>(Of(rw)->bytes->size());
}

Sint64 SeekTo(SDL_RWops* rw, Sint64 offset, int whence) {
  Source* s = Of(rw);
  const auto size = static_cast<Sint64>(s->bytes->size());
  Sint64 base = 0;
  if (whence == RW_SEEK_CUR) base = static_cast<Sint64>(s->at);
  if (whence == RW_SEEK_END) base = size;
  const Sint64 to = base + offset;
  if (to < 0) return SDL_SetError("seek before the start");
  s->at = static_cast<std::size_t>(std::min(to, size));
  return static_cast<Sint64>(s->at);
}

std::size_t ReadFrom(SDL_RWops* rw, void* out, std::size_t size, std::size_t count) {
  Source* s = Of(rw);
  if (s->stop && s->stop->load(std::memory_order_relaxed)) s->stopped = true;
  if (CpuMs() > s->deadline_ms) s->over_budget = true;
  if (s->stopped || s->over_budget || size == 0) {
    // The PNG reader ignores a short read and would go on with what its buffer held: zeros
    // are no valid chunk and no valid compressed data, so it fails at once.
    std::memset(out, 0, size * count);
    return 0;
  }
  const std::size_t n = std::min(count, (s->bytes->size() - s->at) / size);
  std::memcpy(out, s->bytes->data() + s->at, n * size);
  s->at += n * size;
  return n;
}

std::size_t NoWrite(SDL_RWops*, const void*, std::size_t, std::size_t) {
  return 0;
}

int Close(SDL_RWops* rw) {
  SDL_FreeRW(rw);
  return 0;
}

std::string Ms(double ms) {
  return std::to_string(static_cast<long>(ms)) + " ms";
}

std::uint32_t Be32(const std::uint8_t* d) {
  return (std::uint32_t{d[0]} << 24) | (std::uint32_t{d[1]} << 16) | (std::uint32_t{d[2]} << 8) |
         d[3];
}

// The bytes the image data of a PNG inflates to at most: its rows with their filter bytes,
// and the extra rows of an interlaced one.
long long PngImageBytes(const std::uint8_t* d) {
  const long long w = Be32(d + 16), h = Be32(d + 20);
  const int depth = d[24], colour = d[25];
  const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  const long long row = (w * channels * depth + 7) / 8 + 1;
  return row * h + (d[28] != 0 ? 8 * h + 8 * row : 0);
}

// The PNG reader takes zeros for a short read and goes on to the end a chunk claims, its
// CRC over all of them: 1.5 GB claimed in a few kilobytes cost seconds of CPU whatever
// the budget, which only ends the input. Chunks after the image data are never read.
bool PngChunkCutShort(const std::uint8_t* d, std::size_t n) {
  bool in_image = false;
  for (std::size_t at = 8; at + 8 <= n;) {
    const std::size_t len = Be32(d + at);
    const bool idat = std::memcmp(d + at + 4, "IDAT", 4) == 0;
    if (in_image && !idat) return false;
    in_image = idat;
    if (at + 12 > n || len > n - at - 12) return true;
    at += 12 + len;
  }
  return false;
}

}  // namespace

bool PngInflatesWithin(const std::uint8_t* d, std::size_t n, long long limit, std::string* why) {
  if (n < 33) {
    *why = "a PNG cut short";
    return false;
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    *why = "no memory to inflate";
    return false;
  }
  std::uint8_t out[1 << 15];
  bool ended = false, damaged = false;
  for (std::size_t at = 8; !ended && !damaged && at + 12 <= n;) {
    const std::size_t len = Be32(d + at);
    if (len > n - at - 12) break;  // cut short: the decoder says so
    if (std::memcmp(d + at + 4, "IDAT", 4) == 0) {
      z.next_in = const_cast<Bytef*>(d + at + 8);
      z.avail_in = static_cast<uInt>(len);
      while (z.avail_in > 0 && !ended && !damaged) {
        z.next_out = out;
        z.avail_out = sizeof out;
        const int r = inflate(&z, Z_NO_FLUSH);
        ended = r == Z_STREAM_END;
        damaged = r != Z_OK && !ended;
        if (static_cast<long long>(z.total_out) > limit) break;
      }
      if (static_cast<long long>(z.total_out) > limit) break;
    } else if (std::memcmp(d + at + 4, "IEND", 4) == 0) {
      break;
    }
    at += 12 + len;
  }
  const long long inflated = static_cast<long long>(z.total_out);
  inflateEnd(&z);
  if (inflated <= limit) return true;  // a damaged stream is the decoder's to report
  *why = "its compressed data inflates to more than the picture holds";
  return false;
}

double DownloadedPictureBudgetMs() {
#if defined(__SANITIZE_THREAD__)
  return kBudgetMs * 10;
#elif defined(__SANITIZE_ADDRESS__)
  return kBudgetMs * 4;
#else
  return kBudgetMs;
#endif
}

int JpegScanCount(const std::uint8_t* d, std::size_t n) {
  if (n < 3 || d[0] != 0xFF || d[1] != 0xD8) return -1;
  int scans = 0;
  std::size_t at = 2;
  while (at + 2 <= n) {
    if (d[at] != 0xFF) {
      ++at;  // entropy-coded data after a scan's header
      continue;
    }
    const std::uint8_t m = d[at + 1];
    // Fill bytes, stuffed zeros and restart markers sit inside a scan's data.
    if (m == 0xFF) {
      ++at;
      continue;
    }
    if (m == 0x00 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
      at += 2;
      continue;
    }
    if (m == 0xD9) break;
    if (at + 4 > n) break;
    const std::size_t len = (std::size_t{d[at + 2]} << 8) | d[at + 3];
    if (len < 2) return scans;
    if (m == 0xDA) ++scans;
    at += 2 + len;
  }
  return scans;
}

SDL_Surface* DecodeDownloadedPicture(const std::string& bytes, const std::atomic<bool>* stop,
                                     std::string* error) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const char* type = nullptr;
  if (!CheckPictureHeader(data, bytes.size(), &type, error)) return nullptr;
  const bool png = std::strcmp(type, "PNG") == 0;
  // The server sends PNG and JPEG; only those two have their work bounded here.
  if (!png && std::strcmp(type, "JPG") != 0) {
    *error = "neither a PNG nor a JPEG picture";
    return nullptr;
  }
  if (png && PngChunkCutShort(data, bytes.size())) {
    *error = "a chunk of the PNG claims more bytes than the file holds";
    return nullptr;
  }
  if (png && !PngInflatesWithin(data, bytes.size(), PngImageBytes(data) + (64 << 10), error))
    return nullptr;
  if (!png) {
    const int scans = JpegScanCount(data, bytes.size());
    if (scans > kMaxJpegScans) {
      *error = "a JPEG of " + std::to_string(scans) + " scans is more than " +
               std::to_string(kMaxJpegScans) + " worth decoding";
      return nullptr;
    }
  }
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) {
    *error = SDL_GetError();
    return nullptr;
  }
  const double budget = DownloadedPictureBudgetMs();
  Source source{&bytes};
  source.deadline_ms = CpuMs() + budget;
  source.stop = stop;
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->hidden.unknown.data1 = &source;
  rw->size = SizeOf;
  rw->seek = SeekTo;
  rw->read = ReadFrom;
  rw->write = NoWrite;
  rw->close = Close;
  SDL_Surface* s = IMG_LoadTyped_RW(rw, 1, png ? "PNG" : "JPG");
  // A decoder that met the end of its input early may still hand back a picture.
  if (s && (source.over_budget || source.stopped)) {
    SDL_FreeSurface(s);
    s = nullptr;
  }
  if (!s) {
    if (source.stopped)
      *error = "decoding stopped";
    else if (source.over_budget)
      *error = "decoding it takes more than " + Ms(budget) + " of CPU time";
    else
      *error = IMG_GetError();
  }
  return s;
}

}  // namespace platform
