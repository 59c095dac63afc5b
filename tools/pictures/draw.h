// Drawing helpers shared by every picture family: the palette, soft glows, neon strokes,
// text and the round button every bottom-bar icon sits on.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

namespace pictures {

struct Rgb {
  double r = 0, g = 0, b = 0;
};

Rgb Mix(Rgb a, Rgb b, double t);
// A colour along a list of stops, t from 0 to 1.
Rgb Ramp(const std::vector<Rgb>& stops, double t);

namespace colors {
inline constexpr Rgb kSkin{0.11, 0.09, 0.24};  // the skin's screen colour
inline constexpr Rgb kDeep{0.05, 0.04, 0.13};
inline constexpr Rgb kPanel{0.17, 0.15, 0.37};
inline constexpr Rgb kRim{0.30, 0.27, 0.55};
inline constexpr Rgb kCyan{0.36, 0.90, 1.00};
inline constexpr Rgb kTeal{0.22, 0.86, 0.74};
inline constexpr Rgb kViolet{0.64, 0.47, 1.00};
inline constexpr Rgb kOrchid{0.86, 0.52, 0.98};
inline constexpr Rgb kText{0.94, 0.93, 1.00};
inline constexpr Rgb kAmber{1.00, 0.74, 0.36};
inline constexpr Rgb kCoral{1.00, 0.43, 0.47};
inline constexpr Rgb kWhite{1, 1, 1};
}  // namespace colors

constexpr double kPi = 3.14159265358979323846;

void Source(cairo_t* cr, Rgb c, double alpha = 1);
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
// A soft spot: alpha at the centre fading to nothing at radius r.
void Glow(cairo_t* cr, double cx, double cy, double r, Rgb c, double alpha);
// Strokes the current path with a halo of the given width around it, then clears the path.
void NeonStroke(cairo_t* cr, Rgb c, double width, double halo, double alpha = 1);
// The same with a left-to-right colour gradient across [x0, x1].
void NeonStrokeGradient(cairo_t* cr, Rgb a, Rgb b, double x0, double x1, double width, double halo,
                        double alpha = 1);
// Opaque background in the skin's colours, lighter towards (glow_x, glow_y).
void Backdrop(cairo_t* cr, double w, double h, double glow_x, double glow_y, double glow_r);

enum class Align { kLeft, kCenter, kRight };
struct Font {
  double size = 16;
  bool bold = false;
};
// Draws a line of text whose capital letters are centred on y.
void Text(cairo_t* cr, const std::string& s, double x, double y, Font f, Align align, Rgb c,
          double alpha = 1);
double TextWidth(cairo_t* cr, const std::string& s, Font f);
// The font made just small enough for the text to fit in max_width.
Font Fit(cairo_t* cr, const std::string& s, Font f, double max_width);
// Word-wrapped text from the top-left (x, y); returns the y below the last line.
double Paragraph(cairo_t* cr, const std::string& s, double x, double y, double width, Font f,
                 double line_height, Rgb c, double alpha = 1);

// The disc of the round icon buttons, centred in an s x s square.
void RoundButton(cairo_t* cr, double s, Rgb accent);
// The rounded tile of the menu and generator buttons; a chosen tile is lit.
void Tile(cairo_t* cr, double w, double h, bool chosen);

// Blurs an ARGB32 surface in place (three box passes, close to a gaussian).
void Blur(cairo_surface_t* surface, int radius);

// Small glyphs, drawn centred on (cx, cy) within a box of side g.
void GlyphPlay(cairo_t* cr, double cx, double cy, double g, Rgb c);
void GlyphArrow(cairo_t* cr, double cx, double cy, double g, bool right, Rgb c);
void GlyphChevrons(cairo_t* cr, double cx, double cy, double g, int count, bool right, Rgb c);
void GlyphCheck(cairo_t* cr, double cx, double cy, double g, Rgb c, double width);
void GlyphWave(cairo_t* cr, double x, double cy, double w, double amp, double cycles, Rgb c,
               double width, double halo, double phase = 0);
void GlyphSpiral(cairo_t* cr, double cx, double cy, double r, double turns, double squash, Rgb c,
                 double width, double halo);

}  // namespace pictures
