// The animated field display (expanding ring, overlay, two turning layers) and the two
// status panels: field expansion and battery.

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "draw.h"
#include "pictures.h"

namespace pictures {
namespace {

using namespace colors;

// Paints a halo over the whole square first and strokes the line on top of it, so the line stays
// sharp. Sizes are fractions of s, the side of the square. Beyond the gradient's two circles cairo
// extends the end stops, and both of those have alpha 0, which keeps the middle and the corners
// transparent.
void Ring(cairo_t* cr, double s) {
  const double c = s / 2, r = 0.44 * s;
  // A soft band on both sides of the line, brighter inside.
  cairo_pattern_t* p = cairo_pattern_create_radial(c, c, 0.30 * s, c, c, 0.5 * s);
  cairo_pattern_add_color_stop_rgba(p, 0, kCyan.r, kCyan.g, kCyan.b, 0);
  cairo_pattern_add_color_stop_rgba(p, 0.62, kCyan.r, kCyan.g, kCyan.b, 0.16);
  // This stop falls on the line itself: 0.30 + 0.7 * 0.20 = 0.44, the factor used for r. The peak
  // at 0.62 lies at 0.424 * s, just inside it. If r changes, these offsets have to move with it.
  cairo_pattern_add_color_stop_rgba(p, 0.7, kTeal.r, kTeal.g, kTeal.b, 0.05);
  cairo_pattern_add_color_stop_rgba(p, 1, kTeal.r, kTeal.g, kTeal.b, 0);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
  cairo_arc(cr, c, c, r, 0, 2 * kPi);
  NeonStroke(cr, Mix(kCyan, kWhite, 0.3), 0.008 * s, 0.03 * s, 0.85);
}

// A glass face over the emitter: a dim band inside the rim and compass marks, clear in the
// middle and fully transparent at the square's edges, so that no border shows.
void Overlay(cairo_t* cr, double s) {
  const double c = s / 2;
  cairo_pattern_t* p = cairo_pattern_create_radial(c, c, 0, c, c, 0.5 * s);
  cairo_pattern_add_color_stop_rgba(p, 0, kCyan.r, kCyan.g, kCyan.b, 0.05);
  // Offsets are in units of 0.5 * s, so the dim band starts at 0.275 * s, is strongest at 0.45 * s
  // and is gone at 0.5 * s, where the filled circle ends.
  cairo_pattern_add_color_stop_rgba(p, 0.55, kDeep.r, kDeep.g, kDeep.b, 0);
  cairo_pattern_add_color_stop_rgba(p, 0.9, kDeep.r, kDeep.g, kDeep.b, 0.4);
  cairo_pattern_add_color_stop_rgba(p, 1, kDeep.r, kDeep.g, kDeep.b, 0);
  cairo_arc(cr, c, c, 0.5 * s, 0, 2 * kPi);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_arc(cr, c, c, 0.47 * s, 0, 2 * kPi);
  NeonStroke(cr, kViolet, 0.003 * s, 0.006 * s, 0.45);
  cairo_new_path(cr);
  for (int i = 0; i < 72; ++i) {
    // The marks are 5 degrees apart and share the outer radius 0.47; only the inner end varies.
    // Multiples of 18 give the four long marks at the quarters, other multiples of 6 the middle
    // length every 30 degrees, and the rest are short.
    const double a = i * kPi / 36, in = (i % 18 == 0) ? 0.43 : (i % 6 == 0 ? 0.45 : 0.462);
    cairo_move_to(cr, c + in * s * std::cos(a), c + in * s * std::sin(a));
    cairo_line_to(cr, c + 0.47 * s * std::cos(a), c + 0.47 * s * std::sin(a));
  }
  cairo_set_line_width(cr, 0.003 * s);
  Source(cr, kText, 0.35);
  cairo_stroke(cr);
}

// Strokes one arc about (c, c) and puts a glowing dot on both of its ends. The dots are sized from
// the line width w, so a thicker arc gets larger ends, and they are drawn last to cover the blunt
// ends of the stroke.
void ArcWithDots(cairo_t* cr, double c, double r, double a0, double a1, Rgb col, double w,
                 double halo, double alpha) {
  cairo_new_path(cr);
  cairo_arc(cr, c, c, r, a0, a1);
  NeonStroke(cr, col, w, halo, alpha);
  for (double a : {a0, a1}) {
    Glow(cr, c + r * std::cos(a), c + r * std::sin(a), 3.5 * w, col, 0.8 * alpha);
    cairo_arc(cr, c + r * std::cos(a), c + r * std::sin(a), 1.1 * w, 0, 2 * kPi);
    Source(cr, Mix(col, kWhite, 0.5), alpha);
    cairo_fill(cr);
  }
}

void LayerOne(cairo_t* cr, double s) {
  const double c = s / 2;
  for (int i = 0; i < 3; ++i) {
    // The arcs start 120 degrees apart and span 1.2 rad, which leaves gaps of about 0.89 rad. On
    // their own they would look the same after a third of a turn.
    const double a0 = i * 2 * kPi / 3;
    ArcWithDots(cr, c, 0.40 * s, a0, a0 + 1.2, kCyan, 0.006 * s, 0.018 * s, 0.75);
  }
  // Ticks on one half only, so that the turn is visible.
  cairo_new_path(cr);
  // The bound is inclusive: 41 ticks, 4.5 degrees apart, cover exactly half a circle from 0.3 to
  // kPi + 0.3, and every fifth one is longer.
  for (int i = 0; i <= 40; ++i) {
    const double a = kPi * i / 40 + 0.3;
    const double in = i % 5 == 0 ? 0.44 : 0.452;
    cairo_move_to(cr, c + in * s * std::cos(a), c + in * s * std::sin(a));
    cairo_line_to(cr, c + 0.465 * s * std::cos(a), c + 0.465 * s * std::sin(a));
  }
  NeonStroke(cr, kTeal, 0.003 * s, 0.004 * s, 0.6);
}

void LayerTwo(cairo_t* cr, double s) {
  const double c = s / 2;
  cairo_new_path(cr);
  cairo_arc(cr, c, c, 0.33 * s, 0, 2 * kPi);
  const double dash[] = {0.01 * s, 0.02 * s};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_set_line_width(cr, 0.004 * s);
  Source(cr, kViolet, 0.55);
  cairo_stroke(cr);
  // The dash pattern stays in the cairo context after the stroke, so it is cleared here; otherwise
  // the comet tails below could come out dashed.
  cairo_set_dash(cr, nullptr, 0, 0);
  // Two comets: a bright head and a tail that fades behind it.
  for (int k = 0; k < 2; ++k) {
    // The two heads lie opposite each other, at 0.4 and kPi + 0.4.
    const double head = k * kPi + 0.4;
    constexpr int kSegments = 28;
    for (int i = 0; i < kSegments; ++i) {
      const double t = static_cast<double>(i) / kSegments;
      // Segments run backwards from the head, and each ends where the one before it began. With 28
      // of them over 1.6 rad, a segment spans about 0.057 rad. Separate strokes are needed because
      // width and alpha change along the tail: alpha falls from 0.85 to about 0.03, and width to a
      // little over 40 percent.
      const double a1 = head - t * 1.6, a0 = a1 - 1.6 / kSegments;
      cairo_new_path(cr);
      cairo_arc(cr, c, c, 0.36 * s, a0, a1);
      NeonStroke(cr, kOrchid, 0.007 * s * (1 - 0.6 * t), 0.012 * s, 0.85 * (1 - t));
    }
    const double hx = c + 0.36 * s * std::cos(head), hy = c + 0.36 * s * std::sin(head);
    Glow(cr, hx, hy, 0.05 * s, kOrchid, 0.9);
    cairo_arc(cr, hx, hy, 0.008 * s, 0, 2 * kPi);
    Source(cr, kWhite, 0.95);
    cairo_fill(cr);
  }
}

// Field expansion f from 0 to 1: the field grows outwards and the arc closes.
void Expansion(cairo_t* cr, double s, double f) {
  const double c = s / 2, R = s / 2;
  // The field stays inside the track's glow, so that its growth always shows.
  const double field = (0.2 + 0.5 * f) * R;
  cairo_pattern_t* p = cairo_pattern_create_radial(c, c, 0, c, c, field);
  const Rgb inner = Mix(kViolet, kCyan, f);
  cairo_pattern_add_color_stop_rgba(p, 0, inner.r, inner.g, inner.b, 0.55);
  cairo_pattern_add_color_stop_rgba(p, 0.7, kViolet.r, kViolet.g, kViolet.b, 0.3);
  cairo_pattern_add_color_stop_rgba(p, 1, kViolet.r, kViolet.g, kViolet.b, 0.02);
  cairo_arc(cr, c, c, field, 0, 2 * kPi);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  for (double k : {0.45, 0.75, 1.0}) {
    cairo_arc(cr, c, c, field * k, 0, 2 * kPi);
    cairo_set_line_width(cr, 0.008 * s);
    Source(cr, kCyan, 0.12 + 0.2 * k);
    cairo_stroke(cr);
  }
  // One tick per minute of the 25-minute expansion.
  cairo_new_path(cr);
  for (int i = 0; i < 25; ++i) {
    const double a = -kPi / 2 + 2 * kPi * i / 25;
    // Rounding decides when a tick lights: f = 0.5 gives 12.5, rounded to 13, so ticks 0 to 12 are
    // lit. None is lit at f = 0 and all 25 at f = 1. Ticks are stroked one at a time because the
    // colour depends on this.
    const bool lit = i < std::round(f * 25);
    cairo_move_to(cr, c + 0.93 * R * std::cos(a), c + 0.93 * R * std::sin(a));
    cairo_line_to(cr, c + 0.99 * R * std::cos(a), c + 0.99 * R * std::sin(a));
    cairo_set_line_width(cr, 0.018 * s);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    Source(cr, lit ? kCyan : kRim, lit ? 0.95 : 0.7);
    cairo_stroke(cr);
  }
  cairo_arc(cr, c, c, 0.85 * R, 0, 2 * kPi);
  cairo_set_line_width(cr, 0.05 * s);
  Source(cr, kPanel, 0.85);
  cairo_stroke(cr);
  const double a0 = -kPi / 2;
  // At f = 0 the arc has no length, and round caps could still leave a blob at the top, so it is
  // skipped. The glow below is drawn in either case and then marks the starting point.
  if (f > 0) {
    cairo_arc(cr, c, c, 0.85 * R, a0, a0 + 2 * kPi * f);
    NeonStrokeGradient(cr, kTeal, kCyan, 0, s, 0.04 * s, 0.025 * s);
  }
  Glow(cr, c + 0.85 * R * std::cos(a0 + 2 * kPi * f), c + 0.85 * R * std::sin(a0 + 2 * kPi * f),
       0.045 * s, kCyan, 0.9);
}

// Battery takes one colour from here for both the gauge arc and the symbol's fill, so the two
// agree at every level.
Rgb LevelColour(double level) {
  return Ramp({kCoral, kAmber, kTeal, kCyan}, level);
}

void Battery(cairo_t* cr, double s, double level) {
  const double c = s / 2, R = s / 2;
  cairo_arc(cr, c, c, 0.92 * R, 0, 2 * kPi);
  // The inner circle is a point above the centre, at 0.8 * c, so the lighter tone sits high and
  // the disc looks lit from above.
  cairo_pattern_t* p = cairo_pattern_create_radial(c, c * 0.8, 0, c, c, 0.92 * R);
  cairo_pattern_add_color_stop_rgba(p, 0, 0.17, 0.15, 0.37, 0.9);
  cairo_pattern_add_color_stop_rgba(p, 1, 0.08, 0.07, 0.19, 0.9);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  const Rgb col = LevelColour(level);
  cairo_arc(cr, c, c, 0.8 * R, 0, 2 * kPi);
  cairo_set_line_width(cr, 0.06 * s);
  Source(cr, kRim, 0.6);
  cairo_stroke(cr);
  // A gauge arc of three quarters, open at the bottom where the battery symbol sits.
  const double start = 0.75 * kPi, sweep = 1.5 * kPi;
  cairo_arc(cr, c, c, 0.8 * R, start, start + sweep);
  cairo_set_line_width(cr, 0.065 * s);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  Source(cr, kDeep, 0.9);
  cairo_stroke(cr);
  if (level > 0) {
    cairo_arc(cr, c, c, 0.8 * R, start, start + sweep * level);
    NeonStroke(cr, col, 0.06 * s, 0.03 * s);
  }
  // The battery symbol low in the panel, clear of the percentage in the centre.
  const double bw = 0.34 * s, bh = 0.14 * s, bx = c - bw / 2 - 0.015 * s, by = 0.68 * s;
  RoundedRect(cr, bx, by, bw, bh, 0.03 * s);
  cairo_set_line_width(cr, 0.02 * s);
  Source(cr, kText, 0.85);
  cairo_stroke(cr);
  RoundedRect(cr, bx + bw + 0.005 * s, by + 0.035 * s, 0.03 * s, bh - 0.07 * s, 0.01 * s);
  Source(cr, kText, 0.85);
  cairo_fill(cr);
  const double inset = 0.025 * s, fill = (bw - 2 * inset) * level;
  // The fill is measured in pixels, and a sliver of half a pixel or less is left out. At s = 128
  // the full width is about 37 pixels, so levels up to roughly 0.013 show an empty symbol.
  if (fill > 0.5) {
    RoundedRect(cr, bx + inset, by + inset, fill, bh - 2 * inset, 0.012 * s);
    Source(cr, col, 0.95);
    cairo_fill(cr);
  }
}

}  // namespace

// Queues the pictures of this file by picture list and slot. The functions above work on a square
// and take its width alone, so the height argument goes unused.
void AddFieldPictures(Jobs& jobs) {
  jobs.Add("guilib2", 1, 384, 384, [](cairo_t* cr, double w, double) { Ring(cr, w); });
  jobs.Add("guilib2", 2, 384, 384, [](cairo_t* cr, double w, double) { Overlay(cr, w); });
  jobs.Add("guilib2", 3, 448, 448, [](cairo_t* cr, double w, double) { LayerOne(cr, w); });
  jobs.Add("guilib2", 4, 448, 448, [](cairo_t* cr, double w, double) { LayerTwo(cr, w); });

  // The number of frames comes from the list of names, not from a constant. The first frame gets 0
  // and the last exactly 1: five names give 0, 0.25, 0.5, 0.75 and 1. A single name gets 1, which
  // also avoids dividing by zero, and an empty list adds nothing.
  const std::size_t steps = jobs.Names("Timer_GUI_DB").size();
  for (std::size_t i = 0; i < steps; ++i) {
    const double f = steps > 1 ? static_cast<double>(i) / static_cast<double>(steps - 1) : 1;
    jobs.Add("Timer_GUI_DB", i, 144, 144,
             [f](cairo_t* cr, double w, double) { Expansion(cr, w, f); });
  }
  const std::size_t levels = jobs.Names("battIndicator").size();
  for (std::size_t i = 0; i < levels; ++i) {
    // Spread in the same way as the expansion frames. The closure keeps its own copy of level, so
    // it does not depend on the loop still running.
    const double level = levels > 1 ? static_cast<double>(i) / static_cast<double>(levels - 1) : 1;
    jobs.Add("battIndicator", i, 128, 128,
             [level](cairo_t* cr, double w, double) { Battery(cr, w, level); });
  }
}

}  // namespace pictures
