// Pictures that stand for frequencies and times: library covers, programme cards, the
// step-interval labels, the generator's frequency chart and its two rulers.

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "draw.h"
#include "pictures.h"

namespace pictures {
namespace {

using namespace colors;

// Reads an integer array from the document. A missing field or one that is not an array gives an
// empty list, and a non-numeric element becomes 0 instead of being dropped, so the entries after
// it keep their index.
std::vector<int> IntList(const nlohmann::json& doc, const char* field) {
  std::vector<int> out;
  const auto it = doc.find(field);
  if (it == doc.end() || !it->is_array()) return out;
  for (const auto& v : *it) out.push_back(v.is_number() ? v.get<int>() : 0);
  return out;
}

// Position of a frequency on the library's range, for colour and wave density.
double FrequencyShade(int hz) {
  // Logarithmic scale from 8 Hz at 0 to 1000 Hz at 1, so about 89 Hz lands near 0.5. Raising hz to
  // at least 1 keeps the logarithm finite for 0, the value used for a cover without a frequency;
  // the clamp then turns it into 0.
  const double t = std::log(std::max(hz, 1) / 8.0) / std::log(1000.0 / 8.0);
  return std::clamp(t, 0.0, 1.0);
}

// Replaces the current path with n segments through n + 1 points, t running from 0 to 1 inclusive,
// and leaves stroking to the caller. n must be positive, because it divides i.
void Polyline(cairo_t* cr, int n, const std::function<void(double t, double* x, double* y)>& at) {
  cairo_new_path(cr);
  for (int i = 0; i <= n; ++i) {
    double x = 0, y = 0;
    at(static_cast<double>(i) / n, &x, &y);
    if (i == 0) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
  }
}

// Four wave motifs, taken in turn along the library; the density follows the pitch.
void CoverWaves(cairo_t* cr, double w, double h, int hz, int motif, Rgb accent) {
  const double density = FrequencyShade(hz);
  // Gives 1.5 cycles at 8 Hz or below and 9.5 at 1000 Hz or above.
  const double cycles = 1.5 + 8 * density;
  // The remainder of a negative int is negative in C++ and would fall through to the default case,
  // so negatives are raised to 0 first.
  motif = std::max(motif, 0);
  switch (motif % 4) {
    case 0:  // phase-shifted sines fanning out
      for (int i = 0; i < 7; ++i) {
        const Rgb c = Mix(accent, i % 2 ? kViolet : kCyan, 0.05 * i);
        GlyphWave(cr, -0.02 * w, h * (0.3 + 0.06 * i), 1.04 * w, h * (0.16 - 0.015 * i), cycles, c,
                  1.3 + 0.5 * (i == 3), 2.5, i * 0.55);
      }
      break;
    case 1:  // ripples from a point, like the field of a coil
      // The ring count grows with the cycles: 1.5 gives 3 + 2 = 5 rings and 9.5 gives 3 + 15 = 18.
      // The spacing divides by the untruncated sum, so the outermost radius stays within 0.9 of
      // the width.
      for (int i = 1; i <= 3 + static_cast<int>(cycles * 1.6); ++i) {
        cairo_arc(cr, 0.72 * w, 0.42 * h, i * 0.9 * w / (3 + cycles * 1.6), 0, 2 * kPi);
        NeonStroke(cr, Mix(accent, kViolet, i % 2 * 0.35), 1.4, 2.5, 0.95 - 0.03 * i);
      }
      break;
    case 2: {  // a Lissajous figure, one more lobe each time the motif comes round
      // Integer division makes the step: motif 2 gives a = 2 and b = 3, motif 6 gives 3 and 4.
      // Both are whole numbers, so the curve closes at t = 1. The frequency plays no part in this
      // motif.
      const double a = 2 + motif / 4, b = a + 1;
      Polyline(cr, 900, [&](double t, double* x, double* y) {
        *x = 0.6 * w + 0.36 * w * std::sin(a * 2 * kPi * t + kPi / 4);
        *y = 0.45 * h + 0.4 * h * std::sin(b * 2 * kPi * t);
      });
      NeonStroke(cr, accent, 1.4, 3, 0.9);
      break;
    }
    default:  // a beating wave inside its envelope
      for (int k = 0; k < 2; ++k) {
        Polyline(cr, 600, [&](double t, double* x, double* y) {
          const double env = std::cos(kPi * (t * 2 + 0.15 * k));
          *x = w * t;
          *y = h * (0.42 + 0.3 * env * std::sin(2 * kPi * cycles * 1.5 * t + 2 * k));
        });
        NeonStroke(cr, Mix(accent, kCyan, 0.4 * k), 1.6 - 0.4 * k, 2.5, 1 - 0.4 * k);
      }
      // Traces the envelope of the first wave (k = 0) around the same centre line at 0.42 h; the
      // second wave's envelope is shifted by 0.15 of a half turn.
      Polyline(cr, 200, [&](double t, double* x, double* y) {
        *x = w * t;
        *y = h * (0.42 + 0.3 * std::cos(2 * kPi * t));
      });
      NeonStroke(cr, kText, 0.8, 0, 0.35);
      break;
  }
}

// `shade` from 0 to 1 is the entry's place in the library, for its colour.
void Cover(cairo_t* cr, double w, double h, int hz, int index, double shade) {
  // The colour follows the place in the library, while the wave density follows hz and the motif
  // follows index, so the three vary independently.
  const Rgb accent =
      Ramp({kTeal, kCyan, {0.45, 0.62, 1.0}, kViolet, kOrchid, {1.0, 0.62, 0.82}}, shade);
  cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, w, h);
  const Rgb a = Mix(kSkin, accent, 0.22), b = kDeep;
  cairo_pattern_add_color_stop_rgb(bg, 0, a.r, a.g, a.b);
  cairo_pattern_add_color_stop_rgb(bg, 1, b.r, b.g, b.b);
  cairo_set_source(cr, bg);
  cairo_paint(cr);
  // cairo_set_source holds its own reference to the pattern, so ours can be released here. The
  // same pattern of create, set and destroy recurs below.
  cairo_pattern_destroy(bg);
  Glow(cr, 0.7 * w, 0.35 * h, 0.7 * w, accent, 0.35);
  CoverWaves(cr, w, h, hz, index, accent);
  // Fade the lower left for the label.
  cairo_pattern_t* fade = cairo_pattern_create_linear(0, h, 0.6 * w, 0.4 * h);
  // Painted after the waves and before the text: it darkens the artwork under the label, from 0.85
  // opacity in the corner to none, without dimming the label itself.
  cairo_pattern_add_color_stop_rgba(fade, 0, kDeep.r, kDeep.g, kDeep.b, 0.85);
  cairo_pattern_add_color_stop_rgba(fade, 1, kDeep.r, kDeep.g, kDeep.b, 0);
  cairo_set_source(cr, fade);
  cairo_paint(cr);
  cairo_pattern_destroy(fade);
  const std::string number = std::to_string(hz);
  const Font big{0.26 * h, true};
  Text(cr, number, 0.06 * w, 0.8 * h, big, Align::kLeft, kWhite);
  // The unit starts after the measured width of the number plus a gap of 0.02 w, so it follows
  // numbers of any length. The width must be measured with the same font the number is drawn in.
  Text(cr, "Hz", 0.06 * w + TextWidth(cr, number, big) + 0.02 * w, 0.8 * h + 0.04 * h,
       {0.13 * h, true}, Align::kLeft, Mix(accent, kWhite, 0.4));
}

// Draws the card from back to front: gradient panel, glow, outline, title with a summary line,
// then the bars on the right. The rounded rectangle is rebuilt before each use because cairo_fill
// and cairo_clip both consume the current path.
void ProgrammeCard(cairo_t* cr, double w, double h, const std::string& title,
                   const std::vector<int>& tones, Rgb accent, bool rainbow) {
  const double m = 4, r = 0.18 * h;
  cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, w, 0);
  const Rgb a = Mix(kPanel, accent, 0.3);
  cairo_pattern_add_color_stop_rgba(bg, 0, a.r, a.g, a.b, 0.97);
  cairo_pattern_add_color_stop_rgba(bg, 1, 0.08, 0.07, 0.2, 0.97);
  RoundedRect(cr, m, m, w - 2 * m, h - 2 * m, r);
  cairo_set_source(cr, bg);
  cairo_fill(cr);
  cairo_pattern_destroy(bg);
  // The clip keeps the glow inside the rounded corners. A cairo clip can only shrink, so the save
  // and restore pair is what lifts it for the outline and text.
  cairo_save(cr);
  RoundedRect(cr, m, m, w - 2 * m, h - 2 * m, r);
  cairo_clip(cr);
  Glow(cr, 0.05 * w, 0.2 * h, 0.6 * w, accent, 0.35);
  cairo_restore(cr);
  RoundedRect(cr, m, m, w - 2 * m, h - 2 * m, r);
  cairo_set_line_width(cr, 2);
  Source(cr, accent, 0.55);
  cairo_stroke(cr);

