/*
 * Turns 32-bit pixels into a complete PNG held in a byte vector. EncodePng first builds every
 * filtered RGB row in one buffer, then appends the signature and the header, data and end chunks.
 * Each chunk is made in place: eight bytes are reserved, the data is written behind them, and
 * CloseChunk goes back to fill in length and type before appending the checksum. The compressed
 * data therefore goes straight into the output without a second buffer.
 */
#include "platform/sdl/png_writer.h"

#include <zlib.h>

#include <cstring>

#if defined(VELTRANO_LIBDEFLATE)
#include <libdeflate.h>
#endif

namespace platform {

namespace {

// PNG stores its integers with the highest byte first, whatever the machine's order.
void Put32(std::vector<unsigned char>* out, std::uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v >> 24),
                              static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  out->insert(out->end(), b, b + 4);
}

// A chunk whose data is already at the end of `out`, from `start` on, behind room for its
// length and type.
void CloseChunk(std::vector<unsigned char>* out, std::size_t start, const char type[4]) {
  // The length counts the data alone, without the 8 bytes of length and type: a header chunk spans
  // 21 bytes here and records 13.
  const auto length = static_cast<std::uint32_t>(out->size() - start - 8);
  unsigned char* head = out->data() + start;
  head[0] = static_cast<unsigned char>(length >> 24);
  head[1] = static_cast<unsigned char>(length >> 16);
  head[2] = static_cast<unsigned char>(length >> 8);
  head[3] = static_cast<unsigned char>(length);
  std::memcpy(head + 4, type, 4);
  // The checksum covers type and data but not the length. It is worked out before Put32 grows the
  // vector, which may move the bytes `head` points to.
  Put32(out, static_cast<std::uint32_t>(crc32(0, head + 4, length + 4)));
}

}  // namespace

bool EncodePng(const std::uint8_t* pixels, int w, int h, int pitch, PngChannels channels,
               std::vector<unsigned char>* out, std::string* error) {
  // Three bytes a pixel and one for the filter type: a width of 100 gives 301.
  const std::size_t stride = static_cast<std::size_t>(w) * 3 + 1;
  std::vector<unsigned char> rows(stride * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    // The first row has nothing above it, which the Up filter treats as zeros, so its bytes stay
    // unchanged.
    const std::uint8_t* up = y > 0 ? src - pitch : nullptr;
    unsigned char* row = rows.data() + static_cast<std::size_t>(y) * stride;
    *row++ = 2;  // Up: each byte less the one above it
    for (int x = 0; x < w; ++x, src += 4, row += 3) {
      row[0] = src[channels.r];
      row[1] = src[channels.g];
      row[2] = src[channels.b];
      if (up) {
        // Wraps modulo 256, which a decoder undoes by adding: 10 under 250 is stored as 16.
        row[0] = static_cast<unsigned char>(row[0] - up[channels.r]);
        row[1] = static_cast<unsigned char>(row[1] - up[channels.g]);
        row[2] = static_cast<unsigned char>(row[2] - up[channels.b]);
        up += 4;
      }
    }
  }

  out->clear();
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out->insert(out->end(), kSignature, kSignature + 8);
  std::size_t start = out->size();
  out->resize(start + 8);
  Put32(out, static_cast<std::uint32_t>(w));
  Put32(out, static_cast<std::uint32_t>(h));
  // 8 bits a channel, RGB, deflate, adaptive filters, not interlaced.
  const unsigned char format[5] = {8, 2, 0, 0, 0};
  out->insert(out->end(), format, format + 5);
  CloseChunk(out, start, "IHDR");

  start = out->size();
#if defined(VELTRANO_LIBDEFLATE)
  libdeflate_compressor* c = libdeflate_alloc_compressor(1);
  if (!c) {
    *error = "cannot start the compressor";
    return false;
  }
  // Room for the worst case; the vector is cut to the real size once `n` is known.
  out->resize(start + 8 + libdeflate_zlib_compress_bound(c, rows.size()));
  const std::size_t n = libdeflate_zlib_compress(c, rows.data(), rows.size(),
                                                 out->data() + start + 8, out->size() - start - 8);
  libdeflate_free_compressor(c);
#else
  uLongf n = compressBound(static_cast<uLong>(rows.size()));
  out->resize(start + 8 + n);
  if (compress2(out->data() + start + 8, &n, rows.data(), static_cast<uLong>(rows.size()), 1) !=
      Z_OK)
    n = 0;
#endif
  // Zero is the failure sign for both compressors. `out` then holds an incomplete file.
  if (n == 0) {
    *error = "cannot compress the picture";
    return false;
  }
  out->resize(start + 8 + n);
  CloseChunk(out, start, "IDAT");
  start = out->size();
  out->resize(start + 8);
  CloseChunk(out, start, "IEND");
  return true;
}

}  // namespace platform
