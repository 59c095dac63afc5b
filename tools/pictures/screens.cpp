// Full-screen backgrounds, the first-run and information pictures, the suggestion strip,
// the experience-sharing illustrations and the video list's type icons.

#include <cairo.h>

#include <cmath>
#include <string>

#include "draw.h"
#include "pictures.h"

namespace pictures {
namespace {

using namespace colors;

// A flat spiral emitter seen at an angle: the product's simplest shape.
void EmitterDisc(cairo_t* cr, double cx, double cy, double r) {
  // The height of the ellipse as a share of its width; the spiral gets the same value so that it
  // lies in the plane of the disc.
  const double squash = 0.45;
  Glow(cr, cx, cy, 1.6 * r, kCyan, 0.35);
  cairo_save(cr);
  // A darker copy, 0.12 r lower, is painted first. The top face then covers all but its lower
  // edge, which reads as the thickness of the disc.
  cairo_translate(cr, cx, cy + 0.12 * r);
  cairo_scale(cr, 1, squash);
  cairo_arc(cr, 0, 0, r, 0, 2 * kPi);
  cairo_restore(cr);
  Source(cr, {0.07, 0.06, 0.17});
  cairo_fill(cr);
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, 1, squash);
  cairo_arc(cr, 0, 0, r, 0, 2 * kPi);
  // Cairo stores path points already transformed, so the ellipse survives the restore. Stroking
  // after it keeps the line equally wide all round; under the squash it would be thinner at top
  // and bottom.
  cairo_restore(cr);
  cairo_pattern_t* p = cairo_pattern_create_linear(cx - r, cy - r, cx + r, cy + r);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.24, 0.21, 0.48);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.10, 0.09, 0.24);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  NeonStroke(cr, kViolet, 0.02 * r, 0.04 * r, 0.8);
  GlyphSpiral(cr, cx, cy, 0.86 * r, 5, squash, kCyan, 0.025 * r, 0.05 * r);
}

void Rings(cairo_t* cr, double cx, double cy, double r0, double r1, int n, Rgb c) {
  for (int i = 0; i < n; ++i) {
    // t runs from 0 at the inner ring to 1 at the outer one and drives radius, colour and fading
    // together; a single ring would divide by zero, so it takes t = 0. Opacity falls from 0.7 to
    // 0.175.
    const double t = n > 1 ? static_cast<double>(i) / (n - 1) : 0;
    cairo_arc(cr, cx, cy, r0 + (r1 - r0) * t, 0, 2 * kPi);
    NeonStroke(cr, Mix(c, kViolet, t), 1.4, 4, 0.7 * (1 - 0.75 * t));
  }
}

void HomePanorama(cairo_t* cr, double w, double h) {
  Backdrop(cr, w, h, 0, 0, 0);
  cairo_surface_t* target = cairo_get_target(cr);
  // Positions, swings, wavelengths and line widths are shares of the picture height, so ribbons
  // keep their shape when the width changes. At 774 x 360 a wavelength of 0.9 is 324 pixels, about
  // 2.4 waves across.
  struct Ribbon {
    double y, amp, wavelength, phase, width;
    Rgb c;
    double alpha;
  };
  const Ribbon ribbons[] = {
      {0.30, 0.08, 0.9, 0.0, 0.10, kViolet, 0.22}, {0.42, 0.10, 1.3, 1.2, 0.08, kCyan, 0.16},
      {0.55, 0.07, 0.7, 2.1, 0.12, kTeal, 0.12},   {0.68, 0.09, 1.1, 0.6, 0.07, kOrchid, 0.14},
      {0.80, 0.05, 0.6, 2.9, 0.10, kViolet, 0.18},
  };
  for (const Ribbon& r : ribbons) {
    cairo_new_path(cr);
    for (int i = 0; i <= 200; ++i) {
      const double x = w * i / 200.0;
      const double y = h * (r.y + r.amp * std::sin(2 * kPi * x / (r.wavelength * h) + r.phase));
      if (i == 0) {
        cairo_move_to(cr, x, y);
      } else {
        cairo_line_to(cr, x, y);
      }
    }
    cairo_set_line_width(cr, r.width * h);
    Source(cr, r.c, r.alpha);
    cairo_stroke(cr);
  }
  for (int i = 0; i < 7; ++i) {
    // The remainder scatters the heights without a random source, so every run draws the same
    // picture: i = 0 to 6 gives 0, 7, 4, 1, 8, 5, 2, hence heights from 0.25 h to 0.65 h.
    Glow(cr, w * (0.08 + 0.14 * i), h * (0.25 + 0.5 * ((i * 37) % 10) / 10.0), 0.25 * h,
         i % 2 ? kViolet : kCyan, 0.2);
  }
  // The blur works on the pixels already in the surface, so ribbons and glows turn soft while the
  // waves drawn after it stay sharp.
  Blur(target, 9);
  for (int i = 0; i < 3; ++i) {
    GlyphWave(cr, 0, h * (0.72 + 0.05 * i), w, 0.03 * h, w / (0.5 * h) + i, kCyan, 0.8, 2, i * 1.3);
  }
}

