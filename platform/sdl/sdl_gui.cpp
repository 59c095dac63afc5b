// SdlGui: fonts and their fallbacks, rasterised lines, and the draw loop.
#include "platform/sdl/sdl_gui.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/log.h"
#include "platform/sdl/canvas.h"
#include "platform/sdl/sdl_texture.h"
#include "platform/utf8.h"

namespace platform {

namespace {

constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr std::uint64_t kKeepFrames = 120;  // about two seconds at 60 frames a second
constexpr int kMaxFontQueries = 32;         // fc-match blocks; a few scripts are enough
constexpr int kFontOnTheWay = -2;           // FontFor: the glyph's font has not arrived yet

bool AllAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The font file fontconfig offers for a pattern, or "".
std::string FcMatch(const std::string& pattern) {
  const std::string cmd = "fc-match -f '%{file}' '" + pattern + "' 2>/dev/null";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

Uint8 Byte(float f) {
  // As the drawn colours always were, to the bit.
  // NOLINTNEXTLINE(bugprone-incorrect-roundings)
  return static_cast<Uint8>(std::clamp(f, 0.f, 1.f) * 255 + 0.5f);
}

Rgba8 Bytes(const Color& c) {
  return {Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)};
}

// The pixels a draw fills: its rect, or a rotated one's bounding box, inside its clip.
double FilledPixels(const GuiDraw& d, const SDL_Rect& clip) {
  float hw = d.dest.width / 2, hh = d.dest.height / 2;
  if (d.angle != 0) {
    const float a = d.angle * 3.14159265f / 180, c = std::fabs(std::cos(a)),
                s = std::fabs(std::sin(a));
    const float w = hw * c + hh * s, h = hw * s + hh * c;
    hw = w;
    hh = h;
  }
  const float x0 = std::max(d.center_x - hw, static_cast<float>(clip.x));
  const float x1 = std::min(d.center_x + hw, static_cast<float>(clip.x + clip.w));
  const float y0 = std::max(d.center_y - hh, static_cast<float>(clip.y));
  const float y1 = std::min(d.center_y + hh, static_cast<float>(clip.y + clip.h));
  return x1 > x0 && y1 > y0 ? static_cast<double>(x1 - x0) * (y1 - y0) : 0;
}

// Side of the output squares a partly transparent picture is drawn in, one clipped copy per
// run of squares; the copy is the same in each, so every pixel comes out as from one copy.
constexpr int kPieceSide = 32;

// Square (i, j) of a grid nx squares wide, row by row.
std::size_t Square(int i, int j, int nx) {
  return static_cast<std::size_t>(j) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(i);
}

// The parts of `clip` to draw a picture in when it blends nothing elsewhere: `dst` turned by
// `angle` degrees about its centre, sampled bilinearly from `src`. Pixels left out are those
// whose samples read only fully transparent texels, which blending leaves as they are. False
// when drawing the whole of it once is as cheap; true with no pieces when nothing shows.
bool VisiblePieces(const PictureCoverage& cov, const SDL_Rect& src, const SDL_FRect& dst,
                   float angle, const SDL_Rect& clip, std::vector<std::uint8_t>* squares,
                   std::vector<SDL_Rect>* pieces) {
  pieces->clear();
  if (dst.w <= 0 || dst.h <= 0) return false;
  const float a = angle * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
  const float cx = dst.x + dst.w / 2, cy = dst.y + dst.h / 2;
  // The draw's bounding box on the output, inside the clip.
  const float hw = (std::fabs(c) * dst.w + std::fabs(s) * dst.h) / 2,
              hh = (std::fabs(s) * dst.w + std::fabs(c) * dst.h) / 2;
  const int x0 = std::max(clip.x, static_cast<int>(std::floor(cx - hw)) - 1);
  const int y0 = std::max(clip.y, static_cast<int>(std::floor(cy - hh)) - 1);
  const int x1 = std::min(clip.x + clip.w, static_cast<int>(std::ceil(cx + hw)) + 1);
  const int y1 = std::min(clip.y + clip.h, static_cast<int>(std::ceil(cy + hh)) + 1);
  if (x1 <= x0 || y1 <= y0) return true;
  const int tx0 = x0 / kPieceSide, ty0 = y0 / kPieceSide;
  const int nx = (x1 - 1) / kPieceSide - tx0 + 1, ny = (y1 - 1) / kPieceSide - ty0 + 1;
  squares->assign(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny), 0);
  const float su = static_cast<float>(src.w) / dst.w, sv = static_cast<float>(src.h) / dst.h;
  long long shown = 0;
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      const int px0 = std::max(x0, (tx0 + i) * kPieceSide),
                px1 = std::min(x1, (tx0 + i + 1) * kPieceSide);
      const int py0 = std::max(y0, (ty0 + j) * kPieceSide),
                py1 = std::min(y1, (ty0 + j + 1) * kPieceSide);
      // The square's corners in texels (the turn undone); its image lies within their box.
      float u0 = 1e30f, v0 = 1e30f, u1 = -1e30f, v1 = -1e30f;
      for (const int px : {px0, px1})
        for (const int py : {py0, py1}) {
          const float dx = static_cast<float>(px) - cx, dy = static_cast<float>(py) - cy;
          const float lx = cx + c * dx + s * dy, ly = cy - s * dx + c * dy;
          const float u = static_cast<float>(src.x) + (lx - dst.x) * su;
          const float v = static_cast<float>(src.y) + (ly - dst.y) * sv;
          u0 = std::min(u0, u);
          u1 = std::max(u1, u);
          v0 = std::min(v0, v);
          v1 = std::max(v1, v);
        }
      // A bilinear sample at u reads texels floor(u - 0.5) and the next; one more for rounding.
      const bool visible = cov.Any(
          static_cast<int>(std::floor(u0 - 0.5f)) - 1, static_cast<int>(std::floor(v0 - 0.5f)) - 1,
          static_cast<int>(std::floor(u1 - 0.5f)) + 3, static_cast<int>(std::floor(v1 - 0.5f)) + 3);
      (*squares)[Square(i, j, nx)] = visible;
      if (visible) shown += static_cast<long long>(px1 - px0) * (py1 - py0);
    }
  }
  if (shown * 10 > static_cast<long long>(x1 - x0) * (y1 - y0) * 8) return false;
  // Runs of squares across, joined downwards while the run below spans the same squares.
  std::vector<SDL_Rect> open, next;
  for (int j = 0; j < ny; ++j) {
    const int py0 = std::max(y0, (ty0 + j) * kPieceSide);
    const int py1 = std::min(y1, (ty0 + j + 1) * kPieceSide);
    next.clear();
    for (int i = 0; i < nx;) {
      if (!(*squares)[Square(i, j, nx)]) {
        ++i;
        continue;
      }
      int e = i;
      while (e < nx && (*squares)[Square(e, j, nx)]) ++e;
      const int px0 = std::max(x0, (tx0 + i) * kPieceSide);
      const int px1 = std::min(x1, (tx0 + e) * kPieceSide);
      const auto above = std::find_if(open.begin(), open.end(), [&](const SDL_Rect& p) {
        return p.x == px0 && p.w == px1 - px0;
      });
      if (above != open.end()) {
        next.push_back({px0, above->y, px1 - px0, py1 - above->y});
        open.erase(above);
      } else {
        next.push_back({px0, py0, px1 - px0, py1 - py0});
      }
      i = e;
    }
    pieces->insert(pieces->end(), open.begin(), open.end());
    std::swap(open, next);
  }
  pieces->insert(pieces->end(), open.begin(), open.end());
  return true;
}

