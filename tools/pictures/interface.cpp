// Controls: bottom-bar buttons, top-menu tiles and headers, the generator's step and
// channel buttons, bars and frames.

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "draw.h"
#include "pictures.h"

namespace pictures {

// Registers the drawing functions for the program's controls, grouped by the document fields
// guilib, menu_items and GUICFreqfrency. Small glyph functions draw around a given centre at size
// g and know nothing of slots; RoundIcon and the tile functions put a button or tile behind them.
// The six sub-screens share one index across the labels, the titles and DrawSubScreenIcon, so the
// three must keep the same order. Step sizes are read from the document while registering, and
// their labels are copied into the drawing functions.
const char* const kSubScreenLabels[6] = {"Library",  "Sequences", "Generator",
                                         "Emitters", "Videos",    "Info"};
// The longer names, for the headers; the short ones above are for the menu tiles.
const char* const kSubScreenTitles[6] = {"Frequency Library", "Sequence Programmes",
                                         "Custom Generator",  "Emitter Library",
                                         "Videos & Links",    "Information"};

namespace {

using namespace colors;

// Side of the square button and tile pictures. The glyphs scale with the width they are given, so
// a change here needs no other edits.
constexpr int kIcon = 128;

// ---- glyphs on round buttons ----

void Globe(cairo_t* cr, double c, double g) {
  const double r = 0.4 * g;
  cairo_new_path(cr);
  cairo_arc(cr, c, c, r, 0, 2 * kPi);
  cairo_save(cr);
  cairo_translate(cr, c, c);
  // Only the path is narrowed: the matrix is restored before the stroke, so the meridian is as
  // thick as the outline.
  cairo_scale(cr, 0.42, 1);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, r, 0, 2 * kPi);
  cairo_restore(cr);
  cairo_move_to(cr, c, c - r);
  cairo_line_to(cr, c, c + r);
  cairo_move_to(cr, c - r, c);
  cairo_line_to(cr, c + r, c);
  for (double dy : {-0.55, 0.55}) {
    // Half the chord at that height, so the parallels end exactly on the outline: at 0.55 r it is
    // sqrt(1 - 0.3025), about 0.835 r.
    const double y = c + dy * r, half = r * std::sqrt(1 - dy * dy);
    cairo_move_to(cr, c - half, y);
    cairo_line_to(cr, c + half, y);
  }
  NeonStroke(cr, kCyan, 0.055 * g, 0.07 * g);
}

void Power(cairo_t* cr, double c, double g) {
  cairo_new_path(cr);
  // Angles run clockwise from the right, with -90 degrees at the top. Going from -52 to 232
  // degrees leaves a gap of 76 degrees, centred at the top, for the bar.
  cairo_arc(cr, c, c + 0.04 * g, 0.36 * g, (-90 + 38) * kPi / 180, (270 - 38) * kPi / 180);
  cairo_move_to(cr, c, c - 0.42 * g);
  cairo_line_to(cr, c, c - 0.02 * g);
  NeonStroke(cr, Mix(kCoral, kWhite, 0.15), 0.1 * g, 0.1 * g);
}

// alpha dims the glow and the square together, so one function gives both the full stop button and
// the faint one behind the moon.
void StopSquare(cairo_t* cr, double c, double g, double alpha, Rgb colour) {
  const double side = 0.62 * g;
  Glow(cr, c, c, 0.6 * g, colour, 0.45 * alpha);
  RoundedRect(cr, c - side / 2, c - side / 2, side, side, 0.14 * g);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, c - side / 2, 0, c + side / 2);
  const Rgb hi = Mix(colour, kWhite, 0.35);
  cairo_pattern_add_color_stop_rgba(p, 0, hi.r, hi.g, hi.b, alpha);
  cairo_pattern_add_color_stop_rgba(p, 1, colour.r, colour.g, colour.b, alpha);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

void Moon(cairo_t* cr, double cx, double cy, double r) {
  // The moon is drawn into a group of its own, because the CLEAR below would otherwise cut a hole
  // in the button under it.
  cairo_push_group(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  Source(cr, kAmber, 1);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  // The second disc, slightly smaller and shifted up to the right, takes a bite out of the first
  // and leaves a crescent.
  cairo_arc(cr, cx + 0.45 * r, cy - 0.3 * r, 0.85 * r, 0, 2 * kPi);
  cairo_fill(cr);
  // Ending the group also restores the operator, so the paint below blends normally and doesn't
  // clear.
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
}

void TextSize(cairo_t* cr, double c, double g, bool larger) {
  Text(cr, "A", c - 0.1 * g, c + 0.04 * g, {0.72 * g, true}, Align::kCenter, kText);
  const double x = c + 0.34 * g, y = c - 0.2 * g, a = 0.15 * g;
  cairo_new_path(cr);
  cairo_move_to(cr, x - a, y);
  cairo_line_to(cr, x + a, y);
  // The bar alone is a minus; the upright stroke makes it a plus.
  if (larger) {
    cairo_move_to(cr, x, y - a);
    cairo_line_to(cr, x, y + a);
  }
  NeonStroke(cr, kCyan, 0.08 * g, 0.06 * g);
}

void PaperPlane(cairo_t* cr, double c, double g) {
  const double s = 0.48 * g;
  cairo_new_path(cr);
  cairo_move_to(cr, c - s, c - 0.05 * s);
  cairo_line_to(cr, c + s, c - 0.55 * s);
  cairo_line_to(cr, c + 0.25 * s, c + 0.75 * s);
  cairo_line_to(cr, c - 0.05 * s, c + 0.2 * s);
  cairo_close_path(cr);
  // cairo_fill consumes the path, so a copy is kept for the outline. The copy belongs to this
  // function and is freed after the stroke.
  cairo_path_t* path = cairo_copy_path(cr);
  Source(cr, kTeal, 0.35);
  cairo_fill(cr);
  cairo_append_path(cr, path);
  // The fold, from the inner corner to the nose, joins the outline's path so that both are drawn
  // in one stroke.
  cairo_move_to(cr, c - 0.05 * s, c + 0.2 * s);
  cairo_line_to(cr, c + s, c - 0.55 * s);
  NeonStroke(cr, Mix(kTeal, kWhite, 0.2), 0.07 * g, 0.07 * g);
  cairo_path_destroy(path);
}

// A ribbon with a notch at its foot and a plus over it: save as a bookmark.
void Bookmark(cairo_t* cr, double c, double g) {
  const double w = 0.26 * g, top = c - 0.36 * g, foot = c + 0.36 * g, notch = 0.16 * g;
  cairo_new_path(cr);
  cairo_move_to(cr, c - w, top);
  cairo_line_to(cr, c + w, top);
  cairo_line_to(cr, c + w, foot);
  // The middle of the foot lies 0.16 g higher than its corners, which forms the notch.
  cairo_line_to(cr, c, foot - notch);
  cairo_line_to(cr, c - w, foot);
  cairo_close_path(cr);
  cairo_path_t* path = cairo_copy_path(cr);
  Source(cr, kAmber, 0.3);
  cairo_fill(cr);
  cairo_append_path(cr, path);
  NeonStroke(cr, kAmber, 0.07 * g, 0.06 * g);
  cairo_path_destroy(path);
  const double a = 0.11 * g, cy = c - 0.06 * g;
  cairo_move_to(cr, c - a, cy);
  cairo_line_to(cr, c + a, cy);
  cairo_move_to(cr, c, cy - a);
  cairo_line_to(cr, c, cy + a);
  NeonStroke(cr, kWhite, 0.06 * g, 0.03 * g);
}

void Cross(cairo_t* cr, double c, double g) {
  const double a = 0.3 * g;
  cairo_new_path(cr);
  cairo_move_to(cr, c - a, c - a);
  cairo_line_to(cr, c + a, c + a);
  cairo_move_to(cr, c + a, c - a);
  cairo_line_to(cr, c - a, c + a);
  NeonStroke(cr, kText, 0.1 * g, 0.08 * g);
}

// Takes separate x and y, unlike the glyphs handed to RoundIcon; its button calls it directly.
void Lines(cairo_t* cr, double cx, double cy, double g) {
  cairo_new_path(cr);
  for (double dy : {-0.28, 0.0, 0.28}) {
    cairo_move_to(cr, cx - 0.36 * g, cy + dy * g);
    cairo_line_to(cr, cx + 0.36 * g, cy + dy * g);
  }
  NeonStroke(cr, kText, 0.1 * g, 0.08 * g);
}

void PlusMinus(cairo_t* cr, double c, double g, bool plus) {
  // The minute ring marks these as the interval buttons.
  cairo_new_path(cr);
  // Twelve ticks, 30 degrees apart, reaching out to 0.58 g. They are stroked before the sign is
  // added, since the two differ in colour and width.
  for (int i = 0; i < 12; ++i) {
    const double a = i * kPi / 6;
    cairo_move_to(cr, c + 0.5 * g * std::cos(a), c + 0.5 * g * std::sin(a));
    cairo_line_to(cr, c + 0.58 * g * std::cos(a), c + 0.58 * g * std::sin(a));
  }
  NeonStroke(cr, kViolet, 0.035 * g, 0.02 * g, 0.8);
  // The minus has the bar alone, so both buttons share the same ring and bar.
  const double a = 0.3 * g;
  cairo_move_to(cr, c - a, c);
  cairo_line_to(cr, c + a, c);
  if (plus) {
    cairo_move_to(cr, c, c - a);
    cairo_line_to(cr, c, c + a);
  }
  NeonStroke(cr, kCyan, 0.11 * g, 0.09 * g);
}

void RoundIcon(Jobs& jobs, const char* field, std::size_t slot, Rgb accent,
               const std::function<void(cairo_t*, double c, double g)>& glyph) {
  // accent and glyph are copied into the job. glyph may refer to a temporary std::function made
  // from a lambda at the call, which is gone once this function returns.
  jobs.Add(field, slot, kIcon, kIcon, [accent, glyph](cairo_t* cr, double w, double) {
    RoundButton(cr, w, accent);
    // The glyph goes over the button, centred, with g equal to half the picture's side; callers
    // shrink it further by scaling g.
    glyph(cr, w / 2, 0.5 * w);
  });
}

void Dot(cairo_t* cr, double s, bool lit) {
  const double c = s / 2;
  // The lit dot is a slightly larger bright disc with a glow; the other is a faint disc with a
  // plain outline and no glow.
  if (lit) {
    Glow(cr, c, c, 0.48 * s, kCyan, 0.7);
    cairo_arc(cr, c, c, 0.2 * s, 0, 2 * kPi);
    Source(cr, Mix(kCyan, kWhite, 0.5));
    cairo_fill(cr);
  } else {
    cairo_arc(cr, c, c, 0.17 * s, 0, 2 * kPi);
    Source(cr, kViolet, 0.35);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 0.04 * s);
    Source(cr, kViolet, 0.8);
    cairo_stroke(cr);
  }
}

// ---- sub-screen icons, shared by the menu tiles and the headers ----

void IconLibrary(cairo_t* cr, double cx, double cy, double g, Rgb c) {
  // From the back card to the front one, each 0.12 g further left and down. The front card (i = 0)
  // comes last and has the strongest fill and outline, with outline strengths of 0.5, 0.75 and 1.
  for (int i = 2; i >= 0; --i) {
    const double o = (i - 1) * 0.12 * g;
    RoundedRect(cr, cx - 0.36 * g + o, cy - 0.3 * g - o, 0.62 * g, 0.58 * g, 0.08 * g);
    Source(cr, Mix(kPanel, c, 0.2 + 0.2 * (2 - i)), 0.95);
    cairo_fill_preserve(cr);
    NeonStroke(cr, c, 0.035 * g, 0.02 * g, 0.5 + 0.25 * (2 - i));
  }
  // 0.11 g is the middle of the front card, which spans -0.18 g to 0.40 g, so the wave lies on
  // that card.
  GlyphWave(cr, cx - 0.37 * g, cy + 0.11 * g, 0.5 * g, 0.1 * g, 1.5, Mix(c, kWhite, 0.3), 0.04 * g,
            0.03 * g);
}

void IconSequences(cairo_t* cr, double cx, double cy, double g, Rgb c) {
  cairo_new_path(cr);
  const double x0 = cx - 0.4 * g;
  for (int i = 0; i < 4; ++i) {
    // Heights of 0.22, 0.38, 0.54 and 0.70 g. Subtracting the height from the baseline makes the
    // bars grow upwards.
    const double h = (0.22 + 0.16 * i) * g;
    RoundedRect(cr, x0 + i * 0.21 * g, cy + 0.36 * g - h, 0.15 * g, h, 0.04 * g);
    // 3.0 and not 3: integer division would give 0 for the first three bars and lose the gradual
    // change of colour.
    Source(cr, Mix(c, kViolet, i / 3.0), 0.85);
    cairo_fill(cr);
  }
  // The line passes over the middle of each bar, 0.11 g above its top, and rises by the same 0.16
  // g per bar. A change to the bar heights needs the same change here.
  cairo_move_to(cr, x0 + 0.075 * g, cy + 0.03 * g);
  for (int i = 1; i < 4; ++i) {
    cairo_line_to(cr, x0 + i * 0.21 * g + 0.075 * g, cy + (0.03 - 0.16 * i) * g);
  }
  NeonStroke(cr, kText, 0.035 * g, 0.03 * g);
}

void IconGenerator(cairo_t* cr, double cx, double cy, double g, Rgb c) {
  // Only the upper wave takes c, so a lit tile brightens it and leaves the lower one violet.
  GlyphWave(cr, cx - 0.42 * g, cy - 0.08 * g, 0.84 * g, 0.2 * g, 1.5, c, 0.055 * g, 0.05 * g);
  GlyphWave(cr, cx - 0.42 * g, cy + 0.12 * g, 0.84 * g, 0.16 * g, 2.5, kViolet, 0.045 * g, 0.04 * g,
            1.2);
}

void IconEmitter(cairo_t* cr, double cx, double cy, double g, Rgb c) {
  cairo_arc(cr, cx, cy, 0.42 * g, 0, 2 * kPi);
  Source(cr, kPanel, 0.9);
  cairo_fill_preserve(cr);
  NeonStroke(cr, kViolet, 0.03 * g, 0.02 * g, 0.8);
  // A squash of 1 shows the coil from straight above, not tilted as in the emitter pictures.
  GlyphSpiral(cr, cx, cy, 0.34 * g, 3.2, 1, c, 0.04 * g, 0.03 * g);
}

void IconVideos(cairo_t* cr, double cx, double cy, double g, Rgb c) {
  RoundedRect(cr, cx - 0.44 * g, cy - 0.3 * g, 0.88 * g, 0.6 * g, 0.1 * g);
  Source(cr, kPanel, 0.9);
  cairo_fill_preserve(cr);
  NeonStroke(cr, c, 0.04 * g, 0.03 * g);
  GlyphPlay(cr, cx, cy, 0.32 * g, Mix(c, kWhite, 0.2));
}

void IconInfo(cairo_t* cr, double cx, double cy, double g, Rgb c) {
  // The ring follows c, while the dot and stem stay in the text colour and keep their contrast
  // when lit.
  cairo_arc(cr, cx, cy, 0.4 * g, 0, 2 * kPi);
  NeonStroke(cr, c, 0.05 * g, 0.04 * g);
  cairo_arc(cr, cx, cy - 0.2 * g, 0.055 * g, 0, 2 * kPi);
  Source(cr, kText);
  cairo_fill(cr);
  cairo_move_to(cr, cx, cy - 0.05 * g);
  cairo_line_to(cr, cx, cy + 0.24 * g);
  NeonStroke(cr, kText, 0.085 * g, 0.03 * g);
}

// ---- generator buttons ----

std::string StepLabel(double step) {
  char buf[32];
  // Whole steps are printed in full, so 1000000 doesn't become 1e+06 as %g would write it. The
  // tolerance also catches values such as 9.9999999, shown as 10. Others, such as 0.5, go through
  // %g, which drops trailing zeros.
  if (std::fabs(step - std::round(step)) < 1e-6) {
    std::snprintf(buf, sizeof buf, "%.0f", step);
  } else {
    std::snprintf(buf, sizeof buf, "%g", step);
  }
  return buf;
}

void StepTile(cairo_t* cr, double s, const std::string& value, bool chosen) {
  Tile(cr, s, s, chosen);
  // More than three characters get a smaller font: "100" is drawn at 0.32 s, "1000" at 0.25 s.
  const double size = value.size() > 3 ? 0.25 * s : 0.32 * s;
  Text(cr, value, s / 2, 0.43 * s, {size, true}, Align::kCenter, chosen ? kWhite : kText);
  Text(cr, "Hz", s / 2, 0.72 * s, {0.15 * s, false}, Align::kCenter, chosen ? kWhite : kCyan, 0.9);
}

void ResetTile(cairo_t* cr, double s) {
  Tile(cr, s, s, false);
  const double c = s / 2, r = 0.2 * s, cy = 0.4 * s;
  cairo_new_path(cr);
  // A sweep of 1.8 pi leaves a gap of 36 degrees at the top. Along the circle that is about 0.126
  // s, enough for the 0.1 s arrow head.
  cairo_arc(cr, c, cy, r, -0.35 * kPi, 1.45 * kPi);
  NeonStroke(cr, kCyan, 0.045 * s, 0.035 * s);
  // The head at the arc's end, pointing on round the circle.
  const double a = 1.45 * kPi, px = c + r * std::cos(a), py = cy + r * std::sin(a);
  // (tx, ty) is the direction of travel at the arc's end and (nx, ny) points outwards. The head's
  // tip lies along the first and its base spreads along the second, so the head follows if the end
  // angle is changed in both places.
  const double tx = -std::sin(a), ty = std::cos(a), nx = std::cos(a), ny = std::sin(a);
  const double len = 0.1 * s, half = 0.065 * s;
  cairo_move_to(cr, px + tx * len, py + ty * len);
  cairo_line_to(cr, px + nx * half, py + ny * half);
  cairo_line_to(cr, px - nx * half, py - ny * half);
  cairo_close_path(cr);
  Source(cr, kCyan, 1);
  cairo_fill(cr);
  Text(cr, "100 Hz", c, 0.78 * s, {0.14 * s, true}, Align::kCenter, kText);
}

void ChannelsTile(cairo_t* cr, double s, bool coupled) {
  Tile(cr, s, s, coupled);
  const double cy = 0.4 * s, r = 0.15 * s;
  // With r = 0.15 s the centres lie 0.2 s apart when coupled, so the rings overlap, and 0.4 s
  // apart otherwise, which leaves 0.1 s between them.
  const double gap = coupled ? 0.1 * s : 0.2 * s;
  cairo_new_path(cr);
  cairo_arc(cr, s / 2 - gap, cy, r, 0, 2 * kPi);
  NeonStroke(cr, kCyan, 0.045 * s, 0.035 * s);
  cairo_arc(cr, s / 2 + gap, cy, r, 0, 2 * kPi);
  NeonStroke(cr, kOrchid, 0.045 * s, 0.035 * s);
  if (coupled) {
    // Redraw the cyan ring's right half over the other one, so that they interlock.
    cairo_arc(cr, s / 2 - gap, cy, r, -0.25 * kPi, 0.1 * kPi);
    NeonStroke(cr, kCyan, 0.045 * s, 0);
  }
  Text(cr, coupled ? "A = B" : "A  |  B", s / 2, 0.78 * s, {0.14 * s, true}, Align::kCenter,
       coupled ? kWhite : kText);
}

// count and right give the four step buttons: one or two chevrons, to either side.
void ChevronTile(cairo_t* cr, double s, int count, bool right) {
  Tile(cr, s, s, false);
  GlyphChevrons(cr, s / 2, s / 2, 0.42 * s, count, right, kCyan);
}

}  // namespace