void EmissionBackground(cairo_t* cr, double w, double h) {
  Backdrop(cr, w, h, 0.5 * w, 0.28 * h, 0.75 * w);
  Glow(cr, 0.5 * w, 1.02 * h, 0.9 * w, kViolet, 0.25);
  Glow(cr, 0.5 * w, 0.28 * h, 0.35 * w, kCyan, 0.12);
}

void FirstTimeInitialisation(cairo_t* cr, double w, double h) {
  Backdrop(cr, w, h, 0.5 * w, 0.42 * h, 0.7 * w);
  const double cx = 0.5 * w, cy = 0.42 * h;
  Rings(cr, cx, cy, 0.2 * w, 0.62 * w, 6, kCyan);
  // A dotted progress circle, two thirds lit: the device is being prepared.
  for (int i = 0; i < 48; ++i) {
    // Starts at twelve o'clock and runs clockwise, because y grows downwards in Cairo. Each dot is
    // 7.5 degrees on, so the 32 lit ones end at about eight o'clock.
    const double a = -kPi / 2 + 2 * kPi * i / 48;
    const bool lit = i < 32;
    const double x = cx + 0.34 * w * std::cos(a), y = cy + 0.34 * w * std::sin(a);
    if (lit) Glow(cr, x, y, 0.03 * w, kCyan, 0.8);
    cairo_arc(cr, x, y, (lit ? 0.009 : 0.006) * w, 0, 2 * kPi);
    Source(cr, lit ? Mix(kCyan, kWhite, 0.4) : kRim, lit ? 1 : 0.8);
    cairo_fill(cr);
  }
  // Drawn after the rings and the dots so that the emitter sits on top of them.
  EmitterDisc(cr, cx, cy, 0.2 * w);
  GlyphWave(cr, 0.1 * w, 0.68 * h, 0.8 * w, 0.02 * h, 5, kTeal, 1.6, 4);
}

void Promotion(cairo_t* cr, double w, double h) {
  Backdrop(cr, w, h, 0.5 * w, 0.38 * h, 0.9 * w);
  const double cx = 0.5 * w, cy = 0.38 * h;
  Rings(cr, cx, cy, 0.26 * w, 0.75 * w, 7, kViolet);
  for (int i = 0; i < 3; ++i) {
    // Three groups stand 120 degrees apart. Each inner arc spans 1.3 radians of the 2.09
    // available, and its outer arc starts 0.3 before the inner one ends and runs 0.3 past it, so
    // the pair looks staggered.
    const double a0 = i * 2 * kPi / 3 + 0.3;
    cairo_arc(cr, cx, cy, 0.36 * w, a0, a0 + 1.3);
    NeonStroke(cr, kCyan, 2.5, 8);
    cairo_arc(cr, cx, cy, 0.42 * w, a0 + 1.0, a0 + 1.6);
    NeonStroke(cr, kOrchid, 1.8, 6, 0.8);
  }
  EmitterDisc(cr, cx, cy, 0.24 * w);
  for (int i = 0; i < 4; ++i) {
    GlyphWave(cr, 0, 0.6 * h + i * 0.012 * h, w, 0.025 * h, 3 + i * 0.5,
              Mix(kCyan, kViolet, i / 3.0), 1.2, 3, i * 0.8);
  }
  Text(cr, "V E L T R A N O", cx, 0.7 * h, {0.085 * w, true}, Align::kCenter, kWhite);
  Text(cr, "precise sine tones for your emitter", cx, 0.745 * h, {0.038 * w, false}, Align::kCenter,
       kCyan, 0.9);
}