// Whether two draws put the same pixels in the same place, their places `still` scene
// pixels apart at most (a picture's source rect in proportion to its scale).
bool SameDraw(const GuiDraw& a, const void* ta, const GuiDraw& b, const void* tb, float still = 0) {
  auto near = [](float p, float q, float by) { return p == q || std::abs(p - q) <= by; };
  auto same_rect = [&](const Rect& p, const Rect& q, float bx, float by) {
    return near(p.x, q.x, bx) && near(p.y, q.y, by) && near(p.width, q.width, bx) &&
           near(p.height, q.height, by);
  };
  const float sx = a.dest.width > 0 ? still * a.source.width / a.dest.width : 0;
  const float sy = a.dest.height > 0 ? still * a.source.height / a.dest.height : 0;
  return a.kind == b.kind && ta == tb && a.picture == b.picture &&
         same_rect(a.dest, b.dest, still, still) && same_rect(a.source, b.source, sx, sy) &&
         same_rect(a.clip, b.clip, still, still) && a.alpha_blend == b.alpha_blend &&
         a.text == b.text && a.font_size == b.font_size && a.color.r == b.color.r &&
         a.color.g == b.color.g && a.color.b == b.color.b && a.color.a == b.color.a &&
         a.angle == b.angle && near(a.center_x, b.center_x, still) &&
         near(a.center_y, b.center_y, still);
}

}  // namespace

