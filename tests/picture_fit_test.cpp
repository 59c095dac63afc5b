/*
 * Checks the arithmetic that places a picture in a rectangle, using tables of rectangles worked
 * out by hand. One fit covers the rectangle as long as the text area stays visible, and otherwise
 * shrinks the picture just enough to show it. The other keeps the whole picture inside and holds
 * one horizontal line of it in place.
 */
#include "app/picture_fit.h"

#include <gtest/gtest.h>

namespace {

using app::FitInsideAnchored;
using app::FitKeepingText;
using platform::Rect;

void ExpectRect(const Rect& got, const Rect& want, const char* name) {
  EXPECT_NEAR(got.x, want.x, 0.05f) << name;
  EXPECT_NEAR(got.y, want.y, 0.05f) << name;
  EXPECT_NEAR(got.width, want.width, 0.05f) << name;
  EXPECT_NEAR(got.height, want.height, 0.05f) << name;
}

TEST(PictureFit, CoversWhereTheTextStaysWholeAndShrinksNoFurtherThanItNeeds) {
  // Text areas are fractions of the picture. The picture stays centred, so the text edge farther
  // from the middle sets the limit: information text ends at 0.94, 0.44 below the middle, and a
  // height of 540 allows 270 / 0.44 = 613.64.
  const Rect info_text{0.05f, 0.14f, 0.9f, 0.8f}, card_text{0.01f, 0.15f, 0.98f, 0.7f};
  const struct {
    const char* name;
    Rect r;
    float w, h;
    Rect text;
    bool cover;
    Rect dest;  // when not the cover fit
  } cases[] = {
      {"9:16 information", {0, 0, 540, 960}, 540, 960, info_text, true, {}},
      {"9:16 card", {5.4f, 240, 529.2f, 144}, 640, 174, card_text, true, {}},
      {"3:5 card", {4.8f, 200, 470.4f, 120}, 640, 174, card_text, true, {}},
      // The width decides: the outer twentieth left and right is cropped, bands above and
      // below.
      {"20:9 information",
       {0, 0, 1080, 2400},
       540,
       960,
       info_text,
       false,
       {-60, 133.33f, 1200, 2133.33f}},
      {"20:9 card",
       {10.8f, 600, 1058.4f, 360},
       640,
       174,
       card_text,
       false,
       {0, 633.19f, 1080, 293.63f}},
      // Landscape: the height decides.
      {"landscape information",
       {0, 0, 960, 540},
       540,
       960,
       info_text,
       false,
       {307.4f, -36.82f, 345.17f, 613.64f}},
  };
  for (const auto& k : cases) {
    const app::TextPictureFit fit = FitKeepingText(k.r, k.w, k.h, k.text);
    EXPECT_EQ(fit.cover, k.cover) << k.name;
    ExpectRect(fit.dest, k.cover ? k.r : k.dest, k.name);
  }
  // A picture not yet decoded has no size: the plain cover fit, which draws nothing.
  EXPECT_TRUE(FitKeepingText({0, 0, 100, 100}, 0, 0, info_text).cover);
}

TEST(PictureFit, AnchoredFitKeepsItsLineWhereTheRectPutsIt) {
  const struct {
    const char* name;
    Rect r;
    Rect want;
  } cases[] = {
      {"exact", {0, -201.6f, 540, 480}, {0, -201.6f, 540, 480}},
      {"tall: the 0.69 line stays at 0.69 of the rect",
       {0, -504, 1080, 1200},
       {0, -504 + 0.69f * 240, 1080, 960}},
      {"wide: fitted by height, centred", {0, 0, 1200, 540}, {296.25f, 0, 607.5f, 540}},
  };
  // In the tall case 1080 / 288 * 256 = 960 leaves 240 spare, of which 0.69 goes above.
  for (const auto& k : cases) ExpectRect(FitInsideAnchored(k.r, 288, 256, 0.69f), k.want, k.name);
}

}  // namespace