// y is a running cursor down the page. Paragraph returns where the next block may start, so a text
// that wraps onto more lines pushes down everything after it. Sizes of type come from the width,
// gaps between blocks mostly from the height.
void Information(cairo_t* cr, double w, double h) {
  Backdrop(cr, w, h, 0.5 * w, 0.15 * h, 0.8 * w);
  const double x = 0.09 * w, width = 0.82 * w;
  double y = 0.19 * h;
  Text(cr, "About Veltrano", x, y, {0.062 * w, true}, Align::kLeft, kWhite);
  y += 0.025 * h;
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x + width, y);
  NeonStrokeGradient(cr, kCyan, kViolet, x, x + width, 1.5, 3);
  y += 0.025 * h;
  const Font body{0.034 * w, false};
  const double line = 0.05 * w;
  y = Paragraph(cr,
                "Veltrano plays precise sine tones through the audio output of your phone. "
                "Connect your emitter to the headphone socket before you start.",
                x, y, width, body, line, kText);
  y += 0.02 * h;
  const char* const items[][2] = {
      {"Library", "single tones, one card for each frequency."},
      {"Sequences", "programmes that step from tone to tone at a set interval."},
      {"Generator", "two channels, each from 3 Hz to 23000\u00a0Hz."},
      {"Emitters", "choose the device that is connected."},
      {"Videos", "links and videos from the maker."},
  };
  for (int i = 0; i < 5; ++i) {
    const double top = y;
    // The position in the list picks the icon, so moving an entry also changes the icon it gets.
    DrawSubScreenIcon(cr, i == 4 ? 4 : i, x + 0.04 * w, top + 0.035 * w, 0.07 * w, false);
    Text(cr, items[i][0], x + 0.1 * w, top + line / 2, {0.036 * w, true}, Align::kLeft, kCyan);
    y = Paragraph(cr, items[i][1], x + 0.1 * w, top + line, width - 0.1 * w, body, line, kText,
                  0.9);
    y += 0.012 * h;
  }
  y += 0.01 * h;
  // The panel has a fixed height and does not follow its text. At 540 x 960 it is about 125 pixels
  // high with 17 above the first line, which leaves room for three lines of 27; a longer warning
  // would run out of the frame.
  RoundedRect(cr, x - 0.02 * w, y, width + 0.04 * w, 0.13 * h, 18);
  Source(cr, kPanel, 0.7);
  cairo_fill(cr);
  // cairo_fill used up the path, so the outline needs the rectangle again.
  RoundedRect(cr, x - 0.02 * w, y, width + 0.04 * w, 0.13 * h, 18);
  cairo_set_line_width(cr, 1.5);
  Source(cr, kAmber, 0.6);
  cairo_stroke(cr);
  Paragraph(cr,
            "Start with the volume low and raise it slowly. Stop a session whenever it "
            "feels unpleasant, and rest between sessions.",
            x + 0.02 * w, y + 0.018 * h, width - 0.04 * w, body, line, kText);
}

// ---- suggestion strip ----

void SuggestBreathe(cairo_t* cr, double cx, double cy, double g) {
  // Four rings grow from 0.14 g to 0.47 g while their opacity falls from 0.9 to 0.36, like a
  // breath spreading outwards.
  for (int i = 0; i < 4; ++i) {
    cairo_arc(cr, cx, cy, g * (0.14 + 0.11 * i), 0, 2 * kPi);
    NeonStroke(cr, Mix(kCyan, kViolet, i / 3.0), 2, 4, 0.9 - 0.18 * i);
  }
  Glow(cr, cx, cy, 0.2 * g, kCyan, 0.8);
}

