// PixmanCanvas: each draw one composite into the window surface (or the composed layers).
// Pictures keep straight alpha as GL's textures do: GL interpolates colour and alpha apart
// and blends src·a + dst·(1 − a), which at a soft edge beside clear texels is not what
// interpolating premultiplied texels gives, so pictures with alpha (and turned ones) are
// blended by BlendPicture; fills, text and opaque pictures by pixman.
#include "platform/sdl/pixman_canvas.h"

#include <SDL2/SDL.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/log.h"
#include "platform/sdl/picture_decoder.h"
#include "platform/sdl/pixman_blend.h"
#include "platform/sdl/sdl_texture.h"

namespace platform {

namespace {

// Zero stands for any other format, and SetOutput turns it into false. The four accepted formats
// all take 4 bytes a pixel, which the `scene.x * 4` offsets depend on.
pixman_format_code_t PixmanFormat(Uint32 sdl) {
  switch (sdl) {
    case SDL_PIXELFORMAT_ARGB8888:
      return PIXMAN_a8r8g8b8;
    case SDL_PIXELFORMAT_RGB888:
      return PIXMAN_x8r8g8b8;
    case SDL_PIXELFORMAT_ABGR8888:
      return PIXMAN_a8b8g8r8;
    case SDL_PIXELFORMAT_BGR888:
      return PIXMAN_x8b8g8r8;
    default:
      return static_cast<pixman_format_code_t>(0);
  }
}

// Widens 8-bit channels to pixman's 16 bits (255 × 0x101 = 65535) and scales colour by alpha in
// the same step, rounding to nearest. With r = 255 and a = 128, red becomes 255 · 128 · 257 / 255
// = 32896, the same as the alpha, so no channel exceeds it.
pixman_color_t Premultiplied(Rgba8 c) {
  const auto channel = [&](Uint8 v) {
    return static_cast<uint16_t>((static_cast<unsigned>(v) * c.a * 0x101u + 127) / 255);
  };
  return {channel(c.r), channel(c.g), channel(c.b), static_cast<uint16_t>(c.a * 0x101u)};
}

// 16.16 fixed point, rounded to nearest: 1.5 becomes 98304. The value must lie within about ±32768
// to fit.
pixman_fixed_t Fixed(double v) {
  return static_cast<pixman_fixed_t>(std::lround(v * 65536.0));
}

// The pixels whose centres lie in [a, b): the GL rasteriser's rule across.
void Span(float a, float b, int* from, int* to) {
  *from = static_cast<int>(std::ceil(a - 0.5f));
  *to = static_cast<int>(std::ceil(b - 0.5f));
}

// Down the window, whose rows SDL turns upside down for GL, the rule takes (a, b] instead;
// a target texture keeps them the right way up.
void SpanDown(float a, float b, bool window, int* from, int* to) {
  // The two rules differ only where an edge falls on a pixel centre. From 0.5 to 2.5, Span gives
  // pixels 0 and 1, while the window rule below gives 1 and 2.
  if (!window) return Span(a, b, from, to);
  *from = static_cast<int>(std::floor(a - 0.5f)) + 1;
  *to = static_cast<int>(std::floor(b - 0.5f)) + 1;
}

// Maps output points into `src` space for a draw of `src` onto `dst` turned by `angle`.
void DrawTransform(const SDL_FRect& src, const SDL_FRect& dst, float angle, pixman_transform_t* t) {
  // Source texels per output pixel. DrawPicture returns early on an empty `dst`, which would
  // divide by zero here.
  const double sx = src.w / dst.w, sy = src.h / dst.h;
  const double a = angle * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a);
  // The turn is about the centre of `dst`, as SDL's renderer does when it is given no centre.
  const double cx = dst.x + dst.w / 2.0, cy = dst.y + dst.h / 2.0;
  // Output point P: unturned Q = C + R(−angle)(P − C), then into the source.
  const double m00 = c * sx, m01 = s * sx;
  const double m10 = -s * sy, m11 = c * sy;
  // Where output point (0, 0) lands once unturned; with the 2 × 2 part above it fixes the whole
  // mapping.
  const double qx0 = cx - c * cx - s * cy, qy0 = cy + s * cx - c * cy;
  // At angle 0 with `src` (0, 0, 200, 100) and `dst` (10, 20, 100, 50), sx is 2 and tx is (0 − 10)
  // · 2 = −20, so output x = 10 maps to texel 0 and x = 110 to 200.
  const double tx = (qx0 - dst.x) * sx + src.x, ty = (qy0 - dst.y) * sy + src.y;
  // Supplies the bottom row 0 0 1, which keeps the mapping affine; only the upper two rows are
  // filled in below.
  pixman_transform_init_identity(t);
  t->matrix[0][0] = Fixed(m00);
  t->matrix[0][1] = Fixed(m01);
  t->matrix[0][2] = Fixed(tx);
  t->matrix[1][0] = Fixed(m10);
  t->matrix[1][1] = Fixed(m11);
  t->matrix[1][2] = Fixed(ty);
}

// The bounding box of `dst` turned by `angle`, in whole pixels.
SDL_Rect TurnedBox(const SDL_FRect& dst, float angle) {
  // Absolute sine and cosine make the half extents hold in every quadrant: 100 × 20 turned by 90°
  // gives about 10 across and 50 down. Rounding goes outwards, so the box can hold pixels the
  // picture does not touch.
  const float a = angle * 3.14159265f / 180, c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
  const float hw = (c * dst.w + s * dst.h) / 2, hh = (s * dst.w + c * dst.h) / 2;
  const float cx = dst.x + dst.w / 2, cy = dst.y + dst.h / 2;
  const int x0 = static_cast<int>(std::floor(cx - hw)), y0 = static_cast<int>(std::floor(cy - hh));
  const int x1 = static_cast<int>(std::ceil(cx + hw)), y1 = static_cast<int>(std::ceil(cy + hh));
  return {x0, y0, x1 - x0, y1 - y0};
}

// What the `void*` of MakeLine points to. The size is kept beside the mask because DrawLine needs
// it both as the extent of a plain copy and as the source rect of a turned one.
struct LineMask {
  pixman_image_t* image = nullptr;
  int w = 0, h = 0;
};

// Draws go to `target_`, which is `scene_` after SetOutput and `layers_` between BeginLayers and
// EndLayers; until one of them has set it, draws return without effect. `out_` and `scene_` are
// two views of the same surface memory, each with its own clip, so Clear can reach the whole
// window while draws stay inside the scene.
class Pixman : public PixmanCanvas {
 public:
  // Drops the images made here. The memory behind `out_` and `scene_` was passed in to pixman, so
  // releasing them leaves the window surface's pixels alone.
  ~Pixman() override {
    if (out_) pixman_image_unref(out_);
    if (scene_) pixman_image_unref(scene_);
    if (layers_) pixman_image_unref(layers_);
  }

