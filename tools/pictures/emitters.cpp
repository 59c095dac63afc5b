// The emitter models: main picture, detail close-up, descriptive text card and the
// animation frames of the two animated models. The model's shape follows its name.

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "draw.h"
#include "pictures.h"

namespace pictures {
namespace {

using namespace colors;

// Draws the coil models with cairo and registers one drawing function per picture slot with Jobs.
// A model's name is turned into a Kind once, by KindOf, and DrawDevice picks the routine for that
// kind. The routines work in a square of side s and give lengths as fractions of it, so the same
// code serves full pictures, the zoomed detail and the app icons. They paint from back to front,
// so the order of calls decides what hides what. Shapes seen at an angle are built under a
// temporary transform that is undone before stroking, which keeps lines equally thick all round.
enum class Kind { kSpiral, kTwin, kPlates, kRing, kSphere, kPad, kWand };

// The first match wins and matches may sit anywhere in the word, so the order of the tests
// matters: "Twin Plate" is a twin, and "Spring" counts as a ring. An empty or unmatched name gives
// the flat spiral.
Kind KindOf(std::string name) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto has = [&](const char* w) { return name.find(w) != std::string::npos; };
  if (has("twin")) return Kind::kTwin;
  if (has("plate")) return Kind::kPlates;
  if (has("ring")) return Kind::kRing;
  if (has("sphere") || has("orb")) return Kind::kSphere;
  if (has("pad")) return Kind::kPad;
  if (has("wand")) return Kind::kWand;
  return Kind::kSpiral;
}

const char* Description(Kind k) {
  switch (k) {
    case Kind::kSpiral:
      return "Flat spiral coil";
    case Kind::kTwin:
      return "Two stacked flat spirals";
    case Kind::kPlates:
      return "Two parallel plates";
    case Kind::kRing:
      return "Toroidal ring coil";
    case Kind::kSphere:
      return "Spherical coil";
    case Kind::kPad:
      return "Flat pad with printed coils";
    case Kind::kWand:
      return "Hand-held wand coil";
  }
  // Reached only for a value outside the enumerators. With no default label above, compilers that
  // check enum switches can point out a kind that was added without a text.
  return "";
}

// The two ends of BodyFill's shading. kBodyDark also paints the sides of discs and slabs, so their
// edges match the shaded end of the faces.
const Rgb kBody{0.20, 0.18, 0.42};
const Rgb kBodyDark{0.08, 0.07, 0.19};

// Fills the current path with the device body's diagonal shading.
void BodyFill(cairo_t* cr, double x0, double y0, double x1, double y1, double lift = 0) {
  cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
  // Only the first stop is lifted towards white; the far end stays kBodyDark whatever the lift.
  const Rgb a = Mix(kBody, kWhite, lift), b = kBodyDark;
  cairo_pattern_add_color_stop_rgb(p, 0, a.r, a.g, a.b);
  cairo_pattern_add_color_stop_rgb(p, 1, b.r, b.g, b.b);
  cairo_set_source(cr, p);
  // The path is kept so that the caller can stroke the same outline next. A caller that doesn't
  // stroke it has to clear it, as Wand does, or it joins the next shape.
  cairo_fill_preserve(cr);
  // The context holds its own reference to the pattern, so ours can be dropped here.
  cairo_pattern_destroy(p);
}

// Adds an ellipse to the path as a unit circle under a scaled matrix. The path survives
// cairo_restore while the scale doesn't, so a later stroke has an even width. Both radii must be
// non-zero, since cairo rejects a matrix that can't be inverted.
void Ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  // Without a new sub-path, cairo_arc would join the current point to the circle's start with a
  // straight line.
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_restore(cr);
}

// A flat cylinder in three layers: the bottom ellipse, a rectangle for the side, then the shaded
// top face with its spiral. The dark bottom and side stay visible only as a rim of height thick
// below the face. s is passed beside r because line widths follow the picture's size, not the
// disc's.
void Disc(cairo_t* cr, double cx, double cy, double r, double squash, double thick, Rgb wire,
          double turns, double s) {
  Ellipse(cr, cx, cy + thick, r, r * squash);
  Source(cr, kBodyDark);
  cairo_fill(cr);
  cairo_rectangle(cr, cx - r, cy, 2 * r, thick);
  Source(cr, kBodyDark);
  cairo_fill(cr);
  Ellipse(cr, cx, cy, r, r * squash);
  BodyFill(cr, cx - r, cy - r * squash, cx + r, cy + r * squash, 0.08);
  NeonStroke(cr, Mix(wire, kViolet, 0.5), 0.004 * s, 0.006 * s, 0.8);
  GlyphSpiral(cr, cx, cy, 0.88 * r, turns, squash, wire, 0.006 * s, 0.012 * s);
}