struct SdlGui::Impl {
  std::unique_ptr<Canvas> own_canvas;
  Canvas* canvas = nullptr;
  bool ttf = false;
  std::map<std::pair<std::string, int>, TTF_Font*> fonts;  // nullptr: cannot be opened
  std::string requested = "\x01";                          // the skin font `primary` was chosen for
  std::string primary;                                     // font file in use; "" draws no text
  std::vector<std::string> fallbacks;
  std::unordered_map<char32_t, int> font_of;  // -1: the primary font has the glyph
  int font_queries = 0;
  // The font for the glyphs the skin font lacks, fetched when a text first needs one.
  std::string later_font;
  std::function<bool()> later_font_here;
  bool awaiting_font = false;  // a text left glyphs out until it comes

  struct Line {
    void* texture = nullptr;  // the canvas's
    int w = 0, h = 0;
    std::uint64_t used = 0;
  };
  std::unordered_map<std::string, Line> lines;
  std::uint64_t frame = 0;

  struct Run {
    std::size_t begin, end;
    int font;  // -1 primary, else an index into fallbacks
  };

  ~Impl() {
    Clear();
    for (auto& [key, f] : fonts)
      if (f) TTF_CloseFont(f);
    if (ttf) TTF_Quit();
  }

  void Clear() {
    for (auto& [key, line] : lines) canvas->FreeLine(line.texture);
    lines.clear();
    // The composed layers may hold text drawn with the old font.
    layers_held = 0;
    last.clear();
    last_textures.clear();
    shown.clear();
  }

  TTF_Font* Font(const std::string& path, int size) {
    auto [it, fresh] = fonts.try_emplace({path, size}, nullptr);
    if (fresh && ttf && !path.empty()) it->second = TTF_OpenFont(path.c_str(), size);
    return it->second;
  }

  TTF_Font* RunFont(int font, int size) {
    if (font == kFontOnTheWay) return nullptr;
    return Font(font < 0 ? primary : fallbacks[static_cast<std::size_t>(font)], size);
  }

  // Whether the primary font changed.
  bool Resolve(const std::string& skin_font) {
    if (skin_font == requested) return false;
    requested = skin_font;
    const std::string before = primary;
    primary.clear();
    auto usable = [&](const std::string& path) { return !path.empty() && Font(path, 16); };
    if (usable(skin_font)) {
      primary = skin_font;
    } else {
      if (!skin_font.empty()) Log::Warning("cannot open the skin font " + skin_font);
      if (usable(kDefaultFont))
        primary = kDefaultFont;
      else if (const std::string any = FcMatch("sans"); usable(any))
        primary = any;
    }
    if (primary.empty()) Log::Error("no font found: text is not drawn");
    font_of.clear();
    return primary != before;
  }

  int FontFor(char32_t cp) {
    auto [it, fresh] = font_of.try_emplace(cp, -1);
    if (!fresh) return it->second;
    if (TTF_Font* p = Font(primary, 16); !p || TTF_GlyphIsProvided32(p, cp)) return -1;
    for (std::size_t i = 0; i < fallbacks.size(); ++i)
      if (TTF_Font* f = Font(fallbacks[i], 16); f && TTF_GlyphIsProvided32(f, cp))
        return it->second = static_cast<int>(i);
    if (!later_font.empty()) {
      if (!later_font_here()) {
        awaiting_font = true;
        return it->second = kFontOnTheWay;
      }
      TTF_Font* f = Font(later_font, 16);
      if (!f || !TTF_GlyphIsProvided32(f, cp)) return -1;
      fallbacks.push_back(later_font);
      return it->second = static_cast<int>(fallbacks.size() - 1);
    }
    if (font_queries >= kMaxFontQueries) return -1;
    ++font_queries;
    char pattern[32];
    std::snprintf(pattern, sizeof pattern, ":charset=%x", static_cast<unsigned>(cp));
    const std::string path = FcMatch(pattern);
    if (path.empty() || path == primary) return -1;
    TTF_Font* f = Font(path, 16);
    if (!f || !TTF_GlyphIsProvided32(f, cp)) return -1;
    fallbacks.push_back(path);
    return it->second = static_cast<int>(fallbacks.size() - 1);
  }