  bool SetOutput(SDL_Surface* surface, const SDL_Rect& scene) override {
    const pixman_format_code_t f =
        surface ? PixmanFormat(surface->format->format) : static_cast<pixman_format_code_t>(0);
    // A null surface or an unknown format is refused before any member changes, so an earlier
    // output stays in use.
    if (!f) return false;
    // The pixel pointer is compared too, since a surface can keep its address while its buffer is
    // replaced. On a match the images, their clips and `target_` all stay as they are.
    if (surface == surface_ && surface->pixels == pixels_ && surface->w == surface_w_ &&
        surface->h == surface_h_ && SDL_RectEquals(&scene, &rect_))
      return true;
    surface_w_ = surface->w;
    surface_h_ = surface->h;
    if (out_) pixman_image_unref(out_);
    if (scene_) pixman_image_unref(scene_);
    surface_ = surface;
    pixels_ = surface->pixels;
    rect_ = scene;
    out_ = pixman_image_create_bits(f, surface->w, surface->h,
                                    static_cast<uint32_t*>(surface->pixels), surface->pitch);
    // First byte of the scene: at (10, 5) with a pitch of 3200 that is 5 · 3200 + 10 · 4 = 16040
    // bytes in. Sharing the surface's pitch lets `scene_` step over the rest of each window row,
    // and its coordinates start at (0, 0) in the scene's corner.
    auto* origin = static_cast<uint8_t*>(surface->pixels) +
                   static_cast<std::ptrdiff_t>(scene.y) * surface->pitch + scene.x * 4;
    scene_ = pixman_image_create_bits(f, scene.w, scene.h, reinterpret_cast<uint32_t*>(origin),
                                      surface->pitch);
    // The new image has no clip, so the recorded one is dropped with it; otherwise Blended would
    // go on cutting to a rect that pixman no longer applies.
    target_ = scene_;
    scene_clip_ = nullptr;
    return out_ && scene_;
  }