void Spiral(cairo_t* cr, double s) {
  const double cx = 0.5 * s, cy = 0.47 * s;
  // The lead to the audio plug leaves the rim towards the lower right.
  cairo_move_to(cr, cx + 0.3 * s, cy + 0.08 * s);
  // The lead starts inside the disc's lower ellipse and is drawn first, so the disc covers its end
  // and it seems to come out from under the rim.
  cairo_curve_to(cr, 0.9 * s, 0.6 * s, 0.8 * s, 0.72 * s, 0.98 * s, 0.78 * s);
  NeonStroke(cr, kViolet, 0.012 * s, 0.008 * s, 0.9);
  Disc(cr, cx, cy, 0.34 * s, 0.45, 0.04 * s, kCyan, 6, s);
}

// Painted from the bottom up: lower disc, posts, upper disc. The upper disc must come last,
// because it hides the tops of the posts.
void Twin(cairo_t* cr, double s) {
  const double cx = 0.5 * s;
  Disc(cr, cx, 0.56 * s, 0.3 * s, 0.45, 0.035 * s, kOrchid, 5, s);
  // Angles in radians, all between 0 and pi. With y pointing down their sines are positive, so the
  // three posts stand on the near half of the rim. For 1.57 the post runs from about 0.52 s to
  // 0.68 s; the upper disc covers it down to 0.55 s and its foot rests on the lower face.
  for (double a : {0.35, 1.57, 2.8}) {
    const double x = cx + 0.27 * s * std::cos(a), y = 0.4 * s + 0.27 * s * 0.45 * std::sin(a);
    cairo_rectangle(cr, x - 0.012 * s, y, 0.024 * s, 0.16 * s);
    Source(cr, kRim, 1);
    cairo_fill(cr);
  }
  Disc(cr, cx, 0.38 * s, 0.3 * s, 0.45, 0.035 * s, kCyan, 5, s);
}

// A flat shape in plan, turned by 30 degrees and seen from above at an angle.
void Plan(cairo_t* cr, double cx, double cy, double squash) {
  // Cairo applies the last call first: a point is turned, then squashed vertically, then moved to
  // the centre. Turning after the squash would give a tilted flat shape instead of a turned one
  // seen at an angle. The matrix stays changed, so callers wrap this in save and restore.
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, 1, squash);
  cairo_rotate(cr, kPi / 6);
}

// Leaves the path of a rectangle centred on (cx, cy), with the matrix already restored, so the
// caller's gradient and stroke work in picture coordinates.
void PlanRect(cairo_t* cr, double cx, double cy, double w, double h, double r, double squash) {
  cairo_save(cr);
  Plan(cr, cx, cy, squash);
  RoundedRect(cr, -w / 2, -h / 2, w, h, r);
  cairo_restore(cr);
}

// A slab made from the same outline twice: the dark one lies t lower and shows as the edge below
// the shaded face.
void Plate(cairo_t* cr, double s, double cy, Rgb wire) {
  const double cx = 0.5 * s, w = 0.56 * s, h = 0.4 * s, t = 0.025 * s;
  PlanRect(cr, cx, cy + t, w, h, 0.03 * s, 0.5);
  Source(cr, kBodyDark);
  cairo_fill(cr);
  PlanRect(cr, cx, cy, w, h, 0.03 * s, 0.5);
  BodyFill(cr, cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, 0.05);
  NeonStroke(cr, Mix(wire, kViolet, 0.5), 0.004 * s, 0.006 * s, 0.8);
  // Interleaved electrode fingers.
  cairo_save(cr);
  Plan(cr, cx, cy, 0.5);
  // Nine fingers, 0.055 s apart, from -0.22 s to 0.22 s. Even ones start on the upper rail and
  // stop 0.05 s short of the lower one; odd ones do the reverse, so the two combs never touch.
  for (int i = 0; i < 9; ++i) {
    const double x = -w / 2 + 0.06 * s + i * (w - 0.12 * s) / 8;
    const bool up = i % 2 == 0;
    cairo_move_to(cr, x, up ? -h / 2 + 0.04 * s : -h / 2 + 0.09 * s);
    cairo_line_to(cr, x, up ? h / 2 - 0.09 * s : h / 2 - 0.04 * s);
  }
  // The two rails that the fingers hang from. They share one path with the fingers, so the single
  // stroke below draws the whole pattern without brighter spots where strokes would overlap.
  cairo_move_to(cr, -w / 2 + 0.05 * s, -h / 2 + 0.04 * s);
  cairo_line_to(cr, w / 2 - 0.05 * s, -h / 2 + 0.04 * s);
  cairo_move_to(cr, -w / 2 + 0.05 * s, h / 2 - 0.04 * s);
  cairo_line_to(cr, w / 2 - 0.05 * s, h / 2 - 0.04 * s);
  cairo_restore(cr);
  NeonStroke(cr, wire, 0.005 * s, 0.009 * s);
}