  Text(cr, title, 0.07 * w, 0.38 * h, {0.2 * h, true}, Align::kLeft, kWhite);
  // min_element and max_element return end() for an empty list, which must not be dereferenced, so
  // an empty programme reports 0 to 0 Hz.
  int lo = tones.empty() ? 0 : *std::min_element(tones.begin(), tones.end());
  int hi = tones.empty() ? 0 : *std::max_element(tones.begin(), tones.end());
  char sub[96];
  std::snprintf(sub, sizeof sub, "%zu tones  \xC2\xB7  %d to %d Hz", tones.size(), lo, hi);
  Text(cr, sub, 0.07 * w, 0.66 * h, {0.12 * h, false}, Align::kLeft, Mix(accent, kWhite, 0.5));

  // The programme's tones as bars, height by pitch, in playing order.
  const double x0 = 0.58 * w, x1 = 0.93 * w, base = 0.8 * h, top = 0.2 * h;
  // At least 1, so that an empty list does not divide by zero in the pitch.
  const double n = std::max<double>(1, static_cast<double>(tones.size()));
  // A bar takes 62% of its slot, up to a cap that stops short programmes from getting fat bars. At
  // 640 by 174, 9 tones give slots of about 24.9 and bars of 15.4; 3 tones would give 46 and are
  // capped at about 18.4.
  const double pitch = (x1 - x0) / n, bar = std::min(0.62 * pitch, 0.06 * h + 8);
  for (std::size_t i = 0; i < tones.size(); ++i) {
    // Equal ratios of frequency give equal steps in height. With lo = 200 and hi = 800, a tone of
    // 400 gets t = 0.5. When all tones are equal the divisor would be log 1 = 0, so t is set to 1.
    const double t = hi > lo ? std::log(static_cast<double>(tones[i]) / lo) /
                                   std::log(static_cast<double>(hi) / lo)
                             : 1;
    // The lowest tone still gets a quarter of the full height, so its bar remains visible.
    const double bh = (0.25 + 0.75 * t) * (base - top);
    // Dividing by n - 1 lets the last tone reach the end of the rainbow, with the lower bound of 1
    // covering a single tone. The plain blend divides by n and stops just short of its end: 11/12
    // for the last of 12.
    const Rgb c = rainbow ? Ramp({kCoral, kAmber, kTeal, kCyan, kViolet, kOrchid},
                                 static_cast<double>(i) / std::max<double>(1, n - 1))
                          : Mix(kCyan, kViolet, static_cast<double>(i) / n);
    const double x = x0 + pitch * static_cast<double>(i) + (pitch - bar) / 2;
    Glow(cr, x + bar / 2, base - bh, 2.2 * bar, c, 0.35);
    RoundedRect(cr, x, base - bh, bar, bh, bar / 2);
    Source(cr, c, 0.9);
    cairo_fill(cr);
  }
}