  // Pieces of a line that one font draws.
  void Runs(std::string_view s, std::vector<Run>* out) {
    out->clear();
    if (AllAscii(s)) {
      out->push_back({0, s.size(), -1});
      return;
    }
    for (std::size_t i = 0; i < s.size();) {
      const Utf8Char c = DecodeUtf8(s, i);
      const std::size_t n = c.length;
      const int font = FontFor(c.code_point);
      if (out->empty() || out->back().font != font) out->push_back({i, i, font});
      out->back().end = i + n;
      i += n;
    }
  }

  float Width(std::string_view s, int size) {
    if (s.empty() || primary.empty()) return 0;
    std::vector<Run> runs;
    Runs(s, &runs);
    int total = 0;
    for (const Run& r : runs) {
      TTF_Font* f = RunFont(r.font, size);
      int w = 0, h = 0;
      if (f &&
          TTF_SizeUTF8(f, std::string(s.substr(r.begin, r.end - r.begin)).c_str(), &w, &h) == 0)
        total += w;
    }
    return static_cast<float>(total);
  }

  // The line rasterised in white (tinted when drawn), from the cache when it is there.
  const Line* Rasterised(const std::string& text, int size) {
    std::string key = std::to_string(size);
    key += '\x1f';
    key += text;
    auto it = lines.find(key);
    if (it != lines.end()) {
      it->second.used = frame;
      return &it->second;
    }
    if (primary.empty()) return nullptr;
    const SDL_Color white{255, 255, 255, 255};
    std::vector<Run> runs;
    Runs(text, &runs);
    SDL_Surface* surface = nullptr;
    if (runs.size() == 1) {
      if (TTF_Font* f = RunFont(runs[0].font, size))
        surface = TTF_RenderUTF8_Blended(f, text.c_str(), white);
    } else {
      // Runs of several fonts side by side on the primary font's baseline.
      TTF_Font* base = RunFont(-1, size);
      const int ascent = base ? TTF_FontAscent(base) : size;
      std::vector<std::pair<SDL_Surface*, int>> parts;
      int w = 0, h = 0;
      for (const Run& r : runs) {
        TTF_Font* f = RunFont(r.font, size);
        if (!f) continue;
        SDL_Surface* s =
            TTF_RenderUTF8_Blended(f, text.substr(r.begin, r.end - r.begin).c_str(), white);
        if (!s) continue;
        const int dy = std::max(0, ascent - TTF_FontAscent(f));
        parts.push_back({s, dy});
        w += s->w;
        h = std::max(h, dy + s->h);
      }
      if (w > 0 && h > 0) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (surface) SDL_FillRect(surface, nullptr, 0);
      }
      int x = 0;
      for (auto& [s, dy] : parts) {
        if (surface) {
          SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);  // runs never overlap
          SDL_Rect at{x, dy, s->w, s->h};
          SDL_BlitSurface(s, nullptr, surface, &at);
        }
        x += s->w;
        SDL_FreeSurface(s);
      }
    }
    if (!surface) return nullptr;
    Line line;
    line.texture = canvas->MakeLine(surface);
    line.w = surface->w;
    line.h = surface->h;
    line.used = frame;
    SDL_FreeSurface(surface);
    if (!line.texture) return nullptr;
    return &lines.emplace(std::move(key), line).first->second;
  }

  void Draw(const std::vector<GuiDraw>& draws, std::size_t begin, std::size_t end, int ow, int oh);
  void ComposeLayers(const std::vector<GuiDraw>& draws, int ow, int oh);

  // The composed leading layers (see ComposeLayers), held by the canvas.
  std::size_t layers_held = 0;  // draws it holds; 0: none
  int layers_w = 0, layers_h = 0;
  Rgba8 clear{0, 0, 0, 255}, layers_clear{0, 0, 0, 255};
  std::vector<GuiDraw> last;  // the last frame's draws; they keep their pictures alive
  std::vector<const void*> last_textures, textures;
  std::size_t last_same = 0;    // leading draws the last frame shared with the one before
  std::size_t same = 0;         // leading draws this frame shares with the last
  bool pending_clear = false;   // ClearWith: this GUI clears the frame, to `clear`
  bool output_current = false;  // the output holds the last frame's draws, nothing else
  // With a stillness allowance: the draws the output shows, which later frames are within
  // the allowance of.
  std::vector<GuiDraw> shown;
  std::vector<const void*> shown_textures;
  Rgba8 output_clear{0, 0, 0, 0};
  int output_w = 0, output_h = 0;
  bool drew = true;
  double filled = 0;                  // pixels filled since the start
  std::vector<std::uint8_t> squares;  // VisiblePieces' scratch
  std::vector<SDL_Rect> pieces;
  std::uint64_t frames_drawn = 0;

  void Evict() {
    ++frame;
    if (frame % 30 != 0) return;
    for (auto it = lines.begin(); it != lines.end();) {
      if (it->second.used + kKeepFrames < frame) {
        canvas->FreeLine(it->second.texture);
        it = lines.erase(it);
      } else {
        ++it;
      }
    }
  }
};