// The lower plate and the lines come first, so that the upper plate covers the upper ends of the
// lines.
void Plates(cairo_t* cr, double s) {
  Plate(cr, s, 0.6 * s, kOrchid);
  // Field lines between the plates.
  for (int i = -2; i <= 2; ++i) {
    // The lines step 0.02 s down for each 0.07 s to the right, a slope of 0.286. That is close to
    // tan(30 degrees) * 0.5 = 0.289, the slope of the plates' long edges under Plan, so the row
    // runs parallel to them.
    const double x = 0.5 * s + i * 0.07 * s, y = 0.5 * s + i * 0.02 * s;
    cairo_move_to(cr, x, y - 0.06 * s);
    cairo_line_to(cr, x, y + 0.06 * s);
    NeonStroke(cr, kCyan, 0.004 * s, 0.01 * s, 0.6);
  }
  Plate(cr, s, 0.38 * s, kCyan);
}

// The ring coil; `phase` (0 to 1) moves a pulse around it, `pulse` sets the inner glow.
void Ring(cairo_t* cr, double s, double phase, double pulse) {
  const double cx = 0.5 * s, cy = 0.5 * s, R = 0.3 * s, squash = 0.5, tube = 0.065 * s;
  Glow(cr, cx, cy, (0.3 + 0.08 * pulse) * s, kCyan, 0.25 + 0.3 * pulse);
  // Draws the stretch of ring from a0 to a1. The same arc is stroked three times, each narrower
  // and lighter, which makes the flat band look like a round tube; the windings go on top.
  auto part = [&](double a0, double a1, double alpha) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, 1, squash);
    cairo_new_path(cr);
    cairo_arc(cr, 0, 0, R, a0, a1);
    cairo_restore(cr);
    // Flat ends let the back and front halves meet without one bulging over the other. The cap is
    // set after the restore, so it stays on the context until the end of Ring.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_width(cr, 2 * tube);
    Source(cr, kBodyDark, 1);
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, 1.2 * tube);
    Source(cr, kBody, 1);
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, 0.35 * tube);
    Source(cr, Mix(kBody, kWhite, 0.18), 1);
    cairo_stroke(cr);
    // Windings across the tube.
    constexpr int kTurns = 40;
    for (int i = 0; i < kTurns; ++i) {
      const double a = 2 * kPi * i / kTurns;
      // The winding's distance from a0, brought into one turn; the added 4 pi keeps the argument
      // positive. At a = pi/2 the back half (a0 = pi) gets 1.5 pi, more than its length of pi, and
      // skips it, while the front half gets 0.5 pi and draws it.
      double in = std::fmod(a - a0 + 4 * kPi, 2 * kPi);
      if (in > a1 - a0) continue;
      const double nx = std::cos(a), ny = std::sin(a) * squash;
      // Dividing by the length gives every winding the same reach on screen, 0.95 of tube to each
      // side. The squash is 0.5, so len never falls below 0.5 and the division is sound.
      const double len = std::hypot(nx, ny);
      const double px = cx + R * std::cos(a), py = cy + R * squash * std::sin(a);
      cairo_move_to(cr, px - tube * 0.95 * nx / len, py - tube * 0.95 * ny / len);
      cairo_line_to(cr, px + tube * 0.95 * nx / len, py + tube * 0.95 * ny / len);
    }
    NeonStroke(cr, kCyan, 0.005 * s, 0.006 * s, alpha);
  };
  part(kPi, 2 * kPi, 0.45);  // back half, seen through the hole
  // The tint of the hole lies over the back half and under the front half, so it has to stand
  // between the two calls.
  Ellipse(cr, cx, cy, R - tube, (R - tube) * squash);
  Source(cr, kCyan, 0.05 + 0.12 * pulse);
  cairo_fill(cr);
  part(0, kPi, 1);
  const double a = 2 * kPi * phase;
  const double px = cx + R * std::cos(a), py = cy + R * squash * std::sin(a);
  // With y pointing down, a positive sine is the lower, nearer half. The pulse is painted over the
  // finished ring, so only its lower strength makes it seem to pass behind: 0.9 at phase 0.25,
  // 0.45 at phase 0.75.
  const bool front = std::sin(a) >= 0;
  Glow(cr, px, py, 0.12 * s, Mix(kCyan, kWhite, 0.3), front ? 0.9 : 0.45);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
}