void SuggestPlacement(cairo_t* cr, double cx, double cy, double g) {
  EmitterDisc(cr, cx, cy + 0.12 * g, 0.36 * g);
  cairo_move_to(cr, cx, cy - 0.45 * g);
  // The tip stops at 0.12 g above the centre. The disc, lowered by 0.12 g and squashed, has its
  // upper edge at about 0.04 g above it, so the arrow points at the disc without touching it.
  cairo_line_to(cr, cx, cy - 0.12 * g);
  cairo_move_to(cr, cx - 0.1 * g, cy - 0.22 * g);
  cairo_line_to(cr, cx, cy - 0.12 * g);
  cairo_line_to(cr, cx + 0.1 * g, cy - 0.22 * g);
  NeonStroke(cr, kTeal, 3, 4);
}

void SuggestVolume(cairo_t* cr, double cx, double cy, double g) {
  const double x = cx - 0.3 * g;
  cairo_move_to(cr, x - 0.12 * g, cy - 0.1 * g);
  cairo_line_to(cr, x, cy - 0.1 * g);
  cairo_line_to(cr, x + 0.16 * g, cy - 0.24 * g);
  cairo_line_to(cr, x + 0.16 * g, cy + 0.24 * g);
  cairo_line_to(cr, x, cy + 0.1 * g);
  cairo_line_to(cr, x - 0.12 * g, cy + 0.1 * g);
  cairo_close_path(cr);
  Source(cr, kPanel, 1);
  cairo_fill_preserve(cr);
  NeonStroke(cr, kCyan, 2.5, 4);
  for (int i = 0; i < 3; ++i) {
    cairo_arc(cr, x + 0.18 * g, cy, g * (0.14 + 0.1 * i), -0.8, 0.8);
    // Only the innermost sound wave is bright; the dim ones stand for the levels left unused.
    NeonStroke(cr, kCyan, 2.5, 4, i == 0 ? 1 : 0.35);
  }
}

void SuggestWater(cairo_t* cr, double cx, double cy, double g) {
  const double top = cy - 0.36 * g, bottom = cy + 0.36 * g;
  cairo_move_to(cr, cx - 0.24 * g, top);
  cairo_line_to(cr, cx - 0.18 * g, bottom);
  cairo_line_to(cr, cx + 0.18 * g, bottom);
  cairo_line_to(cr, cx + 0.24 * g, top);
  // The outline is kept because it serves twice: closed, as the clip for the water, and open at
  // the top, as the visible glass. The copy belongs to this function and is freed at the end.
  cairo_path_t* glass = cairo_copy_path(cr);
  cairo_save(cr);
  cairo_append_path(cr, glass);
  cairo_close_path(cr);
  cairo_clip(cr);
  // The rectangle is far wider and deeper than the glass; the clip trims it to the sloping sides.
  cairo_rectangle(cr, cx - g, cy - 0.05 * g, 2 * g, g);
  Source(cr, kCyan, 0.45);
  cairo_fill(cr);
  GlyphWave(cr, cx - 0.3 * g, cy - 0.05 * g, 0.6 * g, 0.025 * g, 2, kCyan, 2, 2);
  // The clip has to go before the glass is stroked, or it would cut away the outer half of the
  // line.
  cairo_restore(cr);
  cairo_append_path(cr, glass);
  NeonStroke(cr, kText, 2.5, 3);
  cairo_path_destroy(glass);
}