// Draws a pill with a clock face on the left, the minutes in the centre and a caption on the
// right. A corner radius of half the inner height makes the ends semicircles.
void Interval(cairo_t* cr, double w, double h, int minutes) {
  const double m = 3;
  RoundedRect(cr, m, m, w - 2 * m, h - 2 * m, (h - 2 * m) / 2);
  cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, w, 0);
  cairo_pattern_add_color_stop_rgba(bg, 0, 0.14, 0.20, 0.40, 0.9);
  cairo_pattern_add_color_stop_rgba(bg, 1, 0.19, 0.13, 0.40, 0.9);
  cairo_set_source(cr, bg);
  cairo_fill(cr);
  cairo_pattern_destroy(bg);
  RoundedRect(cr, m, m, w - 2 * m, h - 2 * m, (h - 2 * m) / 2);
  NeonStrokeGradient(cr, kCyan, kViolet, 0, w, 1.2, 1.5, 0.8);
  // A clock face with the interval's share of an hour filled in.
  const double cx = 0.1 * w, cy = h / 2, r = 0.32 * h;
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  Source(cr, kDeep, 0.8);
  cairo_fill(cr);
  // At 0 minutes the face stays empty. Otherwise the arc starts at twelve o'clock (-pi/2) and runs
  // clockwise, since y points down: 15 minutes ends at three o'clock. Starting from the centre
  // turns the arc into a pie slice, and 60 minutes or more fills the whole face.
  if (minutes > 0) {
    cairo_move_to(cr, cx, cy);
    cairo_arc(cr, cx, cy, r, -kPi / 2, -kPi / 2 + 2 * kPi * std::min(minutes, 60) / 60.0);
    cairo_close_path(cr);
    Source(cr, kCyan, 0.85);
    cairo_fill(cr);
  }
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  cairo_set_line_width(cr, 1.5);
  Source(cr, kText, 0.9);
  cairo_stroke(cr);
  const std::string label = std::to_string(minutes) + " min";
  Text(cr, label, w / 2, h / 2, {0.5 * h, true}, Align::kCenter, kWhite);
  Text(cr, "per tone", 0.9 * w, h / 2, {0.27 * h, false}, Align::kRight, kCyan, 0.85);
}

