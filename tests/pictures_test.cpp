// The pictures the build draws into build/content: every file the delivered configuration
// lists is there, decodes, stays within its size budget, and each series shows what its
// index stands for.

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "host/content_schema.h"
#include "veltrano_test_paths.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Large enough for a full-screen picture of a 1080 x 1920 phone, and for the home
// background, which is 2.15 screens wide.
constexpr int kMaxSide = 2064;
constexpr long kMaxPixels = 1080L * 1920L;
constexpr std::uint64_t kMaxTextureBytes = 60'000'000;

fs::path ContentDir() {
  return fs::path(VELTRANO_BIN).parent_path() / "content";
}

const json& Delivered() {
  static const json doc = [] {
    std::ifstream in(ContentDir() / "veltrano.json");
    return json::parse(in, nullptr, /*allow_exceptions=*/false);
  }();
  return doc;
}

std::vector<std::string> Names(const char* field) {
  std::vector<std::string> names;
  const json& doc = Delivered();
  if (!doc.is_object() || !doc.contains(field)) return names;
  for (const json& n : doc[field]) names.push_back(n.get<std::string>());
  return names;
}

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // row after row, 4 bytes a pixel
  bool ok() const { return width > 0 && height > 0; }
  std::uint8_t At(int x, int y, int channel) const {
    return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + channel];
  }
};

// Decodes once per file; the tests share the results.
const Image& Load(const std::string& name) {
  static std::map<std::string, Image> cache;
  auto [it, inserted] = cache.try_emplace(name);
  if (!inserted) return it->second;
  SDL_Surface* raw = IMG_Load((ContentDir() / name).c_str());
  if (raw == nullptr) return it->second;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(raw);
  if (s == nullptr) return it->second;
  Image& img = it->second;
  img.width = s->w;
  img.height = s->h;
  img.rgba.resize(static_cast<std::size_t>(s->w) * s->h * 4);
  for (int y = 0; y < s->h; ++y) {
    std::memcpy(&img.rgba[static_cast<std::size_t>(y) * s->w * 4],
                static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch,
                static_cast<std::size_t>(s->w) * 4);
  }
  SDL_FreeSurface(s);
  return img;
}

// Width and height as the file's header declares them, or nothing if it is not a PNG.
bool PngHeader(const fs::path& path, int* width, int* height) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[24] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) {
    return false;
  }
  auto be32 = [&](int at) {
    return static_cast<int>((head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) |
                            head[at + 3]);
  };
  *width = be32(16);
  *height = be32(20);
  return true;
}

TEST(DeliveredPictures, EveryListedFileIsAPngWithinTheSizeLimits) {
  ASSERT_TRUE(Delivered().is_object()) << ContentDir() / "veltrano.json";
  for (const char* field : host::content::kPictureTables) {
    const std::vector<std::string> names = Names(field);
    EXPECT_FALSE(names.empty()) << field;
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(std::string(field) + "[" + std::to_string(i) + "] " + names[i]);
      const fs::path path = ContentDir() / names[i];
      ASSERT_TRUE(fs::is_regular_file(path));
      int w = 0, h = 0;
      ASSERT_TRUE(PngHeader(path, &w, &h));
      const Image& img = Load(names[i]);
      ASSERT_TRUE(img.ok()) << IMG_GetError();
      EXPECT_EQ(img.width, w);
      EXPECT_EQ(img.height, h);
      EXPECT_LE(w, kMaxSide);
      EXPECT_LE(h, kMaxSide);
      EXPECT_LE(static_cast<long>(w) * h, kMaxPixels);
    }
  }
}

TEST(DeliveredPictures, AllTexturesTogetherStayUnderSixtyMegabytes) {
  std::set<std::string> distinct;
  for (const char* field : host::content::kPictureTables) {
    for (const std::string& n : Names(field)) distinct.insert(n);
  }
  std::uint64_t bytes = 0;
  for (const std::string& n : distinct) {
    int w = 0, h = 0;
    ASSERT_TRUE(PngHeader(ContentDir() / n, &w, &h)) << n;
    bytes += static_cast<std::uint64_t>(w) * h * 4;
  }
  EXPECT_GT(bytes, 0u);
  EXPECT_LT(bytes, kMaxTextureBytes) << distinct.size() << " files";
}

std::size_t OpaquePixels(const Image& img) {
  std::size_t n = 0;
  for (std::size_t i = 3; i < img.rgba.size(); i += 4) n += img.rgba[i] != 0;
  return n;
}

enum class Rule {
  kDistinct,  // no two entries look the same
  kGrowing,   // each entry covers more of its square than the one before
};

struct SeriesCase {
  const char* name;
  const char* field;
  std::size_t first;  // entries before it are never shown
  Rule rule;
};