void Suggestions(cairo_t* cr, double w, double h) {
  struct Page {
    void (*icon)(cairo_t*, double, double, double);
    const char* text;
    Rgb accent;
  };
  const Page pages[4] = {
      {SuggestBreathe, "Sit comfortably and breathe slowly.", kCyan},
      {SuggestPlacement, "Place the emitter where it feels right.", kTeal},
      {SuggestVolume, "Keep the volume at a gentle level.", kViolet},
      {SuggestWater, "Drink some water after the session.", kCyan},
  };
  // All four tips share one wide picture in equal pages. At 1600 x 200 a page is 400 pixels and
  // the margin 14, so the second card spans 414 to 786.
  const double pw = w / 4;
  for (int i = 0; i < 4; ++i) {
    const double x = i * pw, m = 0.07 * h;
    RoundedRect(cr, x + m, m, pw - 2 * m, h - 2 * m, 0.14 * h);
    // The gradient is placed at this page's own x, so each card shows the full range instead of a
    // quarter of one long gradient.
    cairo_pattern_t* bg = cairo_pattern_create_linear(x, 0, x + pw, h);
    const Rgb a = Mix(kPanel, pages[i].accent, 0.18);
    cairo_pattern_add_color_stop_rgba(bg, 0, a.r, a.g, a.b, 0.88);
    cairo_pattern_add_color_stop_rgba(bg, 1, 0.08, 0.07, 0.2, 0.88);
    cairo_set_source(cr, bg);
    cairo_fill(cr);
    cairo_pattern_destroy(bg);
    RoundedRect(cr, x + m, m, pw - 2 * m, h - 2 * m, 0.14 * h);
    NeonStrokeGradient(cr, pages[i].accent, kViolet, x, x + pw, 1.5, 2.5, 0.8);
    pages[i].icon(cr, x + 0.24 * pw, h / 2, 0.5 * h);
    Text(cr, "Tip " + std::to_string(i + 1) + " of 4", x + 0.46 * pw, 0.27 * h, {0.085 * h, true},
         Align::kLeft, pages[i].accent);
    // Text starts at 0.46 of the page and is 0.46 wide, so it ends at 368 of 400 pixels, inside
    // the card's edge at 386.
    Paragraph(cr, pages[i].text, x + 0.46 * pw, 0.36 * h, 0.46 * pw, {0.105 * h, true}, 0.14 * h,
              kText);
  }
}

// ---- experience sharing ----

void Bubble(cairo_t* cr, double x, double y, double w, double h, bool tail_left) {
  // Bubble only builds the path; the caller fills and strokes it.
  RoundedRect(cr, x, y, w, h, 0.3 * h);
  const double tx = tail_left ? x + 0.22 * w : x + 0.78 * w;
  // The tail begins one pixel inside the body so that no gap shows between them. It is left open:
  // a fill closes it by itself, and a stroke draws no extra line across its base.
  cairo_move_to(cr, tx - 0.06 * w, y + h - 1);
  cairo_line_to(cr, tx + (tail_left ? -0.1 : 0.1) * w, y + 1.3 * h);
  cairo_line_to(cr, tx + 0.06 * w, y + h - 1);
}

void SharingDecoration(cairo_t* cr, double w, double h) {
  Bubble(cr, 0.14 * w, 0.12 * h, 0.48 * w, 0.5 * h, true);
  Source(cr, kPanel, 0.9);
  cairo_fill_preserve(cr);
  NeonStroke(cr, kCyan, 2, 5);
  GlyphWave(cr, 0.19 * w, 0.37 * h, 0.38 * w, 0.09 * h, 2, kCyan, 2.5, 4);
  // Drawn second, so the reply covers the corner of the first bubble where the two overlap.
  Bubble(cr, 0.46 * w, 0.36 * h, 0.4 * w, 0.42 * h, false);
  Source(cr, Mix(kPanel, kViolet, 0.2), 0.95);
  cairo_fill_preserve(cr);
  NeonStroke(cr, kViolet, 2, 5);
  for (int i = 0; i < 3; ++i) {
    cairo_arc(cr, 0.58 * w + i * 0.08 * w, 0.57 * h, 0.022 * w, 0, 2 * kPi);
    Source(cr, kText, 0.9);
    cairo_fill(cr);
  }
}

void SentConfirmation(cairo_t* cr, double w, double h) {
  const double ew = 0.36 * w, eh = 0.42 * h, ex = 0.5 * w - ew / 2, ey = 0.12 * h;
  Glow(cr, 0.5 * w, ey + eh / 2, 0.45 * w, kTeal, 0.3);
  for (int i = 0; i < 3; ++i) {
    // Each line starts and ends 0.04 w further left than the one above, which makes the envelope
    // seem to fly to the right.
    cairo_move_to(cr, ex - 0.05 * w - i * 0.04 * w, ey + eh * (0.3 + 0.2 * i));
    cairo_line_to(cr, ex - 0.15 * w - i * 0.04 * w, ey + eh * (0.3 + 0.2 * i));
    NeonStroke(cr, kCyan, 2, 3, 0.7);
  }
  RoundedRect(cr, ex, ey, ew, eh, 10);
  Source(cr, kPanel, 1);
  cairo_fill_preserve(cr);
  NeonStroke(cr, kText, 2.5, 4);
  cairo_move_to(cr, ex + 6, ey + 8);
  cairo_line_to(cr, ex + ew / 2, ey + 0.6 * eh);
  cairo_line_to(cr, ex + ew - 6, ey + 8);
  NeonStroke(cr, kText, 2.5, 3);
  // The badge is centred on the lower right corner and painted after the envelope, so it hides
  // that corner.
  const double bx = ex + ew, by = ey + eh;
  Glow(cr, bx, by, 0.12 * w, kTeal, 0.8);
  cairo_arc(cr, bx, by, 0.065 * w, 0, 2 * kPi);
  Source(cr, {0.16, 0.72, 0.66});
  cairo_fill(cr);
  GlyphCheck(cr, bx, by, 0.07 * w, kWhite, 4);
  Text(cr, "Experience sent", 0.5 * w, 0.8 * h, {0.075 * h + 6, true}, Align::kCenter, kWhite);
  Text(cr, "Thank you for sharing", 0.5 * w, 0.92 * h, {0.06 * h, false}, Align::kCenter, kCyan);
}

