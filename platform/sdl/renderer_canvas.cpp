// The canvas on SDL's renderer: each draw one textured or filled primitive of the GL driver.
#include <SDL2/SDL.h>

#include "platform/log.h"
#include "platform/sdl/canvas.h"
#include "platform/sdl/picture_decoder.h"
#include "platform/sdl/sdl_texture.h"

namespace platform {

namespace {

// The renderer is borrowed and must outlive the canvas; the layers texture belongs to the canvas.
// BeginLayers points the renderer at that texture, EndLayers points it back at the window, and
// DrawLayers then copies the result.
class RendererCanvas : public Canvas {
 public:
  explicit RendererCanvas(SDL_Renderer* r) : r_(r) {}
  ~RendererCanvas() override {
    if (layers_) SDL_DestroyTexture(layers_);
  }

  void SceneSize(int* w, int* h) override {
    SDL_Rect viewport;
    SDL_RenderGetViewport(r_, &viewport);
    *w = viewport.w;
    *h = viewport.h;
  }
  Rgba8 ClearColor() override {
    Rgba8 c;
    SDL_GetRenderDrawColor(r_, &c.r, &c.g, &c.b, &c.a);
    return c;
  }
  void Clear(Rgba8 c) override {
    SDL_SetRenderDrawColor(r_, c.r, c.g, c.b, c.a);
    // SDL clears the whole target here, ignoring viewport and clip.
    SDL_RenderClear(r_);
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
  }
  // A null clip turns clipping off.
  void SetClip(const SDL_Rect* clip) override { SDL_RenderSetClipRect(r_, clip); }

  bool Upload(PictureJob& job) override { return UploadPicture(r_, job); }
  void Evict(PictureJob& job) override {
    // Clearing the pointer afterwards keeps a second call from destroying the texture twice.
    if (job.texture) SDL_DestroyTexture(job.texture);
    job.texture = nullptr;
  }
  const void* Handle(const SdlTexture& t) override { return t.Get(); }
  void DrawPicture(const void* handle, const SDL_Rect& src, const SDL_FRect& dst, float angle,
                   Rgba8 mod, bool blend) override {
    auto* tex = static_cast<SDL_Texture*>(const_cast<void*>(handle));
    // Tint, alpha and blend mode stay on the texture after a draw, so each draw sets them all
    // again.
    SDL_SetTextureColorMod(tex, mod.r, mod.g, mod.b);
    SDL_SetTextureAlphaMod(tex, mod.a);
    SDL_SetTextureBlendMode(tex, blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    if (angle == 0)
      SDL_RenderCopyF(r_, tex, &src, &dst);
    else
      SDL_RenderCopyExF(r_, tex, &src, &dst, angle, nullptr, SDL_FLIP_NONE);
  }

  void* MakeLine(SDL_Surface* white) override {
    SDL_Texture* t = SDL_CreateTextureFromSurface(r_, white);
    // The line is kept white so that the colour mod in DrawLine gives exactly the colour asked
    // for.
    if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
  }
  void FreeLine(void* line) override { SDL_DestroyTexture(static_cast<SDL_Texture*>(line)); }
  void DrawLine(void* line, const SDL_FRect& dst, float angle, Rgba8 c) override {
    auto* tex = static_cast<SDL_Texture*>(line);
    SDL_SetTextureColorMod(tex, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(tex, c.a);
    if (angle == 0)
      SDL_RenderCopyF(r_, tex, nullptr, &dst);
    else
      SDL_RenderCopyExF(r_, tex, nullptr, &dst, angle, nullptr, SDL_FLIP_NONE);
  }

  void FillRect(const SDL_FRect& r, Rgba8 c) override {
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r_, c.r, c.g, c.b, c.a);
    SDL_RenderFillRectF(r_, &r);
  }
  void FillQuad(const SDL_FPoint corners[4], Rgba8 c) override {
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
    SDL_Vertex v[4];
    // Every corner has the same colour, so the fill is even; with no texture the coordinates play
    // no part.
    for (int k = 0; k < 4; ++k) {
      v[k].position = corners[k];
      v[k].color = {c.r, c.g, c.b, c.a};
      v[k].tex_coord = {0, 0};
    }
    // Two triangles sharing the diagonal from 0 to 2, so the corners must run round the outline.
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(r_, nullptr, v, 4, indices, 6);
  }

  bool BeginLayers(int w, int h, Rgba8 clear) override {
    // After a failed creation every call returns false at once, so the warning is not logged each
    // frame; ReleaseLayers allows another try.
    if (!usable_) return false;
    if (layers_ && (w != w_ || h != h_)) {
      SDL_DestroyTexture(layers_);
      layers_ = nullptr;
    }
    if (!layers_) {
      layers_ = SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
      if (!layers_) {
        Log::Warning(std::string("drawing every layer each frame (no target texture: ") +
                     SDL_GetError() + ")");
        usable_ = false;
        return false;
      }
      // The finished layers replace what is under them instead of blending a second time.
      SDL_SetTextureBlendMode(layers_, SDL_BLENDMODE_NONE);
      SDL_SetTextureScaleMode(layers_, SDL_ScaleModeNearest);
      w_ = w;
      h_ = h;
    }
    // A failure here leaves `usable_` set and the texture in place, so the next call tries again.
    if (SDL_SetRenderTarget(r_, layers_) != 0) return false;
    SDL_SetRenderDrawColor(r_, clear.r, clear.g, clear.b, clear.a);
    SDL_RenderClear(r_);
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_BLEND);
    return true;
  }
  // A null target means the window again.
  void EndLayers() override { SDL_SetRenderTarget(r_, nullptr); }
  // Null rects copy the whole texture over the whole viewport. Call it after EndLayers, as a
  // texture cannot be drawn into itself.
  void DrawLayers() override { SDL_RenderCopy(r_, layers_, nullptr, nullptr); }
  void ReleaseLayers() override {
    if (layers_) SDL_DestroyTexture(layers_);
    layers_ = nullptr;
    // Forgets an earlier failure, so the next BeginLayers tries to create the texture again.
    usable_ = true;
  }

 private:
  SDL_Renderer* r_;
  SDL_Texture* layers_ = nullptr;
  // The size `layers_` was created with; a different request makes BeginLayers replace it.
  int w_ = 0, h_ = 0;
  bool usable_ = true;
};

}  // namespace

std::unique_ptr<Canvas> MakeRendererCanvas(SDL_Renderer* renderer) {
  return std::make_unique<RendererCanvas>(renderer);
}

}  // namespace platform