  const std::uint8_t* ScenePixels(int* pitch, Uint32* format) override {
    // With no output, `*pitch` and `*format` are left unwritten, so test the result before reading
    // them.
    if (!surface_) return nullptr;
    *pitch = surface_->pitch;
    *format = surface_->format->format;
    return static_cast<const std::uint8_t*>(surface_->pixels) +
           static_cast<std::ptrdiff_t>(rect_.y) * surface_->pitch + rect_.x * 4;
  }

  void SceneSize(int* w, int* h) override {
    *w = rect_.w;
    *h = rect_.h;
  }
  Rgba8 ClearColor() override { return clear_; }
  void Clear(Rgba8 c) override {
    // Kept before the output check, so ClearColor reports it even while there is nothing to clear.
    clear_ = c;
    if (!out_) return;
    // Alpha is forced to 255, so the window is cleared to an opaque colour whatever `c.a` holds;
    // `clear_` keeps the alpha as given.
    const pixman_color_t color = Premultiplied({c.r, c.g, c.b, 255});
    const pixman_box32_t all{0, 0, surface_->w, surface_->h};
    // Fills obey the image's clip, so it is lifted first. Only `out_` is touched: the scene's clip
    // lives on `scene_` and survives a Clear.
    pixman_image_set_clip_region32(out_, nullptr);
    pixman_image_fill_boxes(PIXMAN_OP_SRC, out_, &color, 1, &all);
  }
  void SetClip(const SDL_Rect* clip) override {
    if (!target_) return;
    // A reference to the pointer that belongs to the current target, so the assignments below
    // update the right record and the scene's clip outlasts a pass over the layers.
    SDL_Rect*& kept = target_ == layers_ ? layers_clip_ : scene_clip_;
    kept = nullptr;
    if (!clip) {
      pixman_image_set_clip_region32(target_, nullptr);
      return;
    }
    // The rect is copied into a member, so the caller's need not outlive the call.
    kept = target_ == layers_ ? &layers_clip_rect_ : &scene_clip_rect_;
    *kept = *clip;
    pixman_region32_t region;
    pixman_region32_init_rect(&region, clip->x, clip->y, static_cast<unsigned>(clip->w),
                              static_cast<unsigned>(clip->h));
    pixman_image_set_clip_region32(target_, &region);
    // The image holds its own copy of the region, so this one can go at once.
    pixman_region32_fini(&region);
  }

