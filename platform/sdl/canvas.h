// Where SdlGui draws a frame: SDL's renderer (OpenGL), or a compositor on the CPU (pixman)
// for machines whose only OpenGL is a software rasteriser. SdlGui keeps one draw loop and
// hands each draw to the canvas the video backend made. Internal to the SDL backends;
// main thread only.
#pragma once

#include <SDL2/SDL_rect.h>
#include <SDL2/SDL_stdinc.h>

#include <memory>

struct SDL_Renderer;
struct SDL_Surface;
union pixman_image;

namespace platform {

class SdlTexture;
struct PictureJob;

struct Rgba8 {
  Uint8 r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba8&) const = default;
};

class Canvas {
 public:
  virtual ~Canvas() = default;

  // The scene's area, which every draw, clip and composed layer is relative to.
  virtual void SceneSize(int* w, int* h) = 0;
  // The colour the output was last cleared with.
  virtual Rgba8 ClearColor() = 0;
  // Fills the whole output (the scene's area and any bars around it).
  virtual void Clear(Rgba8 c) = 0;
  virtual void SetClip(const SDL_Rect* clip) = 0;  // null: the whole scene

  // What the decode worker does to a picture for this canvas (PictureJob::prepare); null: none.
  virtual SDL_Surface* (*Preparation() const)(SDL_Surface*) { return nullptr; }
  // Makes a decoded picture drawable and frees its CPU copy; false (job failed) when not.
  virtual bool Upload(PictureJob& job) = 0;
  // Gives back what Upload made.
  virtual void Evict(PictureJob& job) = 0;
  // What the picture is drawn from, decoding or uploading it as needed; null while it is not
  // there. Two draws of the same handle draw the same pixels.
  virtual const void* Handle(const SdlTexture& t) = 0;
  // `src` of the picture onto `dst` turned by `angle` degrees clockwise about its centre,
  // sampled bilinearly, tinted by `mod`, blended over the output or copied onto it.
  virtual void DrawPicture(const void* handle, const SDL_Rect& src, const SDL_FRect& dst,
                           float angle, Rgba8 mod, bool blend) = 0;

  // A rasterised line of text (white, its coverage in alpha), drawn in a colour.
  virtual void* MakeLine(SDL_Surface* white) = 0;
  virtual void FreeLine(void* line) = 0;
  virtual void DrawLine(void* line, const SDL_FRect& dst, float angle, Rgba8 c) = 0;

  virtual void FillRect(const SDL_FRect& r, Rgba8 c) = 0;
  virtual void FillQuad(const SDL_FPoint corners[4], Rgba8 c) = 0;

  // The composed layers: an image of the scene's size that draws go into between Begin and
  // End, then copied onto the output as one.
  virtual bool BeginLayers(int w, int h, Rgba8 clear) = 0;  // false: cannot; draw each frame
  virtual void EndLayers() = 0;
  virtual void DrawLayers() = 0;
  virtual void ReleaseLayers() = 0;  // before what they are drawn with goes
};

// The canvas on SDL's renderer (not owned).
std::unique_ptr<Canvas> MakeRendererCanvas(SDL_Renderer* renderer);

}  // namespace platform