// The sphere coil; `phase` turns its meridians, `pulse` swells its halo.
void Sphere(cairo_t* cr, double s, double phase, double pulse) {
  const double cx = 0.5 * s, cy = 0.46 * s, r = 0.22 * s, tilt = 0.34;
  Ellipse(cr, cx, 0.74 * s, 0.18 * s, 0.045 * s);
  BodyFill(cr, cx - 0.18 * s, 0.7 * s, cx + 0.18 * s, 0.78 * s, 0.05);
  NeonStroke(cr, kViolet, 0.004 * s, 0.006 * s, 0.7);
  // The stem starts at 0.9 r below the centre, inside the sphere's outline, so the sphere painted
  // later hides the joint.
  cairo_rectangle(cr, cx - 0.03 * s, cy + r * 0.9, 0.06 * s, 0.74 * s - cy - r * 0.9);
  Source(cr, kBodyDark);
  cairo_fill(cr);
  Glow(cr, cx, cy, r * (1.7 + 0.6 * pulse), kViolet, 0.3 + 0.4 * pulse);
  Glow(cr, cx, cy, r * (1.3 + 0.35 * pulse), kCyan, 0.15 + 0.35 * pulse);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  // The inner circle sits up and to the left of the centre, which moves the highlight there and
  // makes the flat disc look round.
  cairo_pattern_t* p =
      cairo_pattern_create_radial(cx - 0.4 * r, cy - 0.45 * r, 0.05 * r, cx, cy, r);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.42, 0.38, 0.75);
  cairo_pattern_add_color_stop_rgb(p, 0.5, kBody.r, kBody.g, kBody.b);
  cairo_pattern_add_color_stop_rgb(p, 1, kBodyDark.r, kBodyDark.g, kBodyDark.b);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  // Latitude windings: front halves bright, back halves faint.
  for (int i = -3; i <= 3; ++i) {
    // Seven circles up to 3 * 0.36 = 1.08 radians from the equator. The latitude has to stay below
    // pi/2 (1.57): beyond it the cosine, and with it the radius used as a scale, turns negative.
    const double lat = i * 0.36, rr = r * std::cos(lat), y = cy - r * std::sin(lat);
    for (int front = 0; front < 2; ++front) {
      cairo_save(cr);
      cairo_translate(cr, cx, y);
      cairo_scale(cr, rr, rr * tilt);
      cairo_new_path(cr);
      // From 0 to pi is the lower half of the ellipse, the near side. The far half is drawn first,
      // thin and without a glow.
      cairo_arc(cr, 0, 0, 1, front ? 0 : kPi, front ? kPi : 2 * kPi);
      cairo_restore(cr);
      NeonStroke(cr, kCyan, 0.004 * s, front ? 0.008 * s : 0, front ? 0.9 : 0.25);
    }
  }
  // Two meridians turning with the phase.
  for (int m = 0; m < 2; ++m) {
    const double lon = 2 * kPi * phase + m * kPi / 2;
    cairo_new_path(cr);
    bool drawing = false;
    for (int i = 0; i <= 48; ++i) {
      const double lat = -kPi / 2 + kPi * i / 48;
      const double x3 = r * std::cos(lat) * std::sin(lon), z3 = r * std::cos(lat) * std::cos(lon);
      const double y3 = r * std::sin(lat);
      // Points facing away are left out. cos(lat) is not negative here, so the sign depends on lon
      // alone and a meridian is drawn whole or not at all. At phase 0.15 the first lies at 54
      // degrees and shows; the second, at 144 degrees, is hidden.
      if (z3 < 0) {
        drawing = false;
        continue;
      }
      const double x = cx + x3, y = cy - y3;
      if (!drawing) {
        cairo_move_to(cr, x, y);
        drawing = true;
      } else {
        cairo_line_to(cr, x, y);
      }
    }
    NeonStroke(cr, kOrchid, 0.005 * s, 0.01 * s, 0.85);
  }
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  NeonStroke(cr, Mix(kViolet, kWhite, 0.2), 0.004 * s, 0.01 * s, 0.8);
  // A spark in orbit, dimmer while it passes behind the sphere.
  const double a = 2 * kPi * phase;
  Glow(cr, cx + 1.35 * r * std::cos(a), cy + 1.35 * r * 0.3 * std::sin(a), 0.05 * s, kCyan,
       std::sin(a) >= 0 ? 0.95 : 0.35);
}