// Shortens whole thousands only: 23000 becomes "23k", while 1500, 250 and 0 are written out in
// full.
std::string Kilo(int hz) {
  if (hz >= 1000 && hz % 1000 == 0) return std::to_string(hz / 1000) + "k";
  return std::to_string(hz);
}

// The chart: band c (0: 23000, 1: 4000, 2: 500 Hz full scale) occupies rows
// 2c/5 .. (2c+1)/5 of the square; frequency maps linearly from 0 at x = 0 to full scale at
// the right edge.
void Chart(cairo_t* cr, double s) {
  cairo_set_source_rgb(cr, kDeep.r, kDeep.g, kDeep.b);
  cairo_paint(cr);
  struct Band {
    int full, major, minor;
  };
  // Each minor step divides both its major step and the full scale, so the tick loop hits every
  // major mark and ends exactly at the right edge. 23000 is not a multiple of 5000, so that band's
  // last major tick is at 20000.
  const Band bands[3] = {{23000, 5000, 1000}, {4000, 1000, 250}, {500, 100, 25}};
  const double bh = s / 5;
  for (int c = 0; c < 3; ++c) {
    const Band& b = bands[c];
    const double top = 2 * c * bh;
    cairo_pattern_t* bg = cairo_pattern_create_linear(0, top, 0, top + bh);
    cairo_pattern_add_color_stop_rgb(bg, 0, 0.17, 0.15, 0.38);
    cairo_pattern_add_color_stop_rgb(bg, 1, 0.11, 0.10, 0.27);
    cairo_rectangle(cr, 0, top, s, bh);
    cairo_set_source(cr, bg);
    cairo_fill(cr);
    cairo_pattern_destroy(bg);
    // Confines the chirp, ticks and labels to this band's rows. The restore at the end of the loop
    // is essential: without it the next band's clip would intersect this one and leave nothing to
    // draw on.
    cairo_save(cr);
    cairo_rectangle(cr, 0, top, s, bh);
    cairo_clip(cr);
    // A chirp behind the scale: the wave tightens towards higher frequencies.
    cairo_new_path(cr);
    for (int i = 0; i <= 600; ++i) {
      const double x = s * i / 600.0, u = x / s;
      // The phase 2u + 7u² has slope 2 + 14u, so the local rate rises from 2 to 16 cycles per
      // width, 9 cycles in total. The wave's centre line stays between 0.1 and 0.3 of the band
      // height, above the labels' position at 0.5.
      const double y = top + 0.2 * bh - 0.1 * bh * std::sin(2 * kPi * (2 * u + 7 * u * u));
      if (i == 0) {
        cairo_move_to(cr, x, y);
      } else {
        cairo_line_to(cr, x, y);
      }
    }
    NeonStrokeGradient(cr, kTeal, kViolet, 0, s, 0.004 * s, 0.008 * s, 0.3);
    // Ticks rise from the band's lower edge.
    const double base = top + bh - 0.04 * bh;
    cairo_move_to(cr, 0, base);
    cairo_line_to(cr, s, base);
    cairo_set_line_width(cr, 0.003 * s);
    Source(cr, kCyan, 0.7);
    cairo_stroke(cr);
    for (int f = 0; f <= b.full; f += b.minor) {
      // Pulls the full-scale tick in by 0.002 s, half a major tick's line width, so the clip does
      // not cut it at the right edge.
      const double x = std::min(s * f / b.full, s - 0.002 * s);
      const bool major = f % b.major == 0;
      cairo_move_to(cr, x, base);
      cairo_line_to(cr, x, base - (major ? 0.3 : 0.13) * bh);
      cairo_set_line_width(cr, (major ? 0.004 : 0.0025) * s);
      Source(cr, major ? kCyan : kText, major ? 0.95 : 0.5);
      cairo_stroke(cr);
    }
    const Font label{0.17 * bh, true};
    const std::string full = Kilo(b.full) + " Hz";
    // Left edge of the right-aligned full-scale label, needed before the other labels so they can
    // be tested against it. Where the full scale is itself a major step, as with 4000 and 500,
    // this also stops it from being labelled twice.
    const double full_left = s - 0.012 * s - TextWidth(cr, full, label);
    for (int f = 0; f <= b.full; f += b.major) {
      const double x = s * f / b.full;
      // The full-scale label takes the right edge; a label that would touch it is left out.
      if (x + TextWidth(cr, Kilo(f), label) / 2 > full_left - 0.03 * s) continue;
      // Zero is left-aligned just inside the edge; centred on x = 0, half of it would be clipped
      // away.
      Text(cr, Kilo(f), f == 0 ? 0.012 * s : x, top + 0.5 * bh, label,
           f == 0 ? Align::kLeft : Align::kCenter, kText, 0.9);
    }
    Text(cr, full, s - 0.012 * s, top + 0.5 * bh, label, Align::kRight, kCyan);
    cairo_restore(cr);
  }
}