SdlGui::SdlGui(SDL_Renderer* renderer) : SdlGui(static_cast<Canvas*>(nullptr)) {
  impl_->own_canvas = MakeRendererCanvas(renderer);
  impl_->canvas = impl_->own_canvas.get();
}

SdlGui::SdlGui(Canvas* canvas) : impl_(std::make_unique<Impl>()) {
  impl_->canvas = canvas;
  impl_->ttf = TTF_Init() == 0;
  if (!impl_->ttf) Log::Error(std::string("cannot start SDL_ttf: ") + TTF_GetError());
}

SdlGui::~SdlGui() = default;

void SdlGui::BeginEvent(GuiEventType type, const GuiInput* input) {
  // The viewport is the scene's area of the window (all of it unless the shape is kept).
  int sw = 0, sh = 0;
  impl_->canvas->SceneSize(&sw, &sh);
  SetScreen({0, 0, static_cast<float>(sw), static_cast<float>(sh)});
  if (impl_->Resolve(Skin().font)) ClearTextCache();
  if (impl_->awaiting_font && impl_->later_font_here()) {
    // The glyphs left out are drawn now.
    impl_->awaiting_font = false;
    impl_->font_of.clear();
    ClearTextCache();
    RedrawNext();
  }
  // The host clears the frame just before the Repaint; the layers are composed on that colour.
  if (type == GuiEventType::Repaint && !impl_->pending_clear)
    impl_->clear = impl_->canvas->ClearColor();
  GuiCore::BeginEvent(type, input);
}

void SdlGui::SetFontOnTheWay(std::string path, std::function<bool()> here) {
  impl_->later_font = std::move(path);
  impl_->later_font_here = std::move(here);
  impl_->font_of.clear();
}

void SdlGui::UseSkin(GuiSkin* skin) {
  GuiCore::UseSkin(skin);
  if (impl_->Resolve(Skin().font)) ClearTextCache();
}

void SdlGui::ReleaseTextures() {
  ClearTextCache();
  impl_->canvas->ReleaseLayers();
  impl_->output_current = false;
}

void SdlGui::UseRenderer(SDL_Renderer* renderer) {
  impl_->own_canvas = MakeRendererCanvas(renderer);
  impl_->canvas = impl_->own_canvas.get();
  impl_->output_current = false;
}

void SdlGui::ClearTextCache() {
  impl_->Clear();
  ClearLayoutCache();
}

std::size_t SdlGui::CachedTextCount() const {
  return impl_->lines.size();
}

std::size_t SdlGui::ComposedLayerCount() const {
  return impl_->layers_held;
}

double SdlGui::MeanFilledPixels() const {
  return impl_->frames_drawn ? impl_->filled / static_cast<double>(impl_->frames_drawn) : 0;
}

float SdlGui::TextWidth(std::string_view line, int font_size) {
  return impl_->Width(line, font_size);
}

float SdlGui::LineHeight(int font_size) {
  TTF_Font* f = impl_->Font(impl_->primary, font_size);
  return f ? static_cast<float>(TTF_FontLineSkip(f)) : 1.2f * static_cast<float>(font_size);
}

