/*
 * Draws the shared shapes, text and effects of the pictures on a cairo context. Shape code builds
 * a path, and the neon strokes copy it, paint it in layers and leave the context's path empty.
 * Measuring and drawing text go through one font selector so that both agree, and the button, tile
 * and glyph routines are put together from these pieces. The current path and source belong to the
 * context and carry over between calls, so a path has to be built directly before the call that
 * uses it. Blur stands apart and works on the pixels of an image surface.
 */
#include "draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>

namespace pictures {

// t is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate.
Rgb Mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Needs at least one stop. A single stop returns early because the code below reads a pair.
Rgb Ramp(const std::vector<Rgb>& stops, double t) {
  if (stops.size() == 1) return stops[0];
  t = std::clamp(t, 0.0, 1.0) * static_cast<double>(stops.size() - 1);
  // With four stops, t = 0.5 scales to 1.5: i is 1 and the result lies halfway between stops 1 and
  // 2. At t = 1 the cap holds i at 2 with a fraction of 1, which is the last stop, without reading
  // past the end.
  const std::size_t i = std::min(static_cast<std::size_t>(t), stops.size() - 2);
  return Mix(stops[i], stops[i + 1], t - static_cast<double>(i));
}

void Source(cairo_t* cr, Rgb c, double alpha) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// Only adds to the path; the caller fills or strokes it. Cairo joins consecutive arcs with
// straight lines, so the four corners, clockwise from the top right, are enough.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // A 100 x 20 box asked for a radius of 30 gets 10, which rounds its short ends fully.
  r = std::min({r, w / 2, h / 2});
  // Without a new sub-path, cairo would draw a line from the current point to the first arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// Replaces the context's current path and source.
void Glow(cairo_t* cr, double cx, double cy, double r, Rgb c, double alpha) {
  if (r <= 0) return;
  cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
  // Several stops give a gaussian-like fall-off rather than a cone.
  for (int i = 0; i <= 6; ++i) {
    const double t = i / 6.0;
    // The factor (1 - t) takes the last stop to exactly zero; the exponential alone would still
    // leave about 1% there and show an edge. Halfway out the strength is about 0.16 of alpha.
    cairo_pattern_add_color_stop_rgba(p, t, c.r, c.g, c.b,
                                      alpha * std::exp(-4.5 * t * t) * (1 - t));
  }
  cairo_set_source(cr, p);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

namespace {

// Paints from the widest, faintest layer inwards, then the core at full alpha. With width 2 and
// halo 10, the outermost layer is 22 wide at 0.032 of alpha and the innermost is 6 wide at about
// 0.134. The callback sets the source for a given alpha, so plain and gradient strokes share this
// code.
void StrokeLayers(cairo_t* cr, cairo_path_t* path, double width, double halo, double alpha,
                  const std::function<void(double)>& set_source) {
  // Restores the line style and source for the caller, but cairo does not save the path with them.
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  constexpr int kLayers = 5;
  if (halo > 0) {
    for (int i = kLayers; i >= 1; --i) {
      const double t = static_cast<double>(i) / kLayers;
      cairo_new_path(cr);
      // cairo_stroke consumes the path, so each layer needs it appended again.
      cairo_append_path(cr, path);
      cairo_set_line_width(cr, width + 2 * halo * t);
      set_source(alpha * 0.16 * (1 - t * 0.8));
      cairo_stroke(cr);
    }
  }
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  cairo_set_line_width(cr, width);
  set_source(alpha);
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace

void NeonStroke(cairo_t* cr, Rgb c, double width, double halo, double alpha) {
  cairo_path_t* path = cairo_copy_path(cr);
  StrokeLayers(cr, path, width, halo, alpha, [&](double a) { Source(cr, c, a); });
  cairo_path_destroy(path);
  cairo_new_path(cr);
}

void NeonStrokeGradient(cairo_t* cr, Rgb a, Rgb b, double x0, double x1, double width, double halo,
                        double alpha) {
  cairo_path_t* path = cairo_copy_path(cr);
  StrokeLayers(cr, path, width, halo, alpha, [&](double al) {
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, 0, x1, 0);
    cairo_pattern_add_color_stop_rgba(p, 0, a.r, a.g, a.b, al);
    cairo_pattern_add_color_stop_rgba(p, 1, b.r, b.g, b.b, al);
    cairo_set_source(cr, p);
    // The context holds its own reference to the pattern, so it can be released before the stroke.
    cairo_pattern_destroy(p);
  });
  cairo_path_destroy(path);
  cairo_new_path(cr);
}

void Backdrop(cairo_t* cr, double w, double h, double glow_x, double glow_y, double glow_r) {
  // Ends a quarter of the width to the right, which tilts the bands slightly. The size only shapes
  // the gradient, as cairo_paint covers the whole clip area.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0.25 * w, h);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.13, 0.11, 0.29);
  cairo_pattern_add_color_stop_rgb(p, 0.55, colors::kSkin.r, colors::kSkin.g, colors::kSkin.b);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.07, 0.06, 0.17);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
  if (glow_r > 0) Glow(cr, glow_x, glow_y, glow_r, {0.32, 0.26, 0.62}, 0.55);
}

namespace {

void SelectFont(cairo_t* cr, Font f) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         f.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, f.size);
}

}  // namespace

