// The control logic shared by the GUI backends (SdlGui, RecordingGui): ids, the pressed
// control, used-up events, text editing, scrolling labels, layout, groups, the matrix,
// depth ordering and picture fits. A backend supplies text metrics and renders the draws
// of each Repaint. Internal to GUI backends: screens include gui.h only; no compatibility
// promise.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gui.h"

namespace platform {

// What a GuiDraw draws; outside it so that its Picture does not hide the Picture type there.
namespace gui_draw {
enum class Kind { Picture, Text, Fill };
}  // namespace gui_draw

// One draw of a Repaint, handed to the backend back to front.
struct GuiDraw {
  using Kind = gui_draw::Kind;
  Kind kind = Kind::Fill;
  int depth = 0;
  Rect rect;    // the rect the screen passed, in screen pixels (group offsets applied)
  Rect dest;    // where the pixels go before rotation and clipping
  Rect source;  // Picture: the part of the picture shown, in picture pixels
  Rect clip;    // screen rect that cuts the draw (axis-aligned, never rotated)
  Picture picture;
  ScaleMode mode = ScaleMode::StretchToFill;
  bool alpha_blend = true;
  std::string text;                  // Text: one line
  int font_size = 0;                 // Text: pixels
  Color color;                       // tint times style colour
  float angle = 0;                   // clockwise degrees about dest's centre
  float center_x = 0, center_y = 0;  // where dest's centre lies after the matrix
};

// A line of wrapped text: bytes [begin, end) of the text, without the spaces it broke at.
struct GuiLine {
  std::size_t begin = 0, end = 0;
  float width = 0;
};

// UTF-8 steps that never split a sequence; a stray byte counts as one code point.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);  // 1 to 4 bytes at s[i]
std::size_t Utf8Length(std::string_view s);                         // code points
std::size_t Utf8PrefixBytes(std::string_view s, std::size_t code_points);

// Where a picture of tw × th pixels goes in `r` with `mode`: the screen rect and the part
// of the picture shown (cover crops the source, so nothing lands outside `r`).
void FitPicture(const Rect& r, float tw, float th, ScaleMode mode, Rect* dest, Rect* source);

class GuiCore : public GuiBackend {
 public:
  GuiCore();

  void BeginEvent(GuiEventType type, const GuiInput* input) override;
  void EndEvent() override;

  GuiEventType CurrentEventType() const override { return event_; }
  GuiSkin& Skin() override { return skin_in_use_ ? *skin_in_use_ : own_skin_; }
  void UseSkin(GuiSkin* skin) override { skin_in_use_ = skin; }

  void Label(const Rect& r, const std::string& text) override;
  void Label(const Rect& r, const std::string& text, const GuiStyle& style) override;
  void ScrollLabel(const Rect& r, const std::string& text, bool wheel = true) override;
  bool PointerScrollsText() const override { return scroll_drag_ != ScrollDrag::None; }
  bool Button(const Rect& r, const std::string& text) override;
  bool Button(const Rect& r, const Picture& image) override;
  bool RepeatButton(const Rect& r, const std::string& text) override;
  bool RepeatButton(const Rect& r, const Picture& image) override;
  std::string TextField(const Rect& r, const std::string& text, int max_length) override;
  std::string TextArea(const Rect& r, const std::string& text, int max_length) override;
  TextState LastText() const override { return last_text_; }
  void FocusNextText() override { focus_next_ = true; }
  void DrawTexture(const Rect& r, const Picture& image, ScaleMode mode,
                   bool alpha_blend = true) override;
  void BlockInput(const Rect& r) override;

  void BeginGroup(const Rect& r) override;
  void EndGroup() override;
  void BeginArea(const Rect& r) override;
  void EndArea() override;
  void BeginHorizontal() override;
  void EndHorizontal() override;
  bool LayoutButton(const Picture& image, float width, float height) override;
  bool LayoutRepeatButton(const Picture& image, float width, float height) override;
  void LayoutLabel(const std::string& text) override;
  Rect LayoutSpace() override { return NextLayoutRect(0, 0, true); }

  void RotateAroundPivot(float degrees, float pivot_x, float pivot_y) override;
  void ResetMatrix() override;
  void SetDepth(int depth) override { depth_ = depth; }
  void SetColor(const Color& c) override { tint_ = c; }

  bool HasKeyboardFocus() const override { return focus_ != 0; }
  // Where the focused field was drawn in the last Repaint, screen pixels (an on-screen
  // keyboard keeps it in view).
  Rect FocusedRect() const { return focused_rect_; }

  // A press that moves further than this before its release is a drag, never a click.
  float TouchSlop() const { return 0.02f * screen_.width; }

  // Labels and buttons whose text did not fit their rect even at the smallest font size
  // (so it was cut at the rect's edge), since the last ClearOverflows; for tests.
  struct Overflow {
    Rect rect;
    std::string text;
  };
  const std::vector<Overflow>& Overflows() const { return overflows_; }
  void ClearOverflows() { overflows_.clear(); }

 protected:
  virtual float TextWidth(std::string_view line, int font_size) = 0;  // pixels, one line
  virtual float LineHeight(int font_size) = 0;                        // pixels
  virtual void Render(const std::vector<GuiDraw>& draws) = 0;  // end of Repaint, back to front

  void SetScreen(const Rect& r) { screen_ = r; }  // input and draws outside it are ignored
  // Forgets cached layouts (for backends whose metrics changed, e.g. another font).
  void ClearLayoutCache() { wraps_.clear(); }

