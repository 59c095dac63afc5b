/*
 * Computes window rects of a fixed shape, tests whether one is reachable on a display, and turns
 * geometry to text and back.
 */
#include "platform/backend/window_shape.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace platform {

WindowRect FitShape(int ww, int wh, int shape_w, int shape_h) {
  if (ww <= 0 || wh <= 0 || shape_w <= 0 || shape_h <= 0)
    return {0, 0, std::max(0, ww), std::max(0, wh)};
  // Rounded, so a window one pixel off the exact shape keeps its whole area.
  int w = std::min(ww, static_cast<int>(std::lround(static_cast<double>(wh) * shape_w / shape_h)));
  // Height follows from the width just chosen: 1000 x 500 at 16:9 gives 889 x 500, placed at x =
  // 55.
  int h = std::min(wh, static_cast<int>(std::lround(static_cast<double>(w) * shape_h / shape_w)));
  // Rounding can reach 0 in a very thin window; the sides stay at least one pixel.
  w = std::max(1, w);
  h = std::max(1, h);
  return {(ww - w) / 2, (wh - h) / 2, w, h};
}

WindowRect PlaceWindow(const WindowRect& usable, int shape_w, int shape_h, double fraction) {
  const int room_w = static_cast<int>(std::floor(usable.w * fraction));
  const int room_h = static_cast<int>(std::floor(usable.h * fraction));
  WindowRect r = FitShape(room_w, room_h, shape_w, shape_h);
  // FitShape centred within the reduced room, so its position is replaced by one within the usable
  // area.
  r.x = usable.x + (usable.w - r.w) / 2;
  r.y = usable.y + (usable.h - r.h) / 2;
  return r;
}

bool OnSomeDisplay(const WindowRect& r, const std::vector<WindowRect>& displays) {
  if (r.w <= 0 || r.h <= 0) return false;
  for (const WindowRect& d : displays) {
    const int x0 = std::max(r.x, d.x), x1 = std::min(r.x + r.w, d.x + d.w);
    const bool top_inside = r.y >= d.y && r.y < d.y + d.h;
    // 100 pixels of width must lie on one display, or the whole width of a narrower window.
    if (top_inside && x1 - x0 >= std::min(r.w, 100)) return true;
  }
  return false;
}

std::string FormatGeometry(const WindowRect& r) {
  return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.w) + " " +
         std::to_string(r.h) + "\n";
}

bool ParseGeometry(const std::string& text, WindowRect* out) {
  std::istringstream in(text);
  WindowRect r;
  if (!(in >> r.x >> r.y >> r.w >> r.h)) return false;
  std::string rest;
  // Trailing whitespace passes, so FormatGeometry's newline is accepted.
  if (in >> rest) return false;
  if (r.w < 16 || r.h < 16 || r.w > 16384 || r.h > 16384) return false;
  *out = r;
  return true;
}

}  // namespace platform
