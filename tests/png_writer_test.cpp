// Screenshots as a PNG reader sees them: every pixel back as it was, whatever the byte order
// of the pixels and the padding of their rows.
#include "platform/sdl/png_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "content_server_process.h"
#include "png_pixels.h"

namespace {

TEST(PngWriter, ReadsBackEveryPixelInEitherByteOrder) {
  testing_support::ScratchDir d("png-writer");
  const int w = 37, h = 23, pitch = w * 4 + 12;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pitch) * h);
  std::mt19937 random(3);
  // Smooth runs that the filter shrinks, noise that it cannot.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        pixels[static_cast<std::size_t>(y) * pitch + x * 4 + c] =
            static_cast<std::uint8_t>(x < 20 ? x * 7 + y * 3 + c * 50 : random());
  const struct {
    const char* name;
    platform::PngChannels channels;
  } orders[] = {{"RGBA", {0, 1, 2}}, {"BGRX", {2, 1, 0}}};
  for (const auto& o : orders) {
    std::vector<unsigned char> png;
    std::string error;
    ASSERT_TRUE(platform::EncodePng(pixels.data(), w, h, pitch, o.channels, &png, &error)) << error;
    const std::string name = std::string(o.name) + ".png";
    d.Write(name, std::string(png.begin(), png.end()));
    const auto back = testing_support::LoadPngPixels(d / name, 3);
    ASSERT_EQ(back.width, w) << o.name;
    ASSERT_EQ(back.height, h) << o.name;
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = &pixels[static_cast<std::size_t>(y) * pitch + x * 4];
        const std::uint8_t* q = back.At(x, y);
        wrong += q[0] != p[o.channels.r] || q[1] != p[o.channels.g] || q[2] != p[o.channels.b];
      }
    EXPECT_EQ(wrong, 0) << o.name;
  }
}

}  // namespace
