// The SDL2 video backend: a window, or an offscreen surface in headless mode, with
// SDL's renderer on OpenGL (software renderer only where no GL driver exists).
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gui.h"
#include "platform/input.h"
#include "platform/texture.h"

struct SDL_Renderer;

namespace platform {

// One event from the window, in a neutral form the host turns into its input.
struct WindowEvent {
  // Exposed: the window's pixels were lost and must be drawn again.
  enum class Type {
    Quit,
    PointerDown,
    PointerMove,
    PointerUp,
    Key,
    EditKey,
    Text,
    Resized,
    Exposed
  };
  Type type = Type::Quit;
  float x = 0, y = 0;  // pixels, origin top left
  Key key = Key::Escape;
  GuiInput::KeyCode code = GuiInput::KeyCode::None;
  std::string text;
};

class SdlVideo {
 public:
  // headless: offscreen driver; no X or Wayland display needed.
  static std::unique_ptr<SdlVideo> Create(bool headless, int width, int height, std::string* error);
  ~SdlVideo();

  int Width() const;  // current output size in pixels
  int Height() const;
  const std::string& RendererName() const { return renderer_name_; }
  Textures& GetTextures();
  SDL_Renderer* Renderer() const { return renderer_; }

  std::vector<WindowEvent> Poll();  // window events since the last call
  void Clear(const Color& c);
  void Present();
  // False while the window is minimised or hidden: a frame drawn then is never seen.
  bool Drawable() const;
  bool SavePNG(const std::string& path, std::string* error);  // the last drawn frame
  void SetNeverSleep(bool never);
  // Whether a frame that draws a picture still being decoded waits for it (the default
  // headless) or draws without it (the default in a window).
  void SetWaitForPictures(bool wait);

 private:
  SdlVideo() = default;
  struct TextureFactory;
  void BoundFramesInFlight();
  void* window_ = nullptr;
  void* frame_fence_ = nullptr;  // the last presented frame's GL fence
  SDL_Renderer* renderer_ = nullptr;
  std::string renderer_name_;
  bool headless_ = false;
  std::unique_ptr<TextureFactory> textures_;
};

// Whether a window can be opened here (a display is reachable).
bool SdlDisplayAvailable(std::string* why);

}  // namespace platform