 private:
  enum class Kind {
    TextButton,
    ImageButton,
    RepeatButton,
    TextField,
    TextArea,
    ScrollLabel,
    kCount
  };
  struct Group {
    Rect clip;             // screen
    float ox = 0, oy = 0;  // screen position of the group's origin
  };
  struct Scope {  // a layout area or a horizontal group inside one, in group coordinates
    bool horizontal = false;
    Rect r;
    float cursor = 0;  // next x (horizontal) or y (vertical)
    int items = 0;
    int measure = -1;  // index of this horizontal group in the event
    float fixed = 0, tallest = 0;
    int expanders = 0;
  };
  struct Measure {
    float fixed = 0, tallest = 0;
    int expanders = 0;
  };
  struct Wrap {
    std::vector<GuiLine> lines;
    std::uint64_t used = 0;
  };
  struct Blocker {
    Rect rect;  // screen, clipped
    int depth = 0;
    int order = 0;
  };
  struct TextScroll {      // of a scroll label, by id
    std::size_t text = 0;  // hash of the text it scrolls; another text starts at its top
    float offset = 0;      // pixels scrolled out above the rect
    std::uint64_t used = 0;
  };
  enum class ScrollDrag { None, Pending, Scrolling };
  struct TextLayout {  // lines of a text placed in a rect, screen pixels
    std::vector<GuiLine> lines;
    std::vector<float> lefts;
    float top = 0, line_height = 0;
    int size = 0;
  };

  std::uint32_t NextId(Kind kind);
  Rect ToScreen(const Rect& r) const;
  bool Inside(const Rect& screen_rect, float x, float y) const;  // clip, then matrix
  bool PressHits(const Rect& screen_rect) const;  // a MouseDown this control may take
  void Use() { event_ = GuiEventType::Used; }
  bool ButtonLogic(std::uint32_t id, const Rect& sr, bool repeat);
  bool DoButton(Kind kind, const Rect& r, const std::string* text, const Picture* image,
                bool repeat);
  std::string DoText(Kind kind, const Rect& r, const std::string& text, int max_length);
  Rect NextLayoutRect(float width, float height, bool expand);
  void OpenRootScopeIfNone();

  int FontSize(const GuiStyle& style);
  const std::vector<GuiLine>& WrapText(const std::string& text, int size, float width, bool wrap);
  TextLayout LayOut(const std::string& text, const GuiStyle& style, const Rect& inner, bool wrap,
                    bool editing, float scroll);
  void EmitLines(const std::string& text, const TextLayout& t, const Color& color,
                 const Rect& rect);
  static constexpr int kMinFontSize = 6;  // text is never fitted smaller than this
  bool TextFits(const std::string& text, int size, const Rect& inner, bool wrap);
  void EmitText(const Rect& rect, const std::string& text, const GuiStyle& style, bool wrap);
  void RecordOverflow(const Rect& rect, const std::string& text);
  void ScrollInput(std::uint32_t id, const Rect& sr, float max_offset, float step, bool wheel,
                   TextScroll* scroll);
  bool InputHits(const Rect& sr) const;  // a press or wheel here reaches this control
  static std::size_t CaretLine(const TextLayout& t, std::size_t caret);
  float CaretX(const std::string& text, const TextLayout& t, std::size_t caret);
  std::size_t CaretFromPoint(const std::string& text, const TextLayout& t, float x, float y);
  bool EditText(std::string* value, bool multiline, int max_length);  // this KeyDown; true: used
  void Emit(GuiDraw d);
  void EmitFill(const Rect& sr, const Color& c);
  void EmitPicture(const Rect& sr, const Picture& p, ScaleMode mode, bool blend);

  GuiSkin own_skin_;
  GuiSkin* skin_in_use_ = nullptr;
  Rect screen_{-1e7f, -1e7f, 2e7f, 2e7f};

  // This event.
  GuiEventType event_ = GuiEventType::Layout, started_ = GuiEventType::Layout;
  GuiInput input_;
  int counters_[static_cast<int>(Kind::kCount)] = {};
  std::vector<Group> groups_;
  std::vector<Scope> scopes_;
  std::vector<Measure> measures_;
  std::vector<std::pair<Rect, int>> hit_rects_;  // Layout: every control's screen rect, depth
  std::vector<Blocker> blockers_;                // Layout: the input-blocking areas
  int order_ = 0;                                // controls and blockers called so far
  std::vector<GuiDraw> draws_;
  Color tint_;
  int depth_ = 0;
  float angle_ = 0, tx_ = 0, ty_ = 0;  // screen matrix: rotate by angle_, then move by t
  bool focus_claimed_ = false, focus_seen_ = false;
  Rect focused_rect_;

  // Across events.
  std::uint32_t active_ = 0;   // the pressed control
  std::uint32_t focus_ = 0;    // the text control taking keys
  std::size_t caret_ = 0;      // byte offset in the focused text, on a code point boundary
  bool selected_all_ = false;  // the focused text is selected as a whole
  bool focus_next_ = false;    // FocusNextText was called
  TextState last_text_;
  float scroll_ = 0;  // focused text: x (field) or y (area) scrolled out of view
  bool pointer_down_ = false;
  float pointer_x_ = -1e9f, pointer_y_ = -1e9f;
  float press_x_ = 0, press_y_ = 0;  // where the pointer went down
  bool dragged_ = false;             // it has since moved further than the slop
  std::vector<Measure> last_measures_;
  std::vector<std::pair<Rect, int>> last_hit_rects_;
  std::vector<Blocker> last_blockers_;
  std::vector<Overflow> overflows_;
  std::unordered_map<std::string, Wrap> wraps_;
  std::unordered_map<std::uint32_t, TextScroll> scrolls_;
  ScrollDrag scroll_drag_ = ScrollDrag::None;
  std::uint32_t scroll_id_ = 0;  // the scroll label pressed
  float scroll_from_ = 0;        // its offset at the press
  std::uint64_t repaints_ = 0;
};

}  // namespace platform