  bool Upload(PictureJob& job) override {
    // Any other state leaves the job untouched. The acquire load keeps the reads of `job.surface`
    // and `job.prepared` below from moving ahead of this check.
    if (job.state.load(std::memory_order_acquire) != PictureJob::Decoded) return false;
    SDL_Surface* s = job.surface;
    // Ownership moves to `s`, so the job no longer refers to a surface that may be freed or
    // replaced below.
    job.surface = nullptr;
    // May free `s` and return another surface or null, so only the returned pointer counts from
    // here on.
    if (!job.prepared) s = PreparedForPixman(s);  // decoded on the main thread
    // Preparation leaves just ARGB or RGB, so the alpha mask alone picks the format. DrawPicture
    // later reads that format back to tell pictures with alpha from opaque ones.
    pixman_image_t* image =
        s ? pixman_image_create_bits(s->format->Amask ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, s->w,
                                     s->h, static_cast<uint32_t*>(s->pixels), s->pitch)
          : nullptr;
    if (!image) {
      // No image took the surface over, so it is still ours to free.
      if (s) SDL_FreeSurface(s);
      job.error = "cannot make the picture drawable";
      job.state.store(PictureJob::Failed, std::memory_order_release);
      return false;
    }
    // The image draws from the surface's pixels and frees them when it goes.
    pixman_image_set_destroy_function(
        image,
        [](pixman_image_t*, void* surface) { SDL_FreeSurface(static_cast<SDL_Surface*>(surface)); },
        s);
    pixman_image_set_filter(image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    job.image = image;
    job.free_image = [](pixman_image_t* i) { pixman_image_unref(i); };
    // Stored last and with release, so a thread that loads Uploaded with acquire also sees the
    // image and its free function.
    job.state.store(PictureJob::Uploaded, std::memory_order_release);
    return true;
  }
  // Gives the conversion out as a plain function so that it can run ahead of Upload, which skips
  // it when `job.prepared` is set.
  SDL_Surface* (*Preparation() const)(SDL_Surface*) override { return PreparedForPixman; }
  void Evict(PictureJob& job) override {
    // When the last reference goes, the destroy function set in Upload frees the surface as well.
    // Clearing the pointer makes a second call harmless; `job.state` is not changed.
    if (job.image) pixman_image_unref(job.image);
    job.image = nullptr;
  }
  const void* Handle(const SdlTexture& t) override { return t.Image(); }

  void DrawPicture(const void* handle, const SDL_Rect& src, const SDL_FRect& dst, float angle,
                   Rgba8 mod, bool blend) override {
    if (dst.w <= 0 || dst.h <= 0 || !target_) return;
    auto* image = static_cast<pixman_image_t*>(const_cast<void*>(handle));
    const SDL_FRect fsrc{static_cast<float>(src.x), static_cast<float>(src.y),
                         static_cast<float>(src.w), static_cast<float>(src.h)};
    pixman_transform_t t;
    DrawTransform(fsrc, dst, angle, &t);
    SDL_Rect box;
    if (angle == 0) {
      // The box keeps the draw in its rect.
      int x0, x1, y0, y1;
      // With x = 10.4 and a width of 5, the centres between 10.4 and 15.4 are those of pixels 10
      // to 14, so the box starts at 10 and is 5 wide.
      Span(dst.x, dst.x + dst.w, &x0, &x1);
      // Only the scene follows the window's rule for rows; `layers_` stands in for a target
      // texture and takes the plain one.
      SpanDown(dst.y, dst.y + dst.h, target_ == scene_, &y0, &y1);
      box = {x0, y0, x1 - x0, y1 - y0};
    } else {
      // The box of a turned picture has corners the picture does not cover, and an unblended copy
      // would overwrite them, hence the forced blend.
      box = TurnedBox(dst, angle);
      blend = true;
    }
    if (box.w <= 0 || box.h <= 0) return;
    const bool white = mod == Rgba8{255, 255, 255, 255};
    const bool straight = pixman_image_get_format(image) == PIXMAN_a8r8g8b8;
    // Every turned draw leaves here, because `blend` was set for it above, so the code below deals
    // with unturned draws only. Edge clamping is asked for just when the picture is not turned.
    if ((straight || angle != 0) && blend) return Blended(image, t, box, angle == 0, mod);
    // Opaque pictures and unblended copies: pixman's own paths. Edge texels repeat, as the GL
    // sampler clamps.
    pixman_image_t* from = image;
    // A second view of the same pixels in a format without alpha: nothing is copied, and the view
    // must be released before the picture goes, which happens at the end of this call.
    if (straight) {
      // An unblended copy takes the colour as it is, as GL's does.
      from = pixman_image_create_bits(PIXMAN_x8r8g8b8, pixman_image_get_width(image),
                                      pixman_image_get_height(image), pixman_image_get_data(image),
                                      pixman_image_get_stride(image));
      if (!from) return;
      pixman_image_set_filter(from, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    // The transform stays on the image after a draw, so it is set anew each time.
    pixman_image_set_transform(from, &t);
    pixman_image_set_repeat(from, PIXMAN_REPEAT_PAD);
    pixman_image_t* mask = nullptr;
    if (!white) {
      // A tint multiplies every channel: a component-alpha mask does exactly that.
      const pixman_color_t m{static_cast<uint16_t>(mod.r * 0x101u * mod.a / 255),
                             static_cast<uint16_t>(mod.g * 0x101u * mod.a / 255),
                             static_cast<uint16_t>(mod.b * 0x101u * mod.a / 255),
                             static_cast<uint16_t>(mod.a * 0x101u)};
      mask = pixman_image_create_solid_fill(&m);
      if (mod.r != 255 || mod.g != 255 || mod.b != 255) pixman_image_set_component_alpha(mask, 1);
      blend = true;
    }
    // The source offset repeats the box's position because the transform expects output
    // coordinates; with 0, 0 the picture would be sampled shifted by the box's corner.
    pixman_image_composite32(blend ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, from, mask, target_, box.x,
                             box.y, 0, 0, box.x, box.y, box.w, box.h);
    if (mask) pixman_image_unref(mask);
    if (from != image) pixman_image_unref(from);
  }

  // A picture with straight alpha, or a turned one, blended as GL blends it within the clip.
  void Blended(pixman_image_t* image, const pixman_transform_t& t, const SDL_Rect& box, bool clamp,
               Rgba8 mod) {
    // pixman reports strides in bytes, the unit Pixels32 uses.
    const Pixels32 src{pixman_image_get_data(image), pixman_image_get_width(image),
                       pixman_image_get_height(image), pixman_image_get_stride(image)};
    const Pixels32 dst{pixman_image_get_data(target_), pixman_image_get_width(target_),
                       pixman_image_get_height(target_), pixman_image_get_stride(target_)};
    // BlendPicture writes straight into the target's memory, where pixman's own clip does not
    // apply, so the bounds, the recorded clip and the box are intersected by hand. In an 800 × 600
    // target, a clip of (100, 100, 50, 50) and a box of (140, 90, 40, 40) leave (140, 100, 10,
    // 30).
    SDL_Rect area{0, 0, dst.w, dst.h};
    const SDL_Rect* clip = target_ == layers_ ? layers_clip_ : scene_clip_;
    if (clip && !SDL_IntersectRect(&area, clip, &area)) return;
    if (!SDL_IntersectRect(&area, &box, &area)) return;
    PictureBlend how;
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < 3; ++k) how.m[r][k] = t.matrix[r][k];
    how.clamp = clamp;
    how.opaque = pixman_image_get_format(image) != PIXMAN_a8r8g8b8;
    // Pictures are stored with blue in the low byte, but the window may have red there, so the
    // target's format decides whether the two trade places.
    const pixman_format_code_t to = pixman_image_get_format(target_);
    how.swap_rb = to == PIXMAN_a8b8g8r8 || to == PIXMAN_x8b8g8r8;
    // The tint is packed in the target's byte order. A mod of (255, 128, 0, 255) becomes
    // 0xFFFF8000 with blue lowest and 0xFF0080FF when swapped.
    const Uint32 first = how.swap_rb ? mod.r : mod.b, third = how.swap_rb ? mod.b : mod.r;
    how.tint =
        static_cast<Uint32>(mod.a) << 24 | third << 16 | static_cast<Uint32>(mod.g) << 8 | first;
    BlendPicture(src, how, dst, area.x, area.y, area.x + area.w, area.y + area.h);
  }

  void* MakeLine(SDL_Surface* white) override {
    // Converting puts alpha in the top byte, where the loop below reads it. `white` stays the
    // caller's; only a converted copy is freed here.
    SDL_Surface* s = white->format->format == SDL_PIXELFORMAT_ARGB8888
                         ? white
                         : SDL_ConvertSurfaceFormat(white, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!s) return nullptr;
    auto* line = new LineMask;
    line->w = s->w;
    line->h = s->h;
    // Given no bits, pixman allocates them and chooses the stride.
    line->image = pixman_image_create_bits(PIXMAN_a8, s->w, s->h, nullptr, 0);
    if (line->image) {
      auto* bits = reinterpret_cast<uint8_t*>(pixman_image_get_data(line->image));
      // Rows are padded to whole 32-bit words, so a mask 5 wide has a stride of 8; indexing by
      // width would skew every row after the first.
      const int stride = pixman_image_get_stride(line->image);
      SDL_LockSurface(s);
      for (int y = 0; y < s->h; ++y) {
        const auto* row = reinterpret_cast<const Uint32*>(
            static_cast<const uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch);
        // Only alpha is kept, as coverage. The colour arrives with each DrawLine, so one mask
        // serves any colour.
        for (int x = 0; x < s->w; ++x)
          bits[static_cast<std::ptrdiff_t>(y) * stride + x] = static_cast<uint8_t>(row[x] >> 24);
      }
      SDL_UnlockSurface(s);
      pixman_image_set_filter(line->image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    if (s != white) SDL_FreeSurface(s);
    if (!line->image) {
      delete line;
      return nullptr;
    }
    return line;
  }
  void FreeLine(void* line) override {
    auto* l = static_cast<LineMask*>(line);
    if (!l) return;
    pixman_image_unref(l->image);
    delete l;
  }
  void DrawLine(void* line, const SDL_FRect& dst, float angle, Rgba8 c) override {
    auto* l = static_cast<LineMask*>(line);
    // A fully clear colour would change nothing under OVER.
    if (!target_ || c.a == 0) return;
    const pixman_color_t color = Premultiplied(c);
    pixman_image_t* solid = pixman_image_create_solid_fill(&color);
    // Unturned text is copied texel for texel at the mask's own size: `dst` gives only the corner,
    // cut to whole pixels (10.7 becomes 10). The transform is reset because an earlier turned draw
    // leaves its matrix on the mask.
    if (angle == 0) {
      pixman_image_set_transform(l->image, nullptr);
      pixman_image_set_repeat(l->image, PIXMAN_REPEAT_NONE);
      const int x = static_cast<int>(dst.x), y = static_cast<int>(dst.y);
      pixman_image_composite32(PIXMAN_OP_OVER, solid, l->image, target_, 0, 0, 0, 0, x, y, l->w,
                               l->h);
    } else {
      pixman_transform_t t;
      DrawTransform({0, 0, static_cast<float>(l->w), static_cast<float>(l->h)}, dst, angle, &t);
      pixman_image_set_transform(l->image, &t);
      // Samples outside the mask count as clear, so the corners of the turned box keep what was
      // there.
      pixman_image_set_repeat(l->image, PIXMAN_REPEAT_NONE);
      const SDL_Rect box = TurnedBox(dst, angle);
      // The mask's offset matches the box for the same reason as in DrawPicture: the transform
      // takes output coordinates. The solid colour is the same everywhere and needs none.
      pixman_image_composite32(PIXMAN_OP_OVER, solid, l->image, target_, 0, 0, box.x, box.y, box.x,
                               box.y, box.w, box.h);
    }
    pixman_image_unref(solid);
  }

  void FillRect(const SDL_FRect& r, Rgba8 c) override {
    if (!target_ || c.a == 0) return;
    int x0, x1, y0, y1;
    Span(r.x, r.x + r.w, &x0, &x1);
    SpanDown(r.y, r.y + r.h, target_ == scene_, &y0, &y1);
    // A rect that covers no pixel centre draws nothing: from x = 0.6 to 1.0 both ends round to 1.
    if (x1 <= x0 || y1 <= y0) return;
    const pixman_color_t color = Premultiplied(c);
    pixman_image_t* solid = pixman_image_create_solid_fill(&color);
    // For an opaque colour SRC gives the same pixels as OVER without having to read the target.
    pixman_image_composite32(c.a == 255 ? PIXMAN_OP_SRC : PIXMAN_OP_OVER, solid, nullptr, target_,
                             0, 0, 0, 0, x0, y0, x1 - x0, y1 - y0);
    pixman_image_unref(solid);
  }
  void FillQuad(const SDL_FPoint corners[4], Rgba8 c) override {
    if (!target_ || c.a == 0) return;
    const auto point = [&](int k) {
      return pixman_point_fixed_t{Fixed(corners[k].x), Fixed(corners[k].y)};
    };
    // The corners must run round the outline, since both triangles share the diagonal from 0 to 2.
    const pixman_triangle_t tris[2] = {{point(0), point(1), point(2)},
                                       {point(0), point(2), point(3)}};
    const pixman_color_t color = Premultiplied(c);
    pixman_image_t* solid = pixman_image_create_solid_fill(&color);
    // Both triangles are gathered in one 8-bit coverage mask before the colour goes on once, so a
    // translucent colour is not laid twice along the diagonal.
    pixman_composite_triangles(PIXMAN_OP_OVER, solid, target_, PIXMAN_a8, 0, 0, 0, 0, 2, tris);
    pixman_image_unref(solid);
  }

  bool BeginLayers(int w, int h, Rgba8 clear) override {
    // The image is reused from call to call and made again only when the size changes.
    if (layers_ && (w != layers_w_ || h != layers_h_)) {
      pixman_image_unref(layers_);
      layers_ = nullptr;
    }
    if (!layers_) {
      layers_ = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, nullptr, 0);
      if (!layers_) return false;
      layers_w_ = w;
      layers_h_ = h;
    }
    // The layers have no alpha channel, so the clear colour is taken as opaque.
    const pixman_color_t color = Premultiplied({clear.r, clear.g, clear.b, 255});
    const pixman_box32_t all{0, 0, w, h};
    // A reused image still carries its last clip, which would confine the fill. The record is
    // reset along with it so that Blended agrees.
    pixman_image_set_clip_region32(layers_, nullptr);
    layers_clip_ = nullptr;
    pixman_image_fill_boxes(PIXMAN_OP_SRC, layers_, &color, 1, &all);
    target_ = layers_;
    return true;
  }
  // The scene's clip was kept apart from the layers', so it applies again at once.
  void EndLayers() override { target_ = scene_; }
  void ReleaseLayers() override {
    // Call it after EndLayers: `target_` is not reset here and must not be left on the released
    // image.
    if (layers_) pixman_image_unref(layers_);
    layers_ = nullptr;
  }
  void DrawLayers() override {
    if (!layers_ || !target_) return;
    // A plain copy at the scene's top left corner, unscaled and within the target's clip. It
    // belongs after EndLayers, when the target is the scene again.
    pixman_image_composite32(PIXMAN_OP_SRC, layers_, nullptr, target_, 0, 0, 0, 0, 0, 0, layers_w_,
                             layers_h_);
  }

 private:
  SDL_Surface* surface_ = nullptr;
  // The buffer `out_` and `scene_` were made over, compared in SetOutput to notice a new one.
  void* pixels_ = nullptr;
  int surface_w_ = 0, surface_h_ = 0;
  // The scene's place in the surface, in pixels.
  SDL_Rect rect_{0, 0, 0, 0};
  pixman_image_t* out_ = nullptr;    // the whole surface
  pixman_image_t* scene_ = nullptr;  // the scene's area of it
  pixman_image_t* layers_ = nullptr;
  // The size `layers_` was made with; it means something only while that image exists.
  int layers_w_ = 0, layers_h_ = 0;
  pixman_image_t* target_ = nullptr;  // where draws go now
  // Each image's clip as last set (pixman keeps it but does not give it back); null: none.
  SDL_Rect* scene_clip_ = nullptr;
  SDL_Rect* layers_clip_ = nullptr;
  // Storage the two clip pointers refer to when set. They point into this very object, so a copied
  // canvas would refer to the original's rects.
  SDL_Rect scene_clip_rect_{}, layers_clip_rect_{};
  Rgba8 clear_{0, 0, 0, 255};
};

}  // namespace

std::unique_ptr<PixmanCanvas> MakePixmanCanvas() {
  return std::make_unique<Pixman>();
}

SDL_Surface* PreparedForPixman(SDL_Surface* s) {
  if (!s) return nullptr;
  SDL_PixelFormat* f = s->format;
  // A palette counts as alpha because its entries can carry some, and a colour key because it
  // marks clear pixels.
  bool alpha = f->Amask != 0 || f->palette != nullptr || SDL_HasColorKey(s);
  if (alpha && f->format == SDL_PIXELFORMAT_ARGB8888) {
    // A picture whose every pixel is opaque takes pixman's fast paths.
    alpha = false;
    for (int y = 0; y < s->h && !alpha; ++y) {
      const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) +
                                                        static_cast<std::ptrdiff_t>(y) * s->pitch);
      // Alpha is the top byte, so any value under 0xff000000 is not fully opaque: 0xfeffffff is
      // caught, 0xff000000 is not. The scan stops at the first such pixel.
      for (int x = 0; x < s->w && !alpha; ++x) alpha = row[x] < 0xff000000u;
    }
  }
  const Uint32 want = alpha ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888;
  // A surface already in the wanted format comes back as it is, with nothing allocated.
  if (f->format == want) return s;
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(s, want, 0);
  // Freed even when the conversion failed, so after a null result the caller must not touch `s`
  // again.
  SDL_FreeSurface(s);
  return converted;
}

}  // namespace platform
