/*
 * Plays whole GUI frames against the control logic in GuiCore and searches the draws that Render
 * kept. Frame sends the passes, Click is a Frame with two events, and the static functions build
 * those events. A pointer from FindText or FindPicture goes stale once the next Render replaces
 * the draws.
 */
#include "platform/null/recording_gui.h"

namespace platform {

RecordingGui::RecordingGui(float screen_width, float screen_height) {
  SetScreen({0, 0, screen_width, screen_height});
}

// Counts code points, not bytes: "abcd" at size 20 is 0.5 * 20 * 4 = 40 wide, and a two-byte
// letter adds 10 like any other.
float RecordingGui::TextWidth(std::string_view line, int font_size) {
  return 0.5f * static_cast<float>(font_size) * static_cast<float>(Utf8Length(line));
}

const GuiDraw* RecordingGui::FindText(std::string_view line) const {
  for (const GuiDraw& d : draws_)
    if (d.kind == GuiDraw::Kind::Text && d.text == line) return &d;
  return nullptr;
}

const GuiDraw* RecordingGui::FindPicture(std::string_view name) const {
  for (const GuiDraw& d : draws_)
    if (d.kind == GuiDraw::Kind::Picture && d.picture->Name() == name) return &d;
  return nullptr;
}

// on_gui runs once more for Layout and once for Repaint, so a Click calls it four times.
void RecordingGui::Frame(const std::function<void()>& on_gui, const std::vector<GuiInput>& events) {
  auto deliver = [&](GuiEventType type, const GuiInput* input) {
    BeginEvent(type, input);
    on_gui();
    EndEvent();
  };
  deliver(GuiEventType::Layout, nullptr);
  for (const GuiInput& e : events) deliver(e.type, &e);
  deliver(GuiEventType::Repaint, nullptr);
}

void RecordingGui::Click(float x, float y, const std::function<void()>& on_gui) {
  Frame(on_gui, {Press(x, y), Release(x, y)});
}

GuiInput RecordingGui::Press(float x, float y) {
  GuiInput g;
  g.type = GuiEventType::MouseDown;
  g.x = x;
  g.y = y;
  return g;
}

GuiInput RecordingGui::Release(float x, float y) {
  GuiInput g = Press(x, y);
  g.type = GuiEventType::MouseUp;
  return g;
}

GuiInput RecordingGui::Drag(float x, float y) {
  GuiInput g = Press(x, y);
  g.type = GuiEventType::MouseDrag;
  return g;
}

GuiInput RecordingGui::Type(std::string text) {
  GuiInput g;
  g.type = GuiEventType::KeyDown;
  g.text = std::move(text);
  return g;
}

GuiInput RecordingGui::Key(GuiInput::KeyCode key, std::string text) {
  GuiInput g = Type(std::move(text));
  g.key = key;
  return g;
}

}  // namespace platform