void SetupPicture(cairo_t* cr, double w, double h) {
  // The background is a rounded card, so the four corners of the picture stay transparent.
  RoundedRect(cr, 0, 0, w, h, 18);
  cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, w, h);
  cairo_pattern_add_color_stop_rgb(bg, 0, 0.15, 0.13, 0.34);
  cairo_pattern_add_color_stop_rgb(bg, 1, 0.06, 0.05, 0.15);
  cairo_set_source(cr, bg);
  cairo_fill(cr);
  cairo_pattern_destroy(bg);
  // The phone on the left, a cable, the emitter on the right.
  const double px = 0.1 * w, py = 0.16 * h, pw = 0.17 * w, ph = 0.68 * h;
  RoundedRect(cr, px, py, pw, ph, 12);
  Source(cr, {0.07, 0.06, 0.16});
  cairo_fill_preserve(cr);
  NeonStroke(cr, kText, 2, 3, 0.9);
  RoundedRect(cr, px + 6, py + 14, pw - 12, ph - 30, 6);
  Source(cr, kPanel, 1);
  cairo_fill(cr);
  GlyphWave(cr, px + 10, py + ph * 0.45, pw - 20, 0.05 * h, 2, kCyan, 2, 3);
  cairo_move_to(cr, px + pw / 2, py + ph);
  // The second control point lies below the picture, but the curve only bends towards it: halfway
  // along it is at about 0.945 h, still inside. The end lies just under the emitter's rim, and the
  // disc drawn next hides it.
  cairo_curve_to(cr, px + pw / 2, h * 1.02, 0.55 * w, h * 0.98, 0.66 * w, 0.72 * h);
  NeonStroke(cr, kViolet, 3, 4);
  EmitterDisc(cr, 0.72 * w, 0.58 * h, 0.15 * w);
  for (int i = 0; i < 3; ++i) {
    // The angles run from -2.4 to -0.7 radians, almost evenly around straight up, so the waves
    // rise above the emitter.
    cairo_arc(cr, 0.72 * w, 0.58 * h, 0.17 * w + i * 0.035 * w, -2.4, -0.7);
    NeonStroke(cr, kCyan, 1.8, 3, 0.8 - 0.2 * i);
  }
}

// ---- video list type icons: a badge at the right end of the row ----

