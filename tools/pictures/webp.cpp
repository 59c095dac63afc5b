// The browser build's copies of the drawn pictures in WebP, each at the smallest setting that
// keeps its look: lossy at a few qualities, or lossless, whichever is smallest among those
// whose decoded pixels stay within kMinPsnr of the PNG. Pixels are compared premultiplied,
// as they are drawn, so that colour hidden under full transparency does not count.

#include <cairo.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pictures.h"

namespace pictures {

namespace {

namespace fs = std::filesystem;

// Below this the difference shows on the screens' gradients and glows (looked at on the
// library, the emission screen and the generator at 540x960).
constexpr double kMinPsnr = 36.0;
// Tried in rising order. The count of three is repeated in the loop, the `by_quality` tally and
// the printed summary, which also names the values, so change them together.
constexpr int kQualities[] = {70, 80, 90};

// Both buffers hold w * h * 4 bytes in R, G, B, A order with no padding between rows.
struct Rgba {
  int w = 0, h = 0;
  std::vector<std::uint8_t> straight;  // what the encoder takes
  std::vector<std::uint8_t> premul;    // what a draw blends
};

// Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 = 100. At alpha 255
// the colour comes back unchanged.
std::uint8_t Premul(std::uint8_t c, std::uint8_t a) {
  return static_cast<std::uint8_t>((c * a + 127) / 255);
}

bool ReadPng(const fs::path& file, Rgba* out) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(file.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  // Cairo requires a flush before its pixels are read directly.
  cairo_surface_flush(s);
  out->w = cairo_image_surface_get_width(s);
  out->h = cairo_image_surface_get_height(s);
  // Rows may be padded, so they are stepped by stride and not by width times four.
  const int stride = cairo_image_surface_get_stride(s);
  // Without an alpha channel the top byte of a pixel is undefined, so such pictures are taken as
  // fully opaque.
  const bool alpha = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
  const unsigned char* data = cairo_image_surface_get_data(s);
  const auto n = static_cast<std::size_t>(out->w) * static_cast<std::size_t>(out->h) * 4;
  out->straight.resize(n);
  out->premul.resize(n);
  std::size_t at = 0;
  for (int y = 0; y < out->h; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < out->w; ++x, at += 4) {
      const std::uint32_t p = row[x];  // premultiplied ARGB in native order
      const std::uint8_t a = alpha ? static_cast<std::uint8_t>(p >> 24) : 255;
      const std::uint8_t c[3] = {static_cast<std::uint8_t>(p >> 16),
                                 static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)};
      for (int k = 0; k < 3; ++k) {
        out->premul[at + k] = c[k];
        // Undoes the premultiplication with rounding: 100 at alpha 128 gives 25564 / 128 = 199.
        // Alpha 0 would divide by zero and has no colour to recover, so it becomes black.
        out->straight[at + k] =
            a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255, (c[k] * 255 + a / 2) / a));
      }
      out->premul[at + 3] = out->straight[at + 3] = a;
    }
  }
  cairo_surface_destroy(s);
  return true;
}

// A negative quality asks for lossless. `out` is written only on success, so a failed call leaves
// it as it was.
bool Encode(const Rgba& in, int quality, std::string* out) {
  WebPConfig config;
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT,
                        quality < 0 ? 75.f : static_cast<float>(quality)))
    return false;
  config.method = 4;
  // In lossless mode the preset's 75 sets the effort spent on compression, not a loss of detail.
  if (quality < 0) {
    config.lossless = 1;
    config.method = 2;
  } else {
    // Keeps the alpha plane exact, so lossy settings affect colour only.
    config.alpha_quality = 100;
  }
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return false;
  // Has the import keep ARGB samples, which lossless coding needs, and so must be set before it.
  pic.use_argb = 1;
  pic.width = in.w;
  pic.height = in.h;
  if (!WebPPictureImportRGBA(&pic, in.straight.data(), in.w * 4)) return false;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  const bool ok = WebPEncode(&config, &pic) != 0;
  WebPPictureFree(&pic);
  // The bytes are copied out before the writer's memory is released.
  if (ok) out->assign(reinterpret_cast<const char*>(writer.mem), writer.size);
  WebPMemoryWriterClear(&writer);
  return ok;
}

