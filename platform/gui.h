// Immediate-mode GUI: what the screens call on every GUI event. The dispatcher runs for
// each event of a frame (Layout, each input event, Repaint); only Repaint draws.
// Main thread only.
#pragma once

#include <string>

#include "platform/texture.h"

namespace platform {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;  // pixels, origin top left, y down
};

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
};

enum class GuiEventType { Layout, MouseDown, MouseUp, MouseDrag, KeyDown, Repaint, Used };

// The three picture fits.
enum class ScaleMode { StretchToFill, ScaleAndCrop, ScaleToFit };

enum class TextAnchor {
  UpperLeft, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight
};

struct GuiStyle {
  int font_size = 0;  // 0: the skin font's own size
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool word_wrap = true;
  Color text_color;
  Picture background;  // drawn stretched behind the control, when set
};

struct GuiSkin {
  std::string font;      // font file
  int font_own_size = 16;
  Color background{0, 0, 0, 1};  // screen clear colour
  GuiStyle label, button, text_field, text_area;
};

class Gui {
 public:
  virtual ~Gui() = default;
  virtual GuiEventType CurrentEventType() const = 0;
  virtual GuiSkin& Skin() = 0;

  virtual void Label(const Rect& r, const std::string& text) = 0;
  virtual void Label(const Rect& r, const std::string& text, const GuiStyle& style) = 0;
  virtual bool Button(const Rect& r, const std::string& text) = 0;
  virtual bool Button(const Rect& r, const Picture& image) = 0;
  virtual bool RepeatButton(const Rect& r, const std::string& text) = 0;
  virtual bool RepeatButton(const Rect& r, const Picture& image) = 0;
  virtual std::string TextField(const Rect& r, const std::string& text, int max_length) = 0;
  virtual std::string TextArea(const Rect& r, const std::string& text, int max_length) = 0;
  virtual void DrawTexture(const Rect& r, const Picture& image, ScaleMode mode,
                           bool alpha_blend = true) = 0;

  virtual void BeginGroup(const Rect& r) = 0;  // clips and offsets what follows
  virtual void EndGroup() = 0;
  virtual void BeginArea(const Rect& r) = 0;
  virtual void EndArea() = 0;
  virtual void BeginHorizontal() = 0;
  virtual void EndHorizontal() = 0;
  virtual bool LayoutButton(const Picture& image, float width, float height) = 0;
  virtual void LayoutLabel(const std::string& text) = 0;  // expands to the free width

  virtual void RotateAroundPivot(float degrees, float pivot_x, float pivot_y) = 0;
  virtual void ResetMatrix() = 0;
  virtual void SetDepth(int depth) = 0;
  virtual void SetColor(const Color& c) = 0;
};

}  // namespace platform

namespace platform {

// One input event for the GUI, queued by the host in arrival order; the frame's GUI
// events are Layout, then each queued event, then Repaint.
struct GuiInput {
  GuiEventType type = GuiEventType::MouseDown;  // MouseDown, MouseUp, MouseDrag or KeyDown
  float x = 0, y = 0;                           // pixels, origin top left
  enum class KeyCode { None, Backspace, Delete, Left, Right, Home, End, Return, Paste } key =
      KeyCode::None;
  std::string text;  // typed text (UTF-8) of a KeyDown, or pasted text
};

}  // namespace platform

namespace platform {

// What the host calls on a GUI implementation around each GUI event; screens never call it.
class GuiBackend : public Gui {
 public:
  virtual void BeginEvent(GuiEventType type, const GuiInput* input) = 0;  // input: MouseDown etc.
  virtual void EndEvent() = 0;
};

}  // namespace platform
