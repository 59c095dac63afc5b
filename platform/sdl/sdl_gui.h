// The immediate-mode GUI drawn with SDL_Renderer: the shared control logic of gui_core.h,
// text by SDL2_ttf. Lines of text are rasterised once and kept while they are shown
// (a line unused for about two seconds is dropped); glyphs the skin font lacks come
// from a font that fontconfig (`fc-match`, run once per such character) names.
// Main thread only; destroy it before the renderer.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/gui_core.h"

struct SDL_Renderer;

namespace platform {

class SdlGui : public GuiCore {
 public:
  explicit SdlGui(SDL_Renderer* renderer);  // not owned
  ~SdlGui() override;
  SdlGui(const SdlGui&) = delete;
  SdlGui& operator=(const SdlGui&) = delete;

  // Takes the output size as the screen and the skin's font, then starts the event.
  void BeginEvent(GuiEventType type, const GuiInput* input) override;
  void UseSkin(GuiSkin* skin) override;  // also takes that skin's font

  void ClearTextCache();                // drops every rasterised line and layout
  std::size_t CachedTextCount() const;  // rasterised lines held

 protected:
  float TextWidth(std::string_view line, int font_size) override;
  float LineHeight(int font_size) override;
  void Render(const std::vector<GuiDraw>& draws) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