// The draws [begin, end) onto the current target, which has the scene's size.
void SdlGui::Impl::Draw(const std::vector<GuiDraw>& draws, std::size_t begin, std::size_t end,
                        int ow, int oh) {
  Canvas& cv = *canvas;
  bool clipping = false;
  SDL_Rect current{};
  for (std::size_t i = begin; i < end; ++i) {
    const GuiDraw& d = draws[i];
    // Clip to whole pixels; the whole output needs no clip at all.
    const int x0 = std::max(0, static_cast<int>(std::floor(d.clip.x)));
    const int y0 = std::max(0, static_cast<int>(std::floor(d.clip.y)));
    const int x1 = std::min(ow, static_cast<int>(std::ceil(d.clip.x + d.clip.width)));
    const int y1 = std::min(oh, static_cast<int>(std::ceil(d.clip.y + d.clip.height)));
    if (x1 <= x0 || y1 <= y0) continue;
    const SDL_Rect clip{x0, y0, x1 - x0, y1 - y0};
    if (x0 == 0 && y0 == 0 && x1 == ow && y1 == oh) {
      if (clipping) cv.SetClip(nullptr);
      clipping = false;
    } else if (!clipping || !SDL_RectEquals(&clip, &current)) {
      cv.SetClip(&clip);
      clipping = true;
      current = clip;
    }
    const double whole = FilledPixels(d, clip);

    const Rgba8 mod = Bytes(d.color);
    switch (d.kind) {
      case GuiDraw::Kind::Picture: {
        const auto* t = dynamic_cast<const SdlTexture*>(d.picture.get());
        const void* handle = t ? cv.Handle(*t) : nullptr;
        if (!handle) break;
        // Whole-pixel sources, as SDL's renderer takes them; a cover crop is off by under a
        // picture pixel.
        const int sx0 = static_cast<int>(std::lround(d.source.x));
        const int sy0 = static_cast<int>(std::lround(d.source.y));
        const int sx1 = static_cast<int>(std::lround(d.source.x + d.source.width));
        const int sy1 = static_cast<int>(std::lround(d.source.y + d.source.height));
        const SDL_Rect src{sx0, sy0, std::max(1, sx1 - sx0), std::max(1, sy1 - sy0)};
        const SDL_FRect dst{d.center_x - d.dest.width / 2, d.center_y - d.dest.height / 2,
                            d.dest.width, d.dest.height};
        const PictureCoverage* coverage = d.alpha_blend ? t->Coverage() : nullptr;
        if (!coverage || !VisiblePieces(*coverage, src, dst, d.angle, clip, &squares, &pieces)) {
          filled += whole;
          cv.DrawPicture(handle, src, dst, d.angle, mod, d.alpha_blend);
          break;
        }
        for (const SDL_Rect& piece : pieces) {
          cv.SetClip(&piece);
          filled += FilledPixels(d, piece);
          cv.DrawPicture(handle, src, dst, d.angle, mod, d.alpha_blend);
        }
        clipping = true;
        current = {0, 0, 0, 0};  // the next draw sets its own clip
        break;
      }
      case GuiDraw::Kind::Text: {
        filled += whole;
        const Line* line = Rasterised(d.text, d.font_size);
        if (!line) break;
        // The raster hangs from dest's top left; its centre moves with the matrix.
        float ox = (static_cast<float>(line->w) - d.dest.width) / 2;
        float oy = (static_cast<float>(line->h) - d.dest.height) / 2;
        if (d.angle == 0) {
          const SDL_FRect dst{std::round(d.center_x - d.dest.width / 2),
                              std::round(d.center_y - d.dest.height / 2),
                              static_cast<float>(line->w), static_cast<float>(line->h)};
          cv.DrawLine(line->texture, dst, 0, mod);
        } else {
          const float a = d.angle * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
          const float rx = c * ox - s * oy, ry = s * ox + c * oy;
          ox = rx;
          oy = ry;
          const SDL_FRect dst{d.center_x + ox - static_cast<float>(line->w) / 2,
                              d.center_y + oy - static_cast<float>(line->h) / 2,
                              static_cast<float>(line->w), static_cast<float>(line->h)};
          cv.DrawLine(line->texture, dst, d.angle, mod);
        }
        break;
      }
      case GuiDraw::Kind::Fill: {
        filled += whole;
        if (d.angle == 0) {
          cv.FillRect({d.center_x - d.dest.width / 2, d.center_y - d.dest.height / 2, d.dest.width,
                       d.dest.height},
                      mod);
          break;
        }
        const float a = d.angle * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
        const float hw = d.dest.width / 2, hh = d.dest.height / 2;
        const float corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
        SDL_FPoint v[4];
        for (int corner = 0; corner < 4; ++corner)
          v[corner] = {d.center_x + c * corners[corner][0] - s * corners[corner][1],
                       d.center_y + s * corners[corner][0] + c * corners[corner][1]};
        cv.FillQuad(v, mod);
        break;
      }
    }
  }
  if (clipping) cv.SetClip(nullptr);
}