class PictureSeriesTest : public testing::TestWithParam<SeriesCase> {};

TEST_P(PictureSeriesTest, EntriesShareASizeAndShowTheirIndex) {
  const SeriesCase& c = GetParam();
  const std::vector<std::string> names = Names(c.field);
  ASSERT_GT(names.size(), c.first + 1) << c.field;
  std::vector<const Image*> images;
  for (std::size_t i = c.first; i < names.size(); ++i) {
    images.push_back(&Load(names[i]));
    ASSERT_TRUE(images.back()->ok()) << names[i];
    EXPECT_EQ(images.back()->width, images.front()->width) << names[i];
    EXPECT_EQ(images.back()->height, images.front()->height) << names[i];
  }
  if (c.rule == Rule::kDistinct) {
    for (std::size_t a = 0; a < images.size(); ++a) {
      for (std::size_t b = a + 1; b < images.size(); ++b) {
        EXPECT_NE(images[a]->rgba, images[b]->rgba)
            << names[c.first + a] << " looks like " << names[c.first + b];
      }
    }
  } else {
    for (std::size_t k = 1; k < images.size(); ++k) {
      EXPECT_GT(OpaquePixels(*images[k]), OpaquePixels(*images[k - 1]))
          << names[c.first + k] << " does not grow beyond " << names[c.first + k - 1];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    DeliveredPictures, PictureSeriesTest,
    testing::Values(SeriesCase{"BatteryLevels", "battIndicator", 0, Rule::kDistinct},
                    SeriesCase{"FieldExpansion", "Timer_GUI_DB", 0, Rule::kGrowing},
                    SeriesCase{"IntervalMinutes", "SequenzeInterwallGUI", 1, Rule::kDistinct},
                    SeriesCase{"LibraryCovers", "CoverImageDB", 0, Rule::kDistinct},
                    SeriesCase{"EmitterModels", "CoilsImage", 0, Rule::kDistinct},
                    SeriesCase{"EmitterDetails", "CoilsDetailImage", 0, Rule::kDistinct},
                    SeriesCase{"EmitterTexts", "CoilsDetailTextImage", 0, Rule::kDistinct},
                    SeriesCase{"RingFrames", "HalcyonAnimFrames", 0, Rule::kDistinct},
                    SeriesCase{"SphereFrames", "ORBAnimFrames", 0, Rule::kDistinct}),
    [](const testing::TestParamInfo<SeriesCase>& info) { return std::string(info.param.name); });

// The frame update puts animation frames in place of the model's picture.
TEST(DeliveredPictures, AnimationFramesHaveTheSizeOfTheirModelsPicture) {
  const std::vector<std::string> models = Names("CoilsImage");
  for (const auto& [frames, id] :
       {std::pair{"HalcyonAnimFrames", "HAlcyonCoiID"}, std::pair{"ORBAnimFrames", "ORBCoiID"}}) {
    const int model = Delivered()[id].get<int>();
    ASSERT_LT(static_cast<std::size_t>(model), models.size()) << id;
    const Image& still = Load(models[model]);
    for (const std::string& f : Names(frames)) {
      const Image& frame = Load(f);
      EXPECT_EQ(frame.width, still.width) << f;
      EXPECT_EQ(frame.height, still.height) << f;
    }
  }
}

double MeanLuminance(const Image& img, int row0, int row1) {
  double sum = 0;
  for (int y = row0; y < row1; ++y) {
    for (int x = 0; x < img.width; ++x) {
      sum += 0.2126 * img.At(x, y, 0) + 0.7152 * img.At(x, y, 1) + 0.0722 * img.At(x, y, 2);
    }
  }
  return sum / (static_cast<double>(row1 - row0) * img.width);
}

// The chart is drawn W x W and scrolled by 2c fifths to show band c, a fifth tall; the
// gaps between the bands are hidden, so the scales must lie exactly in the bands.
TEST(DeliveredPictures, ChartScalesLieInTheirBands) {
  const std::vector<std::string> generator = Names("GUICFreqfrency");
  ASSERT_GT(generator.size(), 18u);
  const Image& chart = Load(generator[18]);
  ASSERT_TRUE(chart.ok());
  ASSERT_EQ(chart.width, chart.height);
  const int fifth = chart.height / 5;
  std::vector<double> bands, gaps;
  for (int k = 0; k < 5; ++k) {
    // A row at each edge is left out: the edges are shared when the side is not a multiple of 5.
    const double lum = MeanLuminance(chart, k * fifth + 1, (k + 1) * fifth - 1);
    (k % 2 == 0 ? bands : gaps).push_back(lum);
  }
  for (double band : bands) {
    for (double gap : gaps) EXPECT_GT(band, 1.5 * gap);
  }
}

}  // namespace