double TextWidth(cairo_t* cr, const std::string& s, Font f) {
  SelectFont(cr, f);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  // The advance, not the inked width, so it matches the alignment in Text and counts trailing
  // spaces.
  return e.x_advance;
}

Font Fit(cairo_t* cr, const std::string& s, Font f, double max_width) {
  const double w = TextWidth(cr, s, f);
  // Only ever shrinks: text 300 wide at size 20 with a limit of 150 gets size 10.
  if (w > max_width && w > 0) f.size *= max_width / w;
  return f;
}

void Text(cairo_t* cr, const std::string& s, double x, double y, Font f, Align align, Rgb c,
          double alpha) {
  SelectFont(cr, f);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  double left = x;
  if (align == Align::kCenter) left = x - e.x_advance / 2;
  if (align == Align::kRight) left = x - e.x_advance;
  // DejaVu's capital height is about 0.73 of the size.
  const double baseline = y + 0.365 * f.size;
  cairo_new_path(cr);
  cairo_move_to(cr, left, baseline);
  Source(cr, c, alpha);
  cairo_show_text(cr, s.c_str());
  // cairo_show_text leaves a current point after the text, which a following shape could join to.
  cairo_new_path(cr);
}

double Paragraph(cairo_t* cr, const std::string& s, double x, double y, double width, Font f,
                 double line_height, Rgb c, double alpha) {
  std::istringstream words(s);
  std::string word, line;
  // Centres the line in its band and moves y, the by-value parameter that becomes the result.
  auto flush = [&] {
    Text(cr, line, x, y + line_height / 2, f, Align::kLeft, c, alpha);
    y += line_height;
    line.clear();
  };
  // Splits at any whitespace, so line breaks and repeated spaces in the text collapse into single
  // spaces.
  while (words >> word) {
    // NOLINTBEGIN(performance-inefficient-string-concatenation): one line's words
    const std::string candidate = line.empty() ? word : line + " " + word;
    // NOLINTEND(performance-inefficient-string-concatenation)
    if (!line.empty() && TextWidth(cr, candidate, f) > width) {
      // Happens only when the line already has a word, so one word wider than the width stands
      // alone and runs over instead of giving an empty line.
      flush();
      line = word;
    } else {
      line = candidate;
    }
  }
  // Text without words draws nothing and returns y unchanged.
  if (!line.empty()) flush();
  return y;
}

