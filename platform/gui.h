// Immediate-mode GUI: what the screens call on every GUI event. The dispatcher runs for
// each event of a frame (Layout, each input event, Repaint); only Repaint draws.
// Main thread only.
//
//   Types ........ Rect, Color, GuiEventType, ScaleMode, TextAnchor, GuiStyle, GuiSkin
//   Gui .......... what screens call: controls, pictures, layout, groups, matrix, depth
//   GuiInput ..... one queued input event
//   GuiBackend ... what the host calls around each event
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

enum class GuiEventType { Layout, MouseDown, MouseUp, MouseDrag, KeyDown, Wheel, Repaint, Used };

// The three picture fits.
enum class ScaleMode { StretchToFill, ScaleAndCrop, ScaleToFit };

// Column = value % 3 (left, centre, right), row = value / 3 (upper, middle, lower).
// clang-format off
enum class TextAnchor {
  UpperLeft, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight
};
// clang-format on

struct GuiStyle {
  int font_size = 0;  // 0: the skin font's own size
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool word_wrap = true;
  Color text_color;
  Picture background;  // drawn stretched behind the control, when set
  float padding = 4;   // inset of the text from the control's edges, pixels
};

struct GuiSkin {
  std::string font;  // font file
  int font_own_size = 16;
  Color background{0, 0, 0, 1};  // screen clear colour
  GuiStyle label, button, text_field, text_area;
  float layout_spacing = 4;  // gap between neighbouring items of a horizontal group, pixels
};

class Gui {
 public:
  virtual ~Gui() = default;

  // --- Event and skin
  virtual GuiEventType CurrentEventType() const = 0;  // Used once a control has taken the event
  virtual GuiSkin& Skin() = 0;                        // the skin in use (see UseSkin)
  // Draw with `skin` (the caller's) for the rest of this event, so changes the caller
  // makes to it show at once; every event starts with the GUI's own skin again.
  virtual void UseSkin(GuiSkin* skin) = 0;

  // --- Controls. Rects are in the current group's coordinates.
  virtual void Label(const Rect& r, const std::string& text) = 0;  // skin's label style
  virtual void Label(const Rect& r, const std::string& text, const GuiStyle& style) = 0;
  // A word-wrapped label in the skin's label style that keeps the style's size: text
  // taller than its rect scrolls inside it by a vertical drag, and by the wheel over it
  // unless `wheel` is false, with a bar at its right edge showing that more follows.
  // Text that fits is drawn as Label draws it.
  virtual void ScrollLabel(const Rect& r, const std::string& text, bool wheel = true) = 0;
  // The held press went down on a scrolling label and has not turned out to be a sideways
  // move: screens that turn pages on a swipe let it be.
  virtual bool PointerScrollsText() const = 0;
  virtual bool Button(const Rect& r, const std::string& text) = 0;        // true: clicked now
  virtual bool Button(const Rect& r, const Picture& image) = 0;           // picture fitted inside
  virtual bool RepeatButton(const Rect& r, const std::string& text) = 0;  // true each Repaint held
  virtual bool RepeatButton(const Rect& r, const Picture& image) = 0;
  // One line; returns the edited text, at most max_length code points (negative: no limit).
  virtual std::string TextField(const Rect& r, const std::string& text, int max_length) = 0;
  // Several lines, word-wrapped; Return adds a line break.
  virtual std::string TextArea(const Rect& r, const std::string& text, int max_length) = 0;
  // Escape while a field or area has the focus ends its editing (the focus goes).
  struct TextState {
    bool focused = false;   // it has the keyboard focus after this event
    bool returned = false;  // Return went down in it in this event (one-line fields)
    bool tabbed = false;    // Tab went down in it in this event (one-line fields)
  };
  virtual TextState LastText() const = 0;  // of the text field or area drawn last
  // The next text field or area drawn takes the keyboard focus with all of its text
  // selected, so that typing replaces it.
  virtual void FocusNextText() = 0;
  // An empty picture draws nothing; alpha_blend false copies the picture's alpha as is.
  virtual void DrawTexture(const Rect& r, const Picture& image, ScaleMode mode,
                           bool alpha_blend = true) = 0;
  // Marks what is drawn here as lying on top for input: a press inside `r` reaches no
  // control called before this at the same depth, nor any control of a higher depth.
  // Controls called after it still take presses (they lie on top of it).
  virtual void BlockInput(const Rect& r) = 0;

  // --- Groups and layout
  virtual void BeginGroup(const Rect& r) = 0;  // clips and offsets what follows
  virtual void EndGroup() = 0;
  virtual void BeginArea(const Rect& r) = 0;  // a clipping group whose items are laid out
  virtual void EndArea() = 0;
  virtual void BeginHorizontal() = 0;  // items of the area left to right, from its top left
  virtual void EndHorizontal() = 0;
  virtual bool LayoutButton(const Picture& image, float width, float height) = 0;
  virtual bool LayoutRepeatButton(const Picture& image, float width, float height) = 0;
  virtual void LayoutLabel(const std::string& text) = 0;  // expands to the free width
  // Takes the place a LayoutLabel would and returns it, in the current group's
  // coordinates, for controls the caller draws there itself.
  virtual Rect LayoutSpace() = 0;

  // --- Matrix, depth, colour; all reset at the start of every event
  virtual void RotateAroundPivot(float degrees, float pivot_x, float pivot_y) = 0;  // clockwise
  virtual void ResetMatrix() = 0;
  virtual void SetDepth(int depth) = 0;       // lower depth lies on top
  virtual void SetColor(const Color& c) = 0;  // tints the pictures and text that follow
};

}  // namespace platform

namespace platform {

// One input event for the GUI, queued by the host in arrival order; the frame's GUI
// events are Layout, then each queued event, then Repaint.
struct GuiInput {
  GuiEventType type = GuiEventType::MouseDown;  // MouseDown, MouseUp, MouseDrag, KeyDown, Wheel
  float x = 0, y = 0;                           // pixels, origin top left
  float wheel = 0;                              // Wheel: steps, positive toward the user
  enum class KeyCode {
    None,
    Backspace,
    Delete,
    Left,
    Right,
    Home,
    End,
    Return,
    Paste,
    Escape,
    Tab
  } key = KeyCode::None;
  std::string text;  // typed text (UTF-8) of a KeyDown, or pasted text
};

}  // namespace platform

namespace platform {

// What the host calls on a GUI implementation around each GUI event; screens never call it.
class GuiBackend : public Gui {
 public:
  virtual void BeginEvent(GuiEventType type, const GuiInput* input) = 0;  // input: MouseDown etc.
  virtual void EndEvent() = 0;
  // A text field or area takes the keys, so the host leaves typing keys to it.
  virtual bool HasKeyboardFocus() const { return false; }
};

}  // namespace platform