// A ruler marks one channel's frequency at its centre line; A's tab hangs at the top and
// B's at the bottom, so that both stay readable when the frequencies are equal.
void Ruler(cairo_t* cr, double s, bool channel_b) {
  const Rgb c = channel_b ? kOrchid : kCyan;
  const double x = s / 2;
  cairo_move_to(cr, x, 0);
  cairo_line_to(cr, x, s);
  NeonStroke(cr, Mix(c, kWhite, 0.3), 0.025 * s, 0.06 * s);
  // A's tab spans 0.02 to 0.30 of the height and B's 0.70 to 0.98, so the two do not overlap when
  // the rulers coincide. The tab is drawn after the line and covers it.
  const double tw = 0.34 * s, th = 0.28 * s, ty = channel_b ? s - th - 0.02 * s : 0.02 * s;
  RoundedRect(cr, x - tw / 2, ty, tw, th, 0.08 * s);
  Source(cr, Mix(c, kDeep, 0.25), 0.95);
  cairo_fill(cr);
  RoundedRect(cr, x - tw / 2, ty, tw, th, 0.08 * s);
  cairo_set_line_width(cr, 0.015 * s);
  Source(cr, kWhite, 0.8);
  cairo_stroke(cr);
  Text(cr, channel_b ? "B" : "A", x, ty + th / 2, {0.22 * s, true}, Align::kCenter, kDeep);
}

}  // namespace

