/*
 * Picks between OpenGL and the CPU compositor from facts about the machine. ReadRendererFacts
 * collects them, and for "auto" it may start this same program again as a child, where ProbeGl
 * prints the driver's name into a pipe that ProbeInChild reads. ChooseRenderer touches nothing but
 * its arguments, so a given set of facts leads to the same answer each time.
 */
#include "host/renderer_choice.h"

#include <SDL2/SDL.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/log.h"

namespace host {

namespace {

bool SoftwareRasteriser(const std::string& name) {
  // Substrings, because a driver reports its name with further details around it.
  for (const char* soft : {"llvmpipe", "softpipe", "swrast"})
    if (name.find(soft) != std::string::npos) return true;
  return false;
}

// GL_RENDERER from `veltrano --probe-gl`, "" when it fails or takes longer than 5 s.
std::string ProbeInChild(bool headless) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return {};
  }
  if (pid == 0) {
    // The child's standard output becomes the pipe, which is how the printf in ProbeGl reaches the
    // parent.
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    const char* self = "/proc/self/exe";
    if (headless)
      execl(self, self, "--probe-gl", "--headless", static_cast<char*>(nullptr));
    else
      execl(self, self, "--probe-gl", static_cast<char*>(nullptr));
    // Reached only when execl failed; the non-zero status makes the parent return "".
    _exit(127);
  }
  // While the parent held a write end, read could not report end of file and the loop would run to
  // its deadline.
  close(out[1]);
  std::string text;
  // One deadline for the whole answer: if the first bytes come after 3 s, the next poll waits at
  // most 2 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd p{out[0], POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
      kill(pid, SIGKILL);
      text.clear();
      break;
    }
    char buf[256];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Text from a child that was killed or returned non-zero does not count, even if it had printed
  // something.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

RendererChoice ChooseRenderer(const std::string& asked, bool headless, const RendererFacts& f) {
  if (asked == "gl") return {Renderer::Gl, "", "asked for"};
  if (asked == "cpu") return {Renderer::Cpu, "", "asked for"};
  RendererChoice c;
  if (!f.render_node) {
    c = {Renderer::Cpu, "", "no GPU render node"};
  } else if (f.gl_renderer.empty()) {
    c = {Renderer::Cpu, "", "OpenGL could not be opened"};
  } else if (SoftwareRasteriser(f.gl_renderer)) {
    c = {Renderer::Cpu, "", "OpenGL is the software rasteriser " + f.gl_renderer};
  } else {
    return {Renderer::Gl, "", "OpenGL on " + f.gl_renderer};
  }
  // SDL's Wayland driver gives a window no surface of its own to compose into.
  const bool on_wayland =
      !headless && (f.video_driver == "wayland" || (f.video_driver.empty() && !f.x11 && f.wayland));
  // Only a CPU choice gets this far. With DISPLAY set it moves to X11, even if SDL_VIDEODRIVER
  // says wayland; without it, OpenGL is used although the checks above spoke against it.
  if (on_wayland) {
    if (f.x11) return {Renderer::Cpu, "x11", c.why + ", on X11 through XWayland"};
    return {Renderer::Gl, "", c.why + ", but Wayland gives no window surface"};
  }
  return c;
}

RendererFacts ReadRendererFacts(const std::string& asked, bool headless) {
  RendererFacts f;
  const auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  f.video_driver = env("SDL_VIDEODRIVER");
  f.x11 = !env("DISPLAY").empty();
  f.wayland = !env("WAYLAND_DISPLAY").empty();
  // ChooseRenderer reads no facts for "gl" or "cpu", so the probe would be wasted.
  if (asked != "auto") return f;
  std::error_code ec;
  // With the error code, a missing /dev/dri gives an empty loop instead of an exception. The rfind
  // at 0 is a prefix test: renderD128 counts, card0 does not.
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec))
    if (e.path().filename().string().rfind("renderD", 0) == 0) f.render_node = true;
  if (f.render_node) f.gl_renderer = ProbeInChild(headless);
  return f;
}

int ProbeGl(bool headless) {
  // Set before SDL_Init, which is where the video driver is picked.
  if (headless) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* w = SDL_CreateWindow("probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext ctx = w ? SDL_GL_CreateContext(w) : nullptr;
  using GetString = const unsigned char* (*)(unsigned);
  const auto get =
      ctx ? reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString")) : nullptr;
  constexpr unsigned kGlRenderer = 0x1F01;
  const unsigned char* name = get ? get(kGlRenderer) : nullptr;
  // Printed before the context is deleted, as the string belongs to it.
  if (name) std::printf("%s\n", reinterpret_cast<const char*>(name));
  if (ctx) SDL_GL_DeleteContext(ctx);
  if (w) SDL_DestroyWindow(w);
  SDL_Quit();
  return name ? 0 : 1;
}

}  // namespace host
