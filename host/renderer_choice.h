// Which canvas draws the desktop program's frames. OpenGL where a hardware driver is there;
// the CPU compositor where the only OpenGL is a software rasteriser, which costs more CPU
// than composing ourselves and keeps its driver resident.
#pragma once

#include <string>

namespace host {

enum class Renderer { Gl, Cpu };

// What the choice is made from.
struct RendererFacts {
  bool render_node = false;  // a /dev/dri/renderD* exists
  std::string gl_renderer;   // GL_RENDERER as a probe saw it; "" when it could not open GL
  std::string video_driver;  // SDL_VIDEODRIVER, "" when unset
  bool x11 = false;          // DISPLAY is set
  bool wayland = false;      // WAYLAND_DISPLAY is set
};

struct RendererChoice {
  Renderer renderer = Renderer::Gl;
  std::string video_driver;  // non-empty: the SDL video driver to use for it
  std::string why;           // for the debug line
};

// `asked`: "gl", "cpu" or "auto". Headless runs choose as windows do.
RendererChoice ChooseRenderer(const std::string& asked, bool headless, const RendererFacts& f);

// The facts of this machine; GL is probed (in a short-lived child process, so that its driver
// never loads here) only when `asked` is "auto" and a render node exists.
RendererFacts ReadRendererFacts(const std::string& asked, bool headless);

// The child's side of the probe: prints GL_RENDERER of an OpenGL context and returns the exit
// status (`veltrano --probe-gl [--headless]`).
int ProbeGl(bool headless);

}  // namespace host