void TypeBadge(cairo_t* cr, double w, double h, int type) {
  // Everything but the badge stays transparent. At 480 x 160 its centre is at 413, 90 and its
  // radius is 35 pixels.
  const double cx = 0.86 * w, cy = 0.56 * h, r = 0.22 * h;
  Glow(cr, cx, cy, 1.7 * r, kCyan, 0.35);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  Source(cr, kDeep, 0.78);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  NeonStroke(cr, kCyan, 2, 3);
  const double g = 1.1 * r;
  if (type == 0) {
    // A triangle carries its weight on the left, so it is moved slightly right to look centred.
    GlyphPlay(cr, cx + 0.05 * g, cy, 0.55 * g, Mix(kCyan, kWhite, 0.3));
  } else if (type == 1) {
    // Two chain links.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, -kPi / 4);
    // The two links overlap by 0.16 g, from -0.08 g to 0.08 g, which makes them look joined. Both
    // go into one path and are stroked together after the rotation is undone.
    RoundedRect(cr, -0.52 * g, -0.17 * g, 0.6 * g, 0.34 * g, 0.17 * g);
    RoundedRect(cr, -0.08 * g, -0.17 * g, 0.6 * g, 0.34 * g, 0.17 * g);
    cairo_restore(cr);
    NeonStroke(cr, Mix(kCyan, kWhite, 0.3), 0.09 * g, 0.06 * g);
  } else {
    RoundedRect(cr, cx - 0.45 * g, cy - 0.33 * g, 0.9 * g, 0.66 * g, 0.08 * g);
    NeonStroke(cr, kText, 0.07 * g, 0.04 * g);
    cairo_move_to(cr, cx - 0.38 * g, cy + 0.27 * g);
    cairo_line_to(cr, cx - 0.1 * g, cy - 0.08 * g);
    cairo_line_to(cr, cx + 0.08 * g, cy + 0.12 * g);
    cairo_line_to(cr, cx + 0.2 * g, cy + 0.0 * g);
    cairo_line_to(cr, cx + 0.4 * g, cy + 0.27 * g);
    cairo_close_path(cr);
    Source(cr, kTeal, 0.9);
    cairo_fill(cr);
    cairo_arc(cr, cx + 0.22 * g, cy - 0.15 * g, 0.08 * g, 0, 2 * kPi);
    Source(cr, kAmber, 1);
    cairo_fill(cr);
  }
}

void RowFrame(cairo_t* cr, double w, double h) {
  const double m = 4, r = 0.14 * h;
  // The corners outside the frame take the list's background, so thumbnails look rounded.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  // Under the even-odd rule the area inside both shapes counts as outside, so only the border
  // between rectangle and frame is painted and the middle stays clear.
  cairo_rectangle(cr, 0, 0, w, h);
  RoundedRect(cr, m, m, w - 2 * m, h - 2 * m, r);
  Source(cr, {0.105, 0.088, 0.24}, 1);
  cairo_fill(cr);
  // The fill rule stays set in the context, so it is put back before later fills.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgba(shade, 0, 0, 0, 0, 0);
  // The shade stays fully clear down to 60 percent of the height, 96 of 160 pixels, and then
  // darkens to 0.55 at the bottom.
  cairo_pattern_add_color_stop_rgba(shade, 0.6, 0, 0, 0, 0);
  cairo_pattern_add_color_stop_rgba(shade, 1, kDeep.r, kDeep.g, kDeep.b, 0.55);
  RoundedRect(cr, m, m, w - 2 * m, h - 2 * m, r);
  cairo_set_source(cr, shade);
  cairo_fill(cr);
  cairo_pattern_destroy(shade);
  RoundedRect(cr, m, m, w - 2 * m, h - 2 * m, r);
  NeonStrokeGradient(cr, kCyan, kViolet, 0, w, 2.2, 3);
}

}  // namespace

// The numbers are positions in the configuration's lists and the sizes are pixels of the finished
// file. Nothing is drawn here: Add only stores the function, which a worker thread calls later
// with that width and height.
void AddScreenPictures(Jobs& jobs) {
  jobs.Add("guilib", 0, 774, 360, HomePanorama);
  jobs.Add("guilib", 4, 1600, 200, Suggestions);
  jobs.Add("guilib", 7, 270, 480, EmissionBackground);
  jobs.Add("guilib", 9, 360, 640, FirstTimeInitialisation);
  jobs.Add("guilib", 22, 512, 256, SharingDecoration);
  jobs.Add("guilib", 23, 512, 256, SentConfirmation);
  jobs.Add("guilib", 24, 480, 262, SetupPicture);
  jobs.Add("guilib", 26, 540, 960, Information);
  jobs.Add("guilib", 28, 360, 640, Promotion);
  for (int type = 0; type < 3; ++type) {
    // type is captured by value because the job runs long after this loop has ended.
    jobs.Add("TypeIcon", type, 480, 160,
             [type](cairo_t* cr, double w, double h) { TypeBadge(cr, w, h, type); });
  }
  jobs.Add("TypeIcon", 3, 480, 160, RowFrame);
}

}  // namespace pictures