// Adds a square spiral around the origin to the path. The left side of each loop stops one step
// below its start, which is the corner where the next loop begins, so the line never breaks. It
// ends after the given loops or once the square is no larger than a step.
void RectSpiral(cairo_t* cr, double half, double step, int loops) {
  double x = -half, y = -half, size = 2 * half;
  cairo_move_to(cr, x, y);
  for (int i = 0; i < loops && size > step; ++i) {
    cairo_line_to(cr, x + size, y);
    cairo_line_to(cr, x + size, y + size);
    cairo_line_to(cr, x + step, y + size);
    cairo_line_to(cr, x + step, y + step);
    x += step;
    y += step;
    size -= 2 * step;
  }
}

void Pad(cairo_t* cr, double s) {
  const double cx = 0.5 * s, cy = 0.48 * s, side = 0.58 * s, t = 0.04 * s;
  PlanRect(cr, cx, cy + t, side, side, 0.07 * s, 0.5);
  Source(cr, kBodyDark);
  cairo_fill(cr);
  PlanRect(cr, cx, cy, side, side, 0.07 * s, 0.5);
  BodyFill(cr, cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2, 0.08);
  NeonStroke(cr, kViolet, 0.005 * s, 0.008 * s, 0.9);
  for (int layer = 0; layer < 2; ++layer) {
    cairo_save(cr);
    Plan(cr, cx, cy, 0.5);
    // Half of the 0.036 s winding step, so the second spiral runs midway between the turns of the
    // first. The shift is applied after Plan and so follows the turned pad, not the screen.
    const double o = layer * 0.018 * s;
    cairo_translate(cr, o, o);
    RectSpiral(cr, side / 2 - 0.06 * s, 0.036 * s, 5);
    cairo_restore(cr);
    NeonStroke(cr, layer ? kOrchid : kCyan, 0.005 * s, 0.008 * s, layer ? 0.85 : 1);
  }
}

void Wand(cairo_t* cr, double s) {
  const double len = 0.72 * s, rr = 0.06 * s;
  cairo_save(cr);
  cairo_translate(cr, 0.5 * s, 0.5 * s);
  // A negative angle turns anticlockwise on screen, so the tip points up to the right. There is no
  // scaling here, so strokes may be made inside the rotated frame.
  cairo_rotate(cr, -0.35);
  const double x0 = -len / 2, grip = x0 + 0.42 * len, x1 = len / 2;
  Glow(cr, x1, 0, 0.16 * s, kCyan, 0.6);
  // Handle.
  RoundedRect(cr, x0, -rr * 0.85, grip - x0, 1.7 * rr, 0.8 * rr);
  BodyFill(cr, 0, -rr, 0, rr, 0);
  // BodyFill keeps its path; without this the handle's outline would be stroked along with the
  // ribs.
  cairo_new_path(cr);
  for (int i = 1; i < 6; ++i) {
    const double x = x0 + i * (grip - x0) / 6;
    cairo_move_to(cr, x, -0.8 * rr);
    cairo_line_to(cr, x, 0.8 * rr);
  }
  cairo_set_line_width(cr, 0.006 * s);
  Source(cr, kRim, 1);
  cairo_stroke(cr);
  // Coil head.
  cairo_rectangle(cr, grip, -rr, x1 - grip, 2 * rr);
  BodyFill(cr, 0, -rr, 0, rr, 0.15);
  // Clears the head's rectangle, which the dark fill below would otherwise cover.
  cairo_new_path(cr);
  Ellipse(cr, grip, 0, 0.3 * rr, rr);
  Source(cr, kBodyDark);
  cairo_fill(cr);
  for (int i = 0; i < 16; ++i) {
    // Sixteen windings from 0.03 s past the grip to 0.02 s before the tip, the last at i = 15.
    // Each is the right half of an ellipse, bulging like the end face.
    const double x = grip + 0.03 * s + i * (x1 - grip - 0.05 * s) / 15;
    cairo_save(cr);
    cairo_translate(cr, x, 0);
    cairo_scale(cr, 0.3 * rr, rr);
    cairo_new_path(cr);
    cairo_arc(cr, 0, 0, 1, -kPi / 2, kPi / 2);
    cairo_restore(cr);
    NeonStroke(cr, kCyan, 0.005 * s, 0.007 * s);
  }
  Ellipse(cr, x1, 0, 0.3 * rr, rr);
  Source(cr, Mix(kCyan, kWhite, 0.4), 1);
  cairo_fill(cr);
  Glow(cr, x1, 0, 0.06 * s, kWhite, 0.7);
  cairo_restore(cr);
}