// The leading draws that the last frames share are drawn once into `layers`, over the
// colour the frame was cleared with, and copied as they are from then on: a static
// background of several blended pictures costs one unblended copy a frame. A prefix is
// taken once two frames in a row kept it, so an animation below it recomposes nothing.
void SdlGui::Impl::ComposeLayers(const std::vector<GuiDraw>& draws, int ow, int oh) {
  textures.resize(draws.size());
  for (std::size_t i = 0; i < draws.size(); ++i) {
    const auto* t = draws[i].kind == GuiDraw::Kind::Picture
                        ? dynamic_cast<const SdlTexture*>(draws[i].picture.get())
                        : nullptr;
    textures[i] = t ? canvas->Handle(*t) : nullptr;
  }
  same = 0;
  while (same < draws.size() && same < last.size() &&
         SameDraw(draws[same], textures[same], last[same], last_textures[same]))
    ++same;
  const bool same_frame = ow == layers_w && oh == layers_h && clear == layers_clear;
  if (!same_frame || same < layers_held) layers_held = 0;
  const std::size_t stable = std::min(same, last_same);
  if (layers_held == 0 && stable > 0 && canvas->BeginLayers(ow, oh, clear)) {
    Draw(draws, 0, stable, ow, oh);
    canvas->EndLayers();
    layers_held = stable;
    layers_w = ow;
    layers_h = oh;
    layers_clear = clear;
  }
  last = draws;
  last_textures = textures;
  last_same = same;
}

void SdlGui::Render(const std::vector<GuiDraw>& draws) {
  Impl& m = *impl_;
  const bool own_clear = m.pending_clear;
  m.pending_clear = false;
  m.drew = false;
  if (!drawing_) {
    m.output_current = false;
    return;
  }
  // Clips and the composed layers are the scene's size.
  int ow = 0, oh = 0;
  m.canvas->SceneSize(&ow, &oh);
  const std::size_t last_count = m.last.size();
  m.ComposeLayers(draws, ow, oh);
  ++m.frames_drawn;
  // The output still shows exactly this frame: nothing to draw, nothing to present.
  bool same_draws = m.same == draws.size() && last_count == draws.size();
  if (still_pixels_ > 0) {
    same_draws = m.shown.size() == draws.size();
    for (std::size_t i = 0; same_draws && i < draws.size(); ++i)
      same_draws =
          SameDraw(draws[i], m.textures[i], m.shown[i], m.shown_textures[i], still_pixels_);
  }
  const bool unchanged = own_clear && skip_unchanged_ && m.output_current && same_draws &&
                         ow == m.output_w && oh == m.output_h && m.clear == m.output_clear;
  if (unchanged) {
    m.Evict();
    return;
  }
  m.drew = true;
  if (own_clear) m.canvas->Clear(m.clear);
  std::size_t from = 0;
  if (m.layers_held > 0) {
    m.canvas->DrawLayers();
    m.filled += static_cast<double>(ow) * oh;
    from = m.layers_held;
  }
  m.Draw(draws, from, draws.size(), ow, oh);
  m.output_current = own_clear;
  if (still_pixels_ > 0) {
    m.shown = draws;
    m.shown_textures = m.textures;
  }
  m.output_clear = m.clear;
  m.output_w = ow;
  m.output_h = oh;
  m.Evict();
}

void SdlGui::ClearWith(const Color& c) {
  impl_->pending_clear = true;
  impl_->clear = Bytes(c);
}

void SdlGui::RedrawNext() {
  impl_->output_current = false;
}

bool SdlGui::FrameDrawn() const {
  return impl_->drew;
}

}  // namespace platform
