#include "app/picture_fit.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// The largest scale at which the span [a, b] of a picture side `side` long, centred in a
// rect `room` long, stays inside the rect.
float SpanScale(float room, float side, float a, float b) {
  const float reach = std::max(std::abs(a - 0.5f), std::abs(b - 0.5f)) * 2 * side;
  return reach > 0 ? room / reach : 0;
}

}  // namespace

TextPictureFit FitKeepingText(const Rect& r, float picture_w, float picture_h, const Rect& text) {
  TextPictureFit fit;
  fit.dest = r;
  if (picture_w <= 0 || picture_h <= 0 || r.width <= 0 || r.height <= 0) {
    fit.cover = true;
    return fit;
  }
  const float cover = std::max(r.width / picture_w, r.height / picture_h);
  const float keep = std::min(SpanScale(r.width, picture_w, text.x, text.x + text.width),
                              SpanScale(r.height, picture_h, text.y, text.y + text.height));
  // A little slack, so that rounding alone never leaves the cover fit.
  if (cover <= keep * 1.0001f) {
    fit.cover = true;
    return fit;
  }
  const float w = picture_w * keep, h = picture_h * keep;
  fit.dest = {r.x + (r.width - w) / 2, r.y + (r.height - h) / 2, w, h};
  return fit;
}

Rect FitInsideAnchored(const Rect& r, float picture_w, float picture_h, float anchor) {
  if (picture_w <= 0 || picture_h <= 0) return r;
  const float s = std::min(r.width / picture_w, r.height / picture_h);
  const float w = picture_w * s, h = picture_h * s;
  return {r.x + (r.width - w) / 2, r.y + anchor * (r.height - h), w, h};
}

}  // namespace app