// Only the ring and the sphere use phase and pulse. Frames made for another kind all come out the
// same.
void DrawDevice(cairo_t* cr, Kind kind, double s, double phase, double pulse) {
  switch (kind) {
    case Kind::kSpiral:
      Spiral(cr, s);
      break;
    case Kind::kTwin:
      Twin(cr, s);
      break;
    case Kind::kPlates:
      Plates(cr, s);
      break;
    case Kind::kRing:
      Ring(cr, s, phase, pulse);
      break;
    case Kind::kSphere:
      Sphere(cr, s, phase, pulse);
      break;
    case Kind::kPad:
      Pad(cr, s);
      break;
    case Kind::kWand:
      Wand(cr, s);
      break;
  }
}

// A soft light under the device; transparent towards the edges, so that the picture sits
// on whichever background a screen draws behind it without a visible border.
void Stage(cairo_t* cr, double s) {
  Glow(cr, 0.5 * s, 0.47 * s, 0.5 * s, {0.30, 0.25, 0.62}, 0.75);
  Ellipse(cr, 0.5 * s, 0.74 * s, 0.36 * s, 0.06 * s);
  cairo_pattern_t* p =
      cairo_pattern_create_radial(0.5 * s, 0.74 * s, 0, 0.5 * s, 0.74 * s, 0.36 * s);
  cairo_pattern_add_color_stop_rgba(p, 0, kDeep.r, kDeep.g, kDeep.b, 0.6);
  cairo_pattern_add_color_stop_rgba(p, 1, kDeep.r, kDeep.g, kDeep.b, 0);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

void MainPicture(cairo_t* cr, double s, Kind kind, double phase) {
  Stage(cr, s);
  // One swell per cycle: 0.5 at phase 0, 1 at 0.25 and 0 at 0.75. Still pictures use phase 0 and
  // so get the middle value.
  const double pulse = 0.5 + 0.5 * std::sin(2 * kPi * phase);
  DrawDevice(cr, kind, s, phase, pulse);
}

void Detail(cairo_t* cr, double s, Kind kind) {
  Glow(cr, 0.5 * s, 0.5 * s, 0.5 * s, kViolet, 0.45);
  // The point, as a fraction of the picture, that lands in the middle of the lens. The kinds below
  // have their own, because their coil lies elsewhere.
  double fx = 0.7, fy = 0.5;
  if (kind == Kind::kSphere) fx = 0.6, fy = 0.4;
  if (kind == Kind::kWand) fx = 0.72, fy = 0.4;
  if (kind == Kind::kRing) fx = 0.7, fy = 0.58;
  if (kind == Kind::kPlates) fx = 0.62, fy = 0.45;
  const double c = 0.5 * s, r = 0.43 * s, zoom = 2.4;
  cairo_save(cr);
  cairo_arc(cr, c, c, r, 0, 2 * kPi);
  // Keeps the zoomed device inside the circle. The restore further down lifts the clip, so the
  // lens's rim and ticks can reach beyond it.
  cairo_clip(cr);
  cairo_pattern_t* lens = cairo_pattern_create_radial(c, c, 0, c, c, r);
  cairo_pattern_add_color_stop_rgb(lens, 0, 0.19, 0.16, 0.40);
  cairo_pattern_add_color_stop_rgb(lens, 1, 0.07, 0.06, 0.17);
  cairo_set_source(cr, lens);
  cairo_paint(cr);
  cairo_pattern_destroy(lens);
  cairo_translate(cr, c, c);
  cairo_scale(cr, zoom, zoom);
  // Together the three calls put (fx s, fy s) at the centre and enlarge around it. With fx = 0.7
  // and s = 224, x = 156.8 lands on 112. The lens shows a radius of 0.43 / 2.4, about 0.18 s of
  // the model, and line widths grow by 2.4 too.
  cairo_translate(cr, -fx * s, -fy * s);
  Stage(cr, s);
  DrawDevice(cr, kind, s, 0.15, 0.7);
  cairo_restore(cr);
  cairo_arc(cr, c, c, r, 0, 2 * kPi);
  NeonStrokeGradient(cr, kCyan, kViolet, c - r, c + r, 0.012 * s, 0.02 * s);
  cairo_new_path(cr);
  for (int i = 0; i < 4; ++i) {
    const double a = i * kPi / 2 + kPi / 4;
    cairo_move_to(cr, c + (r + 0.02 * s) * std::cos(a), c + (r + 0.02 * s) * std::sin(a));
    cairo_line_to(cr, c + (r + 0.06 * s) * std::cos(a), c + (r + 0.06 * s) * std::sin(a));
  }
  NeonStroke(cr, kText, 0.008 * s, 0.006 * s, 0.8);
}

void DetailText(cairo_t* cr, double s, const std::string& name, Kind kind, bool dual) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, s);
  cairo_pattern_add_color_stop_rgba(p, 0, 0.16, 0.14, 0.35, 0.95);
  cairo_pattern_add_color_stop_rgba(p, 1, 0.08, 0.07, 0.19, 0.95);
  RoundedRect(cr, 0.02 * s, 0.02 * s, 0.96 * s, 0.96 * s, 0.07 * s);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  RoundedRect(cr, 0.02 * s, 0.02 * s, 0.96 * s, 0.96 * s, 0.07 * s);
  cairo_set_line_width(cr, 0.006 * s);
  Source(cr, kViolet, 0.6);
  cairo_stroke(cr);
  const double m = 0.08 * s;
  // y carries the layout down the card: Paragraph returns where the next item may start, so a name
  // that takes more lines pushes the rest down.
  double y = Paragraph(cr, name, m, m, s - 2 * m, {0.095 * s, true}, 0.115 * s, kWhite);
  y += 0.02 * s;
  cairo_move_to(cr, m, y);
  cairo_line_to(cr, s - m, y);
  NeonStrokeGradient(cr, kCyan, kViolet, m, s - m, 0.006 * s, 0.01 * s);
  y += 0.05 * s;
  const Font body{0.062 * s, false};
  y = Paragraph(cr, Description(kind), m, y, s - 2 * m, body, 0.085 * s, kText);
  y += 0.04 * s;
  // The layers as lines, one per layer, beside their label.
  const double lx = m, lw = 0.16 * s;
  for (int i = 0; i < (dual ? 2 : 1); ++i) {
    const double ly = y + 0.03 * s + i * 0.05 * s;
    cairo_move_to(cr, lx, ly);
    cairo_line_to(cr, lx + lw, ly);
    NeonStroke(cr, i ? kOrchid : kCyan, 0.02 * s, 0.012 * s);
  }
  // For two layers the label moves down by half of their 0.05 s spacing, which centres it beside
  // the pair.
  Text(cr, dual ? "Dual layer" : "Single layer", lx + lw + 0.05 * s,
       y + 0.03 * s + (dual ? 0.025 * s : 0), {0.068 * s, true}, Align::kLeft,
       dual ? kOrchid : kCyan);
  y += 0.16 * s;
  Paragraph(cr, dual ? "Channels A and B can differ" : "Both channels carry one tone", m, y,
            s - 2 * m, body, 0.085 * s, kText, 0.85);
}

