// The SDL2 video backend: a window, or an offscreen surface in headless mode, with
// SDL's renderer on OpenGL (software renderer only where no GL driver exists).
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend/window_shape.h"
#include "platform/gui.h"
#include "platform/input.h"
#include "platform/sdl/pixman_canvas.h"
#include "platform/texture.h"

struct SDL_Renderer;

namespace platform {

// What happened to the window or the audio outputs, apart from the input it gave.
struct WindowEvent {
  // Exposed: the window's pixels were lost and must be drawn again.
  enum class Type {
    Quit,
    Resized,
    Exposed,
    AudioAdded,    // an audio output appeared
    AudioRemoved,  // device: the id of the output that went away
  };
  Type type = Type::Quit;
  std::uint32_t device = 0;
};

// Where a window opens: at (x, y) or centred on the first display, w × h pixels.
struct WindowPlace {
  bool centred = true;
  int x = 0, y = 0;
  int w = 540, h = 960;
};

// The pictures from files that hold a texture (as of the last sweep) and how often one
// was uploaded or gave its texture back since the start.
struct PictureStats {
  int resident = 0;
  std::size_t resident_bytes = 0;
  int uploads = 0;
  int evictions = 0;
  int unforeseen = 0;  // draws after the first frame that no earlier frame asked for
  int waiting = 0;     // frames that drew a picture from a file before it was there
};

class SdlVideo {
 public:
  // headless: offscreen driver; no X or Wayland display needed.
  static std::unique_ptr<SdlVideo> Create(bool headless, int width, int height,
                                          std::string* error) {
    WindowPlace place;
    place.w = width;
    place.h = height;
    return Create(headless, place, error);
  }
  // With `cpu`, frames are composed by it into the window's own surface and no GL driver is
  // loaded; else SDL's renderer on OpenGL draws them.
  static std::unique_ptr<SdlVideo> Create(bool headless, const WindowPlace& place,
                                          std::string* error,
                                          std::unique_ptr<PixmanCanvas> cpu = nullptr);
  ~SdlVideo();

  // The scene keeps the shape shape_w : shape_h (the window's at creation unless set):
  // it is drawn at the largest size of that shape that fits the window, centred, and
  // Width/Height, pointer positions and screenshots are those of that area.
  void SetSceneShape(int shape_w, int shape_h);
  int Width() const;  // current scene size in pixels
  int Height() const;
  WindowRect Scene() const { return scene_; }  // in the window's output pixels
  // Where the window's frame begins on the desktop (the place Create asks for) and the
  // size of its inside.
  WindowRect WindowGeometry() const;
  void SetIcon(const std::string& png_path);  // the window's icon; a missing file is skipped
  const std::string& RendererName() const { return renderer_name_; }
  Textures& GetTextures();
  SDL_Renderer* Renderer() const { return renderer_; }  // null on the CPU compositor
  Canvas* GetCanvas() const { return canvas_.get(); }   // what SdlGui draws on

  // The events since the last call, once a frame: the window's are returned, its input
  // goes to `input` (dropped when null).
  std::vector<WindowEvent> Poll(std::vector<InputEvent>* input = nullptr);
  void Clear(const Color& c);
  void Present();
  // False while the window is minimised or hidden: a frame drawn then is never seen.
  bool Drawable() const;
  bool SavePNG(const std::string& path, std::string* error);  // the last drawn frame
  void SetNeverSleep(bool never);
  void Raise();  // brings the window to the front, back from the task bar if minimised
  // Whether a frame that draws a picture still being decoded waits for it (the default
  // headless) or draws without it (the default in a window).
  void SetWaitForPictures(bool wait);
  // Picture files that come after the start (not owned; outlives this): a picture whose
  // file is on its way draws nothing until it is there, and the pictures a frame draws
  // that arrived in that frame are decoded together, so that they show in one redraw.
  void SetPictureArrivals(PictureArrivals* arrivals);
  PictureStats Pictures() const;
  // Makes the renderer anew after its graphics context was lost (a browser's WebGL): every
  // picture gives its texture back and is decoded and uploaded again when next drawn.
  // Pictures made from bytes in memory can be made again only when their bytes were kept.
  void KeepPictureBytes(bool keep);
  bool RestoreRenderer(std::string* error);

 private:
  SdlVideo() = default;
  struct TextureFactory;
  void BoundFramesInFlight();
  void* frame_fence_ = nullptr;  // the last presented frame's GL fence
  // The GL entry points of this video's context: looked up per context, since SDL may unload
  // the GL library with the last window and load it elsewhere for the next.
  struct GlSync;
  std::unique_ptr<GlSync> gl_sync_;
  void UpdateScene();
  void* window_ = nullptr;
  int shape_w_ = 9, shape_h_ = 16;
  WindowRect scene_;
  float pointer_scale_x_ = 1, pointer_scale_y_ = 1;  // window points to output pixels
  SDL_Renderer* renderer_ = nullptr;
  PixmanCanvas* pixman_ = nullptr;  // canvas_ on the CPU compositor
  std::unique_ptr<Canvas> canvas_;
  std::string renderer_name_;
  bool headless_ = false;
  std::unique_ptr<TextureFactory> textures_;
};

// Whether a window can be opened here (a display is reachable).
bool SdlDisplayAvailable(std::string* why);
// The usable area of every display (without panels), the first display first.
std::vector<WindowRect> SdlUsableDisplays();

}  // namespace platform
