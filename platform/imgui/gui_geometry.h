// Rects, colours and the screen matrix as the GUI core computes them. Internal to
// platform/imgui.
#pragma once

#include <algorithm>
#include <cmath>

#include "platform/gui.h"

namespace platform::imgui {

// Stateless arithmetic on floats: the rects built here never get a negative size, so a miss gives
// an empty rect, which Contains rejects for every point.
inline constexpr float kPi = 3.14159265358979f;

inline Rect Intersect(const Rect& a, const Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.width, b.x + b.width);
  const float y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
}

// Half-open: the right and bottom edges lie outside, so neighbours sharing an edge never both
// contain a point.
inline bool Contains(const Rect& r, float x, float y) {
  return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

inline Rect Inset(const Rect& r, float by) {
  return {r.x + by, r.y + by, std::max(0.f, r.width - 2 * by), std::max(0.f, r.height - 2 * by)};
}

inline Color Times(const Color& a, const Color& b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// Both results are computed before either is stored, since each needs the old x and y.
inline void Rotate(float degrees, float* x, float* y) {
  const float a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
  const float rx = c * *x - s * *y, ry = s * *x + c * *y;
  *x = rx;
  *y = ry;
}

}  // namespace platform::imgui