// Draws the icon for one sub-screen around (cx, cy); both the menu tiles and the headers use it.
// Any number outside 0 to 4 gives the information icon, so a seventh sub-screen would show that
// one until it gets its own case.
void DrawSubScreenIcon(cairo_t* cr, int sub_screen, double cx, double cy, double g, bool lit) {
  const Rgb c = lit ? Mix(kCyan, kWhite, 0.35) : kCyan;
  switch (sub_screen) {
    case 0:
      IconLibrary(cr, cx, cy, g, c);
      break;
    case 1:
      IconSequences(cr, cx, cy, g, c);
      break;
    case 2:
      IconGenerator(cr, cx, cy, g, c);
      break;
    case 3:
      IconEmitter(cr, cx, cy, g, c);
      break;
    case 4:
      IconVideos(cr, cx, cy, g, c);
      break;
    default:
      IconInfo(cr, cx, cy, g, c);
      break;
  }
}

// Registers each picture under a field and a slot within it. The slot ties a drawing to its
// control, so renumbering one moves the picture to another control. The drawing functions capture
// by value and keep no reference to this function's locals.
void AddInterfacePictures(Jobs& jobs) {
  // guilib: bars, frames and the emitter library's select controls.
  jobs.Add("guilib", 1, 256, 32, [](cairo_t* cr, double w, double h) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
    cairo_pattern_add_color_stop_rgb(p, 0, kTeal.r, kTeal.g, kTeal.b);
    cairo_pattern_add_color_stop_rgb(p, 0.5, kCyan.r, kCyan.g, kCyan.b);
    cairo_pattern_add_color_stop_rgb(p, 1, kViolet.r, kViolet.g, kViolet.b);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    // A lighter core line makes the bar read as lit.
    cairo_pattern_t* v = cairo_pattern_create_linear(0, 0, 0, h);
    // Dark, half-transparent edges around a faint white middle, laid over the finished colours so
    // that the same shading fits all of them.
    cairo_pattern_add_color_stop_rgba(v, 0, 0, 0, 0.1, 0.45);
    cairo_pattern_add_color_stop_rgba(v, 0.45, 1, 1, 1, 0.25);
    cairo_pattern_add_color_stop_rgba(v, 1, 0, 0, 0.1, 0.5);
    cairo_set_source(cr, v);
    cairo_paint(cr);
    cairo_pattern_destroy(v);
  });
  jobs.Add("guilib", 5, 64, 256, [](cairo_t* cr, double w, double h) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(p, 0, 0.16, 0.14, 0.34, 0.94);
    // The stop at 0.08 puts most of the lightness into the top edge; below it the colour changes
    // slowly.
    cairo_pattern_add_color_stop_rgba(p, 0.08, 0.13, 0.11, 0.29, 0.93);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.07, 0.06, 0.17, 0.96);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, 0, 0, w, 2);
    Source(cr, kViolet, 0.55);
    cairo_fill(cr);
  });
  // Makes the drawing function for both frames; header adds the title band. The inner lambda
  // copies the flag, which outlives the call to frame that way.
  auto frame = [](bool header) {
    return [header](cairo_t* cr, double w, double h) {
      // Plain pixels, not fractions, chosen for a 270 x 400 picture. The margin leaves room for
      // the outline's glow.
      const double m = 5, r = 26;
      cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
      cairo_pattern_add_color_stop_rgba(p, 0, 0.18, 0.16, 0.39, 0.62);
      cairo_pattern_add_color_stop_rgba(p, 1, 0.08, 0.07, 0.20, 0.78);
      RoundedRect(cr, m, m, w - 2 * m, h - 2 * m, r);
      cairo_set_source(cr, p);
      cairo_fill(cr);
      cairo_pattern_destroy(p);
      if (header) {
        cairo_save(cr);
        RoundedRect(cr, m, m, w - 2 * m, h - 2 * m, r);
        // The band is a plain rectangle; the clip gives it the frame's rounded corners. At h = 400
        // it reaches down to 30 px.
        cairo_clip(cr);
        cairo_rectangle(cr, 0, 0, w, 0.075 * h);
        Source(cr, kViolet, 0.22);
        cairo_fill(cr);
        cairo_restore(cr);
        cairo_move_to(cr, m + 12, 0.075 * h);
        cairo_line_to(cr, w - m - 12, 0.075 * h);
        NeonStrokeGradient(cr, kCyan, kViolet, 0, w, 1.5, 3, 0.7);
      }
      // The outline comes last, so the band doesn't tint its upper part.
      RoundedRect(cr, m, m, w - 2 * m, h - 2 * m, r);
      NeonStrokeGradient(cr, kCyan, kViolet, 0, w, 2.2, 3, 0.85);
    };
  };
  jobs.Add("guilib", 6, 270, 400, frame(false));
  jobs.Add("guilib", 25, 270, 400, frame(true));
  jobs.Add("guilib", 15, 256, 64, [](cairo_t* cr, double w, double h) {
    RoundedRect(cr, 4, 4, w - 8, h - 8, 12);
    // Almost transparent, so whatever the frame surrounds still shows through.
    Source(cr, kCyan, 0.08);
    cairo_fill(cr);
    RoundedRect(cr, 4, 4, w - 8, h - 8, 12);
    NeonStroke(cr, Mix(kCyan, kWhite, 0.25), 3.5, 3);
  });
  jobs.Add("guilib", 19, kIcon, kIcon, [](cairo_t* cr, double w, double) {
    RoundButton(cr, w, kTeal);
    cairo_arc(cr, w / 2, w / 2, 0.25 * w, 0, 2 * kPi);
    NeonStroke(cr, kText, 0.025 * w, 0.02 * w, 0.7);
    GlyphCheck(cr, w / 2, w / 2, 0.28 * w, kTeal, 0.045 * w);
  });
  jobs.Add("guilib", 20, kIcon, kIcon, [](cairo_t* cr, double w, double) {
    const double c = w / 2;
    Glow(cr, c, c, 0.5 * w, kTeal, 0.8);
    cairo_arc(cr, c, c, 0.36 * w, 0, 2 * kPi);
    // The gradient runs from 0.5 - 0.36 to 0.5 + 0.36 of the width, exactly the disc's top and
    // bottom.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0.14 * w, 0, 0.86 * w);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.45, 0.98, 0.86);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.10, 0.62, 0.62);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    // The fill used up the circle, so it is added again for the white rim.
    cairo_arc(cr, c, c, 0.36 * w, 0, 2 * kPi);
    cairo_set_line_width(cr, 0.025 * w);
    Source(cr, kWhite, 0.8);
    cairo_stroke(cr);
    GlyphCheck(cr, c, c + 0.01 * w, 0.36 * w, kWhite, 0.075 * w);
  });
  jobs.Add("guilib", 29, 512, 96, [](cairo_t* cr, double w, double h) {
    const double m = 10;
    // At 512 x 96 the pill spans 70 to 442 px and is 76 px high; a radius of half the height makes
    // its ends round.
    RoundedRect(cr, m + 60, m, w - 2 * m - 120, h - 2 * m, (h - 2 * m) / 2);
    cairo_pattern_t* p = cairo_pattern_create_linear(m, 0, w - m, 0);
    cairo_pattern_add_color_stop_rgba(p, 0, kTeal.r, kTeal.g, kTeal.b, 0.85);
    cairo_pattern_add_color_stop_rgba(p, 1, kViolet.r, kViolet.g, kViolet.b, 0.85);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    RoundedRect(cr, m + 60, m, w - 2 * m - 120, h - 2 * m, (h - 2 * m) / 2);
    NeonStroke(cr, kWhite, 2, 5, 0.6);
    // The text sits left of the centre to leave room for the chevron on its right.
    Text(cr, "Continue", w / 2 - 18, h / 2, {32, true}, Align::kCenter, kWhite);
    GlyphChevrons(cr, w / 2 + 100, h / 2, 30, 1, true, kWhite);
  });

  // menu_items: bar background, bottom-bar buttons, dots.
  jobs.Add("menu_items", 0, 32, 256, [](cairo_t* cr, double, double h) {
    // The shade changes only from top to bottom, so the picture can be stretched sideways without
    // showing it.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.125, 0.105, 0.28);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.085, 0.07, 0.20);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
  });
  RoundIcon(jobs, "menu_items", 2, kCyan, Globe);
  RoundIcon(jobs, "menu_items", 3, kTeal, [](cairo_t* cr, double c, double g) {
    // The triangle is moved a little to the right, since its weight lies on its left side.
    GlyphPlay(cr, c + 0.04 * g, c, 0.7 * g, kTeal);
  });
  RoundIcon(jobs, "menu_items", 5, kCoral, Power);
  RoundIcon(jobs, "menu_items", 6, kCoral,
            [](cairo_t* cr, double c, double g) { StopSquare(cr, c, g * 0.7, 1, kCoral); });
  RoundIcon(jobs, "menu_items", 9, kAmber, [](cairo_t* cr, double c, double g) {
    StopSquare(cr, c, g * 0.7, 0.45, Mix(kCoral, kViolet, 0.5));
    // At this scale the square reaches about 0.22 g from the centre, so the moon sits on its upper
    // right corner.
    Moon(cr, c + 0.2 * g, c - 0.2 * g, 0.13 * g);
  });
  jobs.Add("menu_items", 7, 64, 64, [](cairo_t* cr, double w, double) { Dot(cr, w, false); });
  jobs.Add("menu_items", 8, 64, 64, [](cairo_t* cr, double w, double) { Dot(cr, w, true); });
  // The previous entry lies to the right of the card strip, the next one to the left.
  RoundIcon(jobs, "menu_items", 10, kCyan,
            [](cairo_t* cr, double c, double g) { GlyphArrow(cr, c, c, 0.75 * g, true, kCyan); });
  RoundIcon(jobs, "menu_items", 11, kCyan,
            [](cairo_t* cr, double c, double g) { GlyphArrow(cr, c, c, 0.75 * g, false, kCyan); });
  for (int k = 0; k < 6; ++k) {
    for (int lit = 0; lit < 2; ++lit) {
      // Two slots per sub-screen, plain then lit: 12 and 13 for the first, 22 and 23 for the last.
      jobs.Add("menu_items", 12 + 2 * k + lit, kIcon, kIcon,
               [k, lit](cairo_t* cr, double w, double) {
                 Tile(cr, w, w, lit != 0);
                 DrawSubScreenIcon(cr, k, w / 2, 0.4 * w, 0.48 * w, lit != 0);
                 Text(cr, kSubScreenLabels[k], w / 2, 0.8 * w,
                      Fit(cr, kSubScreenLabels[k], {0.125 * w, true}, 0.78 * w), Align::kCenter,
                      lit ? kWhite : kText, lit ? 1 : 0.85);
               });
    }
  }
  for (int i = 0; i < 2; ++i) {
    for (int larger = 0; larger < 2; ++larger) {
      // Two identical pairs, with the larger-text button on the even slot: 24 and 26 show the
      // plus, 25 and 27 the minus.
      RoundIcon(jobs, "menu_items", 24 + 2 * i + (1 - larger), kViolet,
                [larger](cairo_t* cr, double c, double g) { TextSize(cr, c, g * 0.9, larger); });
    }
  }
  RoundIcon(jobs, "menu_items", 28, kTeal, PaperPlane);
  RoundIcon(jobs, "menu_items", 29, kViolet, Cross);
  // Drawn from (-20, -20): the button sits towards the lower right of its square.
  jobs.Add("menu_items", 30, kIcon, kIcon, [](cairo_t* cr, double w, double) {
    cairo_save(cr);
    // With the scale of 0.8 the button covers 0.12 to 0.92 of the square.
    cairo_translate(cr, 0.12 * w, 0.12 * w);
    cairo_scale(cr, 0.8, 0.8);
    RoundButton(cr, w, kCyan);
    Lines(cr, w / 2, w / 2, 0.45 * w);
    cairo_restore(cr);
  });
  jobs.Add("menu_items", 31, 256, 80, [](cairo_t* cr, double w, double h) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(p, 0, 0.06, 0.05, 0.15, 0.96);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.15, 0.13, 0.33, 0.94);
    // The last 3 px stay out of the fill; the glowing line runs along its lower edge and spreads
    // into them.
    cairo_rectangle(cr, 0, 0, w, h - 3);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_move_to(cr, 0, h - 3);
    cairo_line_to(cr, w, h - 3);
    NeonStrokeGradient(cr, kCyan, kViolet, 0, w, 1.5, 1.5);
  });
  // Headers: fitted into (W x H/2) and lifted behind the menu bar; the banner sits low
  // so that it shows just below the bar.
  for (int k = 0; k < 6; ++k) {
    jobs.Add("menu_items", 32 + k, 288, 256, [k](cairo_t* cr, double w, double h) {
      // For 288 x 256 the banner is about 248 px wide and runs from y = 177 to 212; everything
      // above it stays transparent.
      const double top = 0.69 * h, bh = 0.14 * h, bw = 0.86 * w, x = (w - bw) / 2;
      Glow(cr, w / 2, top + bh / 2, 0.5 * w, kViolet, 0.25);
      RoundedRect(cr, x, top, bw, bh, bh / 2);
      cairo_pattern_t* p = cairo_pattern_create_linear(x, 0, x + bw, 0);
      cairo_pattern_add_color_stop_rgba(p, 0, 0.12, 0.22, 0.42, 0.92);
      cairo_pattern_add_color_stop_rgba(p, 1, 0.22, 0.14, 0.44, 0.92);
      cairo_set_source(cr, p);
      cairo_fill(cr);
      cairo_pattern_destroy(p);
      RoundedRect(cr, x, top, bw, bh, bh / 2);
      NeonStrokeGradient(cr, kCyan, kViolet, x, x + bw, 1.6, 3);
      DrawSubScreenIcon(cr, k, x + 0.55 * bh, top + bh / 2, 0.72 * bh, false);
      // The icon takes the first 1.1 bh, and 0.5 bh stays free at the rounded right end. That
      // leaves about 190 px, in which the title is centred and which Fit gets as its limit.
      const double text_left = x + 1.1 * bh, text_width = bw - 1.1 * bh - 0.5 * bh;
      Text(cr, kSubScreenTitles[k], text_left + text_width / 2, top + bh / 2,
           Fit(cr, kSubScreenTitles[k], {0.42 * bh, true}, text_width), Align::kCenter, kText);
    });
  }

  // GUICFreqfrency: step sizes, reset, coupling, step buttons, interval buttons.
  std::vector<double> steps = {1, 10, 100, 1000};
  const auto it = jobs.Doc().find("FreqfrencyStepLib");
  if (it != jobs.Doc().end() && it->is_array()) {
    // Replaces the default steps one by one: [5, "x", 50] gives 5, 10, 50 and 1000. Entries after
    // the fourth are ignored, because there are only four pairs of buttons.
    for (std::size_t k = 0; k < it->size() && k < 4; ++k) {
      if ((*it)[k].is_number()) steps[k] = (*it)[k].get<double>();
    }
  }
  for (int k = 0; k < 4; ++k) {
    for (int chosen = 0; chosen < 2; ++chosen) {
      const std::string label = StepLabel(steps[k]);
      // Slots 0 to 7, each step's plain tile followed by its chosen one.
      jobs.Add("GUICFreqfrency", 2 * k + chosen, kIcon, kIcon,
               [label, chosen](cairo_t* cr, double w, double) { StepTile(cr, w, label, chosen); });
    }
  }
  // The caption "100 Hz" is fixed in ResetTile and doesn't follow the step sizes read above.
  jobs.Add("GUICFreqfrency", 8, kIcon, kIcon,
           [](cairo_t* cr, double w, double) { ResetTile(cr, w); });
  jobs.Add("GUICFreqfrency", 10, kIcon, kIcon,
           [](cairo_t* cr, double w, double) { ChannelsTile(cr, w, false); });
  jobs.Add("GUICFreqfrency", 11, kIcon, kIcon,
           [](cairo_t* cr, double w, double) { ChannelsTile(cr, w, true); });
  // Slots 12 to 15 go right then left, first with one chevron and then with two.
  jobs.Add("GUICFreqfrency", 12, kIcon, kIcon,
           [](cairo_t* cr, double w, double) { ChevronTile(cr, w, 1, true); });
  jobs.Add("GUICFreqfrency", 13, kIcon, kIcon,
           [](cairo_t* cr, double w, double) { ChevronTile(cr, w, 1, false); });
  jobs.Add("GUICFreqfrency", 14, kIcon, kIcon,
           [](cairo_t* cr, double w, double) { ChevronTile(cr, w, 2, true); });
  jobs.Add("GUICFreqfrency", 15, kIcon, kIcon,
           [](cairo_t* cr, double w, double) { ChevronTile(cr, w, 2, false); });
  // Scaling by 0.62 brings the outer end of the ticks to about 0.18 of the picture's width from
  // the centre, well within the button.
  RoundIcon(jobs, "GUICFreqfrency", 20, kCyan,
            [](cairo_t* cr, double c, double g) { PlusMinus(cr, c, g * 0.62, true); });
  RoundIcon(jobs, "GUICFreqfrency", 21, kCyan,
            [](cairo_t* cr, double c, double g) { PlusMinus(cr, c, g * 0.62, false); });
  RoundIcon(jobs, "GUICFreqfrency", 22, kAmber, Bookmark);
}

}  // namespace pictures
