// Pictures a hostile server sends (tests only): PNGs made as they are compressed, so that
// a bomb costs little here, and pictures inside every size check that cost a decoder
// seconds of work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// After the standard headers: libjpeg's uses size_t and FILE without including them.
#include <jpeglib.h>
#include <zlib.h>

namespace testing_support {

// A w x h grey PNG in squares; with `extra_mib` > 0 its compressed data goes on past the
// image with that many MiB of compressed zeros (a thousand times as many once inflated),
// which a decoder inflates all of to check the stream's end.
inline std::string GreyPng(int w, int h, int extra_mib = 0) {
  auto be32 = [](std::uint32_t v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; ++k) s[k] = static_cast<char>(v >> (24 - 8 * k));
    return s;
  };
  auto chunk = [&](const char* type, const std::string& data) {
    std::string body = std::string(type, 4) + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
  };
  std::string ihdr = be32(static_cast<std::uint32_t>(w)) + be32(static_cast<std::uint32_t>(h));
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
  z_stream z{};
  deflateInit(&z, 9);
  std::string idat;
  std::vector<unsigned char> out(1 << 16);
  auto feed = [&](const std::string& in, int flush) {
    std::string made;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      made.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    return made;
  };
  std::string row(static_cast<std::size_t>(w) + 1, '\0');
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) row[1 + x] = static_cast<char>((x / 64 + y / 64) % 2 ? 90 : 160);
    idat += feed(row, y + 1 == h && extra_mib == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
  if (extra_mib > 0) {
    // Once the window holds only zeros, one flushed run of compressed zeros decodes the
    // same wherever it is repeated; the checksum at the end counts every copy.
    const std::string zeros(1 << 20, '\0');
    idat += feed(zeros, Z_SYNC_FLUSH);
    const std::string run = feed(zeros, Z_SYNC_FLUSH);
    idat += run;
    const uLong adler_run =
        adler32(1, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    uLong adler = z.adler;
    const std::size_t copies = (static_cast<std::size_t>(extra_mib) << 20) / run.size();
    for (std::size_t k = 0; k < copies; ++k) {
      idat += run;
      adler = adler32_combine(adler, adler_run, static_cast<z_off_t>(zeros.size()));
    }
    std::string end = feed("", Z_FINISH);
    for (int k = 0; k < 4; ++k) end[end.size() - 4 + k] = static_cast<char>(adler >> (24 - 8 * k));
    idat += end;
  }
  deflateEnd(&z);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
         chunk("IEND", "");
}

// A w x h progressive JPEG whose last scan is repeated until the file holds about `bytes`:
// every copy refines the whole picture again.
inline std::string RepeatedScanJpeg(int w, int h, std::size_t bytes) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(w));
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < w; ++x) row[x] = static_cast<JSAMPLE>(128 + (x / 256) * 8);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  std::string jpeg(reinterpret_cast<char*>(mem), size);
  std::free(mem);
  jpeg_destroy_compress(&c);
  // The last scan: from its start-of-scan marker to the end-of-image one.
  const std::size_t last = jpeg.rfind("\xFF\xDA");
  const std::string scan = jpeg.substr(last, jpeg.size() - 2 - last);
  std::string out = jpeg.substr(0, jpeg.size() - 2);
  while (out.size() + scan.size() + 2 <= bytes) out += scan;
  return out + "\xFF\xD9";
}

}  // namespace testing_support
