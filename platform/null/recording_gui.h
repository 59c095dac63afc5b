// A GUI for unit tests: the real control logic (pressed control, used-up events, clicks,
// repeat buttons, text editing) with no pixels. Every draw of the last Repaint is kept,
// back to front, with its rect after group offsets, its clip and its rotation.
// Text metrics are simple so tests can compute them: a code point is half the font size
// wide, a line one font size tall.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imgui/gui_core.h"

namespace platform {

class RecordingGui : public GuiCore {
 public:
  explicit RecordingGui(float screen_width = 540, float screen_height = 960);

  const std::vector<GuiDraw>& Draws() const { return draws_; }  // the last Repaint's
  const GuiDraw* FindText(std::string_view line) const;         // first line with this text
  const GuiDraw* FindPicture(std::string_view name) const;      // first draw of this picture

  // One frame as the host delivers it: Layout, each event, Repaint; on_gui runs in each.
  void Frame(const std::function<void()>& on_gui, const std::vector<GuiInput>& events = {});
  // A frame with a press and a release at (x, y).
  void Click(float x, float y, const std::function<void()>& on_gui);

  static GuiInput Press(float x, float y);
  static GuiInput Release(float x, float y);
  static GuiInput Drag(float x, float y);
  static GuiInput Type(std::string text);
  static GuiInput Key(GuiInput::KeyCode key, std::string text = {});

 protected:
  float TextWidth(std::string_view line, int font_size) override;
  float LineHeight(int font_size) override { return static_cast<float>(font_size); }
  void Render(const std::vector<GuiDraw>& draws) override { draws_ = draws; }

 private:
  std::vector<GuiDraw> draws_;
};

}  // namespace platform
