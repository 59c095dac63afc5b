// The immediate-mode GUI drawn on a canvas (SDL's renderer, or the CPU compositor): the
// shared control logic of gui_core.h,
// text by SDL2_ttf. Lines of text are rasterised once and kept while they are shown
// (a line unused for about two seconds is dropped); glyphs the skin font lacks come
// from a font that fontconfig (`fc-match`, run once per such character) names. Leading
// layers that stay the same frame after frame are drawn once (see ComposedLayerCount).
// Main thread only; destroy it before the renderer.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/imgui/gui_core.h"

struct SDL_Renderer;

namespace platform {

class Canvas;

class SdlGui : public GuiCore {
 public:
  explicit SdlGui(SDL_Renderer* renderer);  // not owned; drawn through a canvas on it
  explicit SdlGui(Canvas* canvas);          // not owned
  ~SdlGui() override;
  SdlGui(const SdlGui&) = delete;
  SdlGui& operator=(const SdlGui&) = delete;

  // Takes the output size as the screen and the skin's font, then starts the event.
  void BeginEvent(GuiEventType type, const GuiInput* input) override;
  void UseSkin(GuiSkin* skin) override;  // also takes that skin's font
  // Glyphs the skin font lacks come from the font at `path` instead of fontconfig's, once
  // `here` says it is there (asking may fetch it); until then a text leaves them out, and
  // the frame after the font arrives draws it again whole.
  void SetFontOnTheWay(std::string path, std::function<bool()> here);

  // Whether Repaint events draw; the controls behave the same either way.
  void SetDrawing(bool drawing) { drawing_ = drawing; }
  // The next Repaint starts by clearing the output to `c`. Given this, a frame whose draws
  // are those of the frame before draws nothing when `skip_unchanged` holds (the output
  // still shows it: an offscreen surface, or a window that is not presented anew).
  void ClearWith(const Color& c);
  void SetSkipUnchanged(bool skip_unchanged) { skip_unchanged_ = skip_unchanged; }
  // Draws that moved by at most this many pixels since the frame the output shows count as
  // unchanged: an animation easing in ever smaller steps stops being drawn once its steps
  // can change no pixel. 0: only equal draws.
  void SetStillPixels(float pixels) { still_pixels_ = pixels; }
  void RedrawNext();        // the output lost its pixels (a window exposed again)
  bool FrameDrawn() const;  // whether the last Repaint drew: only then is there a frame to present

  // Before the renderer goes: every texture of the GUI's own; then the renderer to use.
  void ReleaseTextures();
  void UseRenderer(SDL_Renderer* renderer);  // not owned; drawn through a canvas on it

  void ClearTextCache();                // drops every rasterised line and layout
  std::size_t CachedTextCount() const;  // rasterised lines held
  // Leading draws of the last frame that came from the composed layers (one copy).
  std::size_t ComposedLayerCount() const;
  // Pixels filled per drawn frame so far (each draw's area inside its clip, the copy of the
  // composed layers counted as one full output): the overdraw times the output's size.
  double MeanFilledPixels() const;

 protected:
  float TextWidth(std::string_view line, int font_size) override;
  float LineHeight(int font_size) override;
  void Render(const std::vector<GuiDraw>& draws) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool drawing_ = true;
  bool skip_unchanged_ = false;
  float still_pixels_ = 0;
};

}  // namespace platform