// Queues one drawing job per picture, each with its list name, slot and pixel size. The callbacks
// capture their data by value, so they do not depend on the loop variables or lists here. The list
// names and slot numbers are lookup keys and must keep their spelling and values.
void AddLibraryPictures(Jobs& jobs) {
  const std::vector<int> hz = IntList(jobs.Doc(), "FreqfrencyDB");
  const std::size_t covers = jobs.Names("CoverImageDB").size();
  for (std::size_t i = 0; i < covers; ++i) {
    // The number of covers comes from the image names, not the frequency list, so a cover beyond
    // the end of that list is drawn with 0 Hz.
    const int f = i < hz.size() ? hz[i] : 0, index = static_cast<int>(i);
    // Spreads the covers evenly from 0 to 1: five covers get 0, 0.25, 0.5, 0.75 and 1. A single
    // cover gets 0 and avoids dividing by zero.
    const double shade = covers > 1 ? static_cast<double>(i) / static_cast<double>(covers - 1) : 0;
    jobs.Add("CoverImageDB", i, 336, 183, [f, index, shade](cairo_t* cr, double w, double h) {
      Cover(cr, w, h, f, index, shade);
    });
  }

  struct Programme {
    const char* title;
    const char* list;
    Rgb accent;
    bool rainbow;
  };
  const Programme programmes[3] = {{"Solfeggio 9", "solefiggo9", kCyan, false},
                                   {"Solfeggio 12", "solefiggo12", kViolet, false},
                                   {"Chakra Balancing", "Chackraballancing", kTeal, true}};
  for (int k = 0; k < 3; ++k) {
    const Programme p = programmes[k];
    const std::vector<int> tones = IntList(jobs.Doc(), p.list);
    // The table's order fixes the slots: the three programmes go to 12, 13 and 14, so reordering
    // the rows would swap the cards.
    jobs.Add("guilib", 12 + k, 640, 174, [p, tones](cairo_t* cr, double w, double h) {
      ProgrammeCard(cr, w, h, p.title, tones, p.accent, p.rainbow);
    });
  }

  // Indexed by minutes: entry m shows an interval of m minutes.
  const std::size_t intervals = jobs.Names("SequenzeInterwallGUI").size();
  for (std::size_t m = 0; m < intervals; ++m) {
    const int minutes = static_cast<int>(m);
    jobs.Add("SequenzeInterwallGUI", m, 352, 44,
             [minutes](cairo_t* cr, double w, double h) { Interval(cr, w, h, minutes); });
  }

  // The rulers and the chart are square and take their side from the width alone, so these jobs
  // need equal width and height.
  jobs.Add("GUICFreqfrency", 16, 128, 128,
           [](cairo_t* cr, double w, double) { Ruler(cr, w, false); });
  jobs.Add("GUICFreqfrency", 17, 128, 128,
           [](cairo_t* cr, double w, double) { Ruler(cr, w, true); });
  jobs.Add("GUICFreqfrency", 18, 640, 640, [](cairo_t* cr, double w, double) { Chart(cr, w); });
}

}  // namespace pictures