// One flag per array entry. A value that isn't a boolean counts as false instead of being dropped,
// so later flags keep their index; a missing field gives an empty list.
std::vector<bool> Flags(const nlohmann::json& doc, const char* field) {
  std::vector<bool> out;
  const auto it = doc.find(field);
  if (it == doc.end() || !it->is_array()) return out;
  for (const auto& v : *it) out.push_back(v.is_boolean() && v.get<bool>());
  return out;
}

// A number written with a fraction, such as 3.0, isn't an integer to the JSON library and gives
// the fallback.
int IntField(const nlohmann::json& doc, const char* field, int fallback) {
  const auto it = doc.find(field);
  return it != doc.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

}  // namespace

void AddEmitterPictures(Jobs& jobs) {
  const std::vector<std::string> names = [&] {
    std::vector<std::string> n;
    const auto it = jobs.Doc().find("CoilsName");
    if (it != jobs.Doc().end() && it->is_array()) {
      // Entries that aren't strings become empty names, so that names keep the same index as the
      // pictures.
      for (const auto& v : *it) n.push_back(v.is_string() ? v.get<std::string>() : "");
    }
    return n;
  }();
  const std::vector<bool> dual = Flags(jobs.Doc(), "DoualLayer");
  auto name_of = [&](std::size_t i) { return i < names.size() ? names[i] : std::string(); };
  // The longest list decides. With 3 names and 5 entries in CoilsImage there are 5 models, and the
  // last two are drawn as unnamed flat spirals.
  const std::size_t models =
      std::max({names.size(), jobs.Names("CoilsImage").size(),
                jobs.Names("CoilsDetailImage").size(), jobs.Names("CoilsDetailTextImage").size()});
  for (std::size_t i = 0; i < models; ++i) {
    const std::string name = name_of(i);
    const Kind kind = KindOf(name);
    const bool two = i < dual.size() && dual[i];
    jobs.Add("CoilsImage", i, 320, 320,
             [kind](cairo_t* cr, double w, double) { MainPicture(cr, w, kind, 0); });
    jobs.Add("CoilsDetailImage", i, 224, 224,
             [kind](cairo_t* cr, double w, double) { Detail(cr, w, kind); });
    jobs.Add("CoilsDetailTextImage", i, 256, 256, [name, kind, two](cairo_t* cr, double w, double) {
      DetailText(cr, w, name, kind, two);
    });
  }
  struct Animated {
    const char* frames;
    const char* id;
    int fallback;
  };
  for (const Animated a : {Animated{"HalcyonAnimFrames", "HAlcyonCoiID", 3},
                           Animated{"ORBAnimFrames", "ORBCoiID", 4}}) {
    const int id = IntField(jobs.Doc(), a.id, a.fallback);
    // A negative id takes the first model; one past the end gives an empty name and so the flat
    // spiral.
    const Kind kind = KindOf(name_of(id >= 0 ? static_cast<std::size_t>(id) : 0));
    const std::size_t n = jobs.Names(a.frames).size();
    for (std::size_t k = 0; k < n; ++k) {
      // With 8 frames the phases run from 0 to 0.875. Phase 1 would look like phase 0 and make the
      // loop pause. With no frames the body never runs, so nothing is divided by zero.
      const double phase = static_cast<double>(k) / static_cast<double>(n);
      jobs.Add(a.frames, k, 320, 320,
               [kind, phase](cairo_t* cr, double w, double) { MainPicture(cr, w, kind, phase); });
    }
  }
}

// The first model on the skin's screen colour, opaque: home screens put no backdrop behind
// an icon. A maskable icon keeps the model inside the middle circle that every mask leaves.
void DrawAppIcon(cairo_t* cr, double s, const nlohmann::json& doc, bool maskable) {
  std::string name;
  const auto it = doc.find("CoilsName");
  if (it != doc.end() && it->is_array() && !it->empty() && (*it)[0].is_string())
    name = (*it)[0].get<std::string>();
  Source(cr, kSkin);
  if (maskable) {
    cairo_paint(cr);
  } else {
    RoundedRect(cr, 0, 0, s, s, 0.18 * s);
    cairo_fill(cr);
  }
  // The share of the side given to the model, centred by the translation below. A 512 px maskable
  // icon gets a square of about 338 px with 87 px around it.
  const double inner = maskable ? 0.66 : 0.96;
  cairo_save(cr);
  cairo_translate(cr, s * (1 - inner) / 2, s * (1 - inner) / 2);
  MainPicture(cr, s * inner, KindOf(name), 0);
  cairo_restore(cr);
}

}  // namespace pictures
