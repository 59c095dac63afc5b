// The sizes read from picture headers, which let a picture wait for its first draw before
// it is decoded: PNG, JPEG and the three kinds of WebP file, and headers that are cut short
// or lie.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sdl/picture_decoder.h"

namespace {

std::vector<std::uint8_t> Hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(PictureHeader, SizesOfEachFormatAndNoneFromABrokenHeader) {
  const struct {
    const char* what;
    const char* hex;  // the file's first bytes, as encoders wrote them
    bool ok;
    int w, h;
  } cases[] = {
      {"png",
       "89504e470d0a1a0a0000000d49484452000001500000"
       "00b7",
       true, 336, 183},
      {"jpeg",
       "ffd8ffe000104a46494600010100000100010000ffc0001108"
       "00b7015003012200",
       true, 336, 183},
      {"webp lossy", "524946462c140000574542505650382020140000d061009d012a5001b700", true, 336,
       183},
      {"webp lossless", "52494646e8980000574542505650384cdc9800002f4f812d0009886d1b49", true, 336,
       183},
      {"webp extended", "52494646fc55000057454250565038580a000000100000003f01003f0100", true, 320,
       320},
      {"webp cut short", "524946462c140000574542505650382020140000d061009d", false, 0, 0},
      {"webp lossless without its signature",
       "52494646e8980000574542505650384cdc980000ff4f812d0009886d1b49", false, 0, 0},
      {"webp lossy without its start code",
       "524946462c140000574542505650382020140000d061009d012b5001b700", false, 0, 0},
      {"webp of an unknown chunk", "524946462c14000057454250414c504820140000d061009d012a5001b700",
       false, 0, 0},
      {"riff of another kind", "524946462c140000415649205650382020140000d061009d012a5001b700",
       false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> bytes = Hex(c.hex);
    int w = 0, h = 0;
    EXPECT_EQ(platform::PictureHeaderSize(bytes.data(), bytes.size(), &w, &h), c.ok);
    if (c.ok) {
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
    }
  }
}

}  // namespace