// Returns decibels, higher meaning closer. Data that does not decode or has another size gives 0,
// which fails the kMinPsnr test; identical pixels give 99, since the formula would divide by zero.
double Psnr(const Rgba& in, const std::string& webp) {
  int w = 0, h = 0;
  std::uint8_t* px =
      WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size(), &w, &h);
  if (!px || w != in.w || h != in.h) {
    WebPFree(px);
    return 0;
  }
  double sum = 0;
  const std::size_t n = in.premul.size();
  for (std::size_t i = 0; i < n; i += 4) {
    const std::uint8_t a = px[i + 3];
    for (int k = 0; k < 4; ++k) {
      // Alpha is compared as it is and colours after premultiplying, to match `premul`.
      const int got = k == 3 ? a : Premul(px[i + k], a);
      const double d = got - in.premul[i + k];
      sum += d * d;
    }
  }
  WebPFree(px);
  const double mse = sum / static_cast<double>(n);
  // A mean squared error of 16 over the four channels gives about 36.1, just enough to pass.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

// A picture that fails is noted and the rest go on. With no PNG files there are no errors, so the
// result is true.
bool WriteWebpCopies(const std::string& content_dir, const std::string& out_dir, int threads) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(content_dir) / "pictures", ec))
    if (e.is_regular_file() && e.path().extension() == ".png") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::vector<std::string> errors;
  std::uint64_t png_bytes = 0, webp_bytes = 0;
  int lossless = 0, by_quality[3] = {0, 0, 0};
  auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      const fs::path& file = files[i];
      // Relative to the content folder, so "pictures" stays in the path: pictures/a/b.png becomes
      // pictures/a/b.webp under `out_dir`.
      const fs::path rel = fs::relative(file, content_dir);
      fs::path target = fs::path(out_dir) / rel;
      target.replace_extension(".webp");
      Rgba in;
      std::string best;
      int chosen = -1;
      // The lossless copy comes first, as the size to beat and the fallback if no lossy one
      // qualifies. If it fails, `best` stays empty and the picture is counted as an error.
      if (ReadPng(file, &in) && Encode(in, -1, &best)) {
        for (int q = 0; q < 3; ++q) {
          std::string lossy;
          // Size is tested before Psnr, which has to decode the whole picture.
          if (Encode(in, kQualities[q], &lossy) && lossy.size() < best.size() &&
              Psnr(in, lossy) >= kMinPsnr) {
            best = std::move(lossy);
            chosen = q;
            break;  // the lowest quality that holds is the smallest
          }
        }
      }
      std::error_code dir_ec;
      fs::create_directories(target.parent_path(), dir_ec);
      std::ofstream out(target, std::ios::binary);
      out.write(best.data(), static_cast<std::streamsize>(best.size()));
      // Held to the end of this pass, covering the error list and all the totals. The slow
      // encoding happens before it, so threads do not wait on each other there.
      std::lock_guard<std::mutex> hold(lock);
      // The flush pushes out buffered bytes, so a failed open or a full disk shows here.
      if (best.empty() || !out.flush()) {
        errors.push_back(file.string());
        continue;
      }
      png_bytes += fs::file_size(file, dir_ec);
      webp_bytes += best.size();
      if (chosen < 0)
        ++lossless;
      else
        ++by_quality[chosen];
    }
  };
  std::vector<std::thread> pool;
  // The calling thread is one of the workers, so a count of 1 or less starts no others.
  for (int t = 1; t < std::max(1, threads); ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  for (const std::string& e : errors)
    std::cerr << "veltrano-pictures: cannot convert " << e << "\n";
  std::printf(
      "veltrano-pictures: %zu pictures in WebP, %.2f MB from %.2f MB of PNG (lossless %d, "
      "quality 70: %d, 80: %d, 90: %d)\n",
      files.size(), static_cast<double>(webp_bytes) / 1e6, static_cast<double>(png_bytes) / 1e6,
      lossless, by_quality[0], by_quality[1], by_quality[2]);
  return errors.empty();
}

}  // namespace pictures