void RoundButton(cairo_t* cr, double s, Rgb accent) {
  // For s = 100 the centre is 50 and the disc's radius 40, leaving 10 on each side for the glow,
  // which ends at the edge.
  const double c = s / 2, r = 0.40 * s;
  Glow(cr, c, c, 0.5 * s, accent, 0.30);
  // The inner point sits up and to the left, so the disc looks lit from there.
  cairo_pattern_t* fill = cairo_pattern_create_radial(c - 0.3 * r, c - 0.4 * r, 0, c, c, r);
  const Rgb top = Mix(colors::kPanel, accent, 0.22);
  cairo_pattern_add_color_stop_rgb(fill, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(fill, 1, 0.09, 0.08, 0.21);
  cairo_set_source(cr, fill);
  cairo_new_path(cr);
  cairo_arc(cr, c, c, r, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_pattern_destroy(fill);
  // The fill consumed the circle, so the rim needs it again.
  cairo_arc(cr, c, c, r, 0, 2 * kPi);
  NeonStrokeGradient(cr, Mix(accent, colors::kWhite, 0.2), colors::kViolet, c - r, c + r, 0.03 * s,
                     0.03 * s, 0.9);
  // A faint sheen on the upper half.
  cairo_save(cr);
  cairo_translate(cr, c, c - 0.45 * r);
  cairo_scale(cr, 0.72 * r, 0.38 * r);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  // Path points are transformed as they are added, so the unit circle stays an ellipse after the
  // restore and fills in normal coordinates.
  cairo_restore(cr);
  Source(cr, colors::kWhite, 0.06);
  cairo_fill(cr);
}

void Tile(cairo_t* cr, double w, double h, bool chosen) {
  // The margin leaves room for the halo: a 200 x 100 tile has m = 7, while the chosen rim reaches
  // 5.25 outwards.
  const double m = 0.07 * std::min(w, h), r = 0.2 * std::min(w, h);
  if (chosen) {
    cairo_save(cr);
    RoundedRect(cr, m * 0.4, m * 0.4, w - 0.8 * m, h - 0.8 * m, r * 1.1);
    Source(cr, colors::kCyan, 0.18);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, m, 0, h - m);
  const Rgb a = chosen ? Mix(colors::kCyan, colors::kPanel, 0.35) : colors::kPanel;
  const Rgb b = chosen ? Mix(colors::kViolet, colors::kPanel, 0.45) : Rgb{0.11, 0.10, 0.26};
  cairo_pattern_add_color_stop_rgba(fill, 0, a.r, a.g, a.b, chosen ? 0.95 : 0.85);
  cairo_pattern_add_color_stop_rgba(fill, 1, b.r, b.g, b.b, chosen ? 0.95 : 0.85);
  RoundedRect(cr, m, m, w - 2 * m, h - 2 * m, r);
  cairo_set_source(cr, fill);
  cairo_fill(cr);
  cairo_pattern_destroy(fill);
  RoundedRect(cr, m, m, w - 2 * m, h - 2 * m, r);
  if (chosen) {
    NeonStroke(cr, Mix(colors::kCyan, colors::kWhite, 0.3), 0.025 * h, 0.04 * h);
  } else {
    cairo_set_line_width(cr, 0.018 * h);
    Source(cr, colors::kRim, 0.9);
    cairo_stroke(cr);
  }
}

// Needs an image surface with 32-bit pixels. Cairo has to be flushed before the pixels are touched
// and told afterwards that they changed.
void Blur(cairo_surface_t* surface, int radius) {
  if (radius < 1) return;
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // Sized for the longer side, so the same buffers serve rows and columns.
  std::vector<std::uint32_t> line(static_cast<std::size_t>(std::max(w, h)));
  std::vector<std::uint32_t> out(line.size());
  auto box = [&](int n) {
    // Running sums over each of the four premultiplied channels.
    const int window = 2 * radius + 1;
    for (int ch = 0; ch < 4; ++ch) {
      const int shift = ch * 8;
      long sum = 0;
      // Positions beyond the ends repeat the edge pixel, so the sum always holds a full window;
      // radius 2 means 5 samples.
      for (int i = -radius; i <= radius; ++i) sum += (line[std::clamp(i, 0, n - 1)] >> shift) & 255;
      for (int i = 0; i < n; ++i) {
        const std::uint32_t v = static_cast<std::uint32_t>(sum / window);
        // Channel 0 overwrites the whole word, clearing what the previous line left; the others
        // replace just their own byte.
        out[i] = (ch == 0 ? 0 : out[i] & ~(255u << shift)) | (v << shift);
        // Slides the window on by one: the sample entering on the right is added and the one
        // leaving on the left is dropped.
        sum += (line[std::clamp(i + radius + 1, 0, n - 1)] >> shift) & 255;
        sum -= (line[std::clamp(i - radius, 0, n - 1)] >> shift) & 255;
      }
    }
    std::copy(out.begin(), out.begin() + n, line.begin());
  };
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {
      // The stride is in bytes and may exceed four times the width, so rows are found from the
      // byte pointer.
      auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
      std::copy(row, row + w, line.begin());
      box(w);
      std::copy(line.begin(), line.begin() + w, row);
    }
    for (int x = 0; x < w; ++x) {
      for (int y = 0; y < h; ++y) line[y] = reinterpret_cast<std::uint32_t*>(data + y * stride)[x];
      box(h);
      for (int y = 0; y < h; ++y) reinterpret_cast<std::uint32_t*>(data + y * stride)[x] = line[y];
    }
  }
  cairo_surface_mark_dirty(surface);
}

void GlyphPlay(cairo_t* cr, double cx, double cy, double g, Rgb c) {
  const double h = 0.9 * g, w = 0.8 * g;
  // The uneven split brings the triangle's centroid, a third of the way from its flat side, close
  // to cx.
  const double x0 = cx - w * 0.38, x1 = cx + w * 0.62;
  cairo_new_path(cr);
  cairo_move_to(cr, x0, cy - h / 2);
  cairo_line_to(cr, x1, cy);
  cairo_line_to(cr, x0, cy + h / 2);
  cairo_close_path(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // NeonStroke clears the path, so a copy is kept for the fill that follows.
  cairo_path_t* path = cairo_copy_path(cr);
  NeonStroke(cr, c, 0.12 * g, 0.1 * g, 0.9);
  cairo_append_path(cr, path);
  cairo_pattern_t* p = cairo_pattern_create_linear(x0, cy - h / 2, x1, cy + h / 2);
  const Rgb hi = Mix(c, colors::kWhite, 0.45);
  cairo_pattern_add_color_stop_rgb(p, 0, hi.r, hi.g, hi.b);
  cairo_pattern_add_color_stop_rgb(p, 1, c.r, c.g, c.b);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_path_destroy(path);
}

void GlyphArrow(cairo_t* cr, double cx, double cy, double g, bool right, Rgb c) {
  // The sign d mirrors every x offset, so one set of coordinates serves both directions.
  const double d = right ? 1 : -1, half = 0.45 * g;
  cairo_new_path(cr);
  cairo_move_to(cr, cx - d * half, cy);
  cairo_line_to(cr, cx + d * half, cy);
  cairo_move_to(cr, cx + d * (half - 0.38 * g), cy - 0.36 * g);
  cairo_line_to(cr, cx + d * half, cy);
  cairo_line_to(cr, cx + d * (half - 0.38 * g), cy + 0.36 * g);
  NeonStroke(cr, c, 0.13 * g, 0.12 * g);
}

void GlyphChevrons(cairo_t* cr, double cx, double cy, double g, int count, bool right, Rgb c) {
  const double d = right ? 1 : -1, step = 0.3 * g, arm = 0.3 * g;
  // Centres the row: three chevrons span cx - 0.45g to cx + 0.45g, each tip touching the line
  // where the next one's arms begin.
  const double start = cx - d * step * (count - 1) / 2;
  cairo_new_path(cr);
  for (int i = 0; i < count; ++i) {
    const double tip = start + d * (i * step + arm / 2);
    cairo_move_to(cr, tip - d * arm, cy - 0.42 * g);
    cairo_line_to(cr, tip, cy);
    cairo_line_to(cr, tip - d * arm, cy + 0.42 * g);
  }
  NeonStroke(cr, c, 0.12 * g, 0.1 * g);
}

void GlyphCheck(cairo_t* cr, double cx, double cy, double g, Rgb c, double width) {
  cairo_new_path(cr);
  cairo_move_to(cr, cx - 0.42 * g, cy + 0.02 * g);
  cairo_line_to(cr, cx - 0.12 * g, cy + 0.32 * g);
  cairo_line_to(cr, cx + 0.45 * g, cy - 0.3 * g);
  // The width also serves as the halo.
  NeonStroke(cr, c, width, width);
}

void GlyphWave(cairo_t* cr, double x, double cy, double w, double amp, double cycles, Rgb c,
               double width, double halo, double phase) {
  cairo_new_path(cr);
  // 24 segments a cycle, and at least 24 in all: 2.5 cycles give 60.
  const int n = std::max(24, static_cast<int>(cycles * 24));
  for (int i = 0; i <= n; ++i) {
    const double t = static_cast<double>(i) / n;
    // Subtracted because y grows downwards, so at phase 0 the wave first rises. Here x is the left
    // end, not the centre.
    const double y = cy - amp * std::sin(2 * kPi * cycles * t + phase);
    if (i == 0) {
      cairo_move_to(cr, x + w * t, y);
    } else {
      cairo_line_to(cr, x + w * t, y);
    }
  }
  NeonStroke(cr, c, width, halo);
}

void GlyphSpiral(cairo_t* cr, double cx, double cy, double r, double turns, double squash, Rgb c,
                 double width, double halo) {
  cairo_new_path(cr);
  // 64 segments a turn; turns has to be at least 1/64, since n divides below.
  const int n = static_cast<int>(turns * 64);
  const double r0 = 0.12 * r;
  for (int i = 0; i <= n; ++i) {
    const double t = static_cast<double>(i) / n;
    const double a = 2 * kPi * turns * t;
    // The radius grows evenly from 0.12r to r, so it is 0.56r halfway along. squash scales only
    // the height; 1 keeps the spiral round.
    const double rr = r0 + (r - r0) * t;
    const double x = cx + rr * std::cos(a), y = cy + squash * rr * std::sin(a);
    if (i == 0) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
  }
  NeonStroke(cr, c, width, halo);
}

}  // namespace pictures
