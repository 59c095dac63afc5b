// Text fields and areas of the GUI core: focus, the caret, typing, pasting, deleting and
// keeping the caret in view.
#include "platform/imgui/text_edit.h"

#include <algorithm>
#include <cmath>

#include "platform/imgui/gui_core.h"
#include "platform/imgui/gui_geometry.h"

namespace platform {

namespace imgui {

// Gives the last code point boundary at or before pos. It walks from the start because a stray
// byte counts as a code point of its own, so looking at the bytes near pos alone would not settle
// it. In "aé" (3 bytes) pos 2 lies inside the é and gives 1; a pos at or past the end gives the
// size.
std::size_t SnapBack(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return s.size();
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t next = i + Utf8SequenceLength(s, i);
    if (next > pos) return i;
    i = next;
  }
  return i;
}

std::size_t PrevBoundary(std::string_view s, std::size_t pos) {
  return pos == 0 ? 0 : SnapBack(s, pos - 1);
}

// Steps by the sequence found at pos, so pos must already be a boundary.
std::size_t NextBoundary(std::string_view s, std::size_t pos) {
  return pos >= s.size() ? s.size() : pos + Utf8SequenceLength(s, pos);
}

std::string CleanInput(std::string_view in, bool multiline) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    const std::size_t n = Utf8SequenceLength(in, i);
    const auto b = static_cast<unsigned char>(in[i]);
    // A one-byte sequence of 0x80 or above is a stray byte; dropping it keeps broken UTF-8 out of
    // the edited text.
    if (n == 1 && b >= 0x80) {
      ++i;
      continue;
    }
    if (b == '\r') {
      // The CR of a CRLF pair adds nothing, since the LF that follows adds the break. "a\r\nb"
      // becomes "a\nb" in an area and "a b" in a field.
      const bool crlf = i + 1 < in.size() && in[i + 1] == '\n';
      out += multiline ? (crlf ? "" : "\n") : (crlf ? "" : " ");
    } else if (b == '\n') {
      out += multiline ? '\n' : ' ';
    } else if (b == '\t') {
      out += ' ';
    } else if (b >= 0x20 && b != 0x7F) {
      out.append(in.substr(i, n));
    }
    i += n;
  }
  return out;
}

// Cuts to max_length code points, not bytes; a negative max_length means no limit.
std::string Truncated(const std::string& s, int max_length) {
  if (max_length < 0) return s;
  return s.substr(0, Utf8PrefixBytes(s, static_cast<std::size_t>(max_length)));
}

}  // namespace imgui

using namespace imgui;

// Picks the last line that begins at or before the caret. With lines [0,5) and [6,11), caret 5
// stays on the first line and 6 starts the second.
std::size_t GuiCore::CaretLine(const TextLayout& t, std::size_t caret) {
  std::size_t i = 0;
  while (i + 1 < t.lines.size() && t.lines[i + 1].begin <= caret) ++i;
  return i;
}

float GuiCore::CaretX(const std::string& text, const TextLayout& t, std::size_t caret) {
  const GuiLine& line = t.lines[CaretLine(t, caret)];
  // A caret among the spaces dropped at a wrap is drawn at the end of its line.
  const std::size_t end = std::min(caret, line.end);
  const float left = t.lefts[CaretLine(t, caret)];
  return end > line.begin
             ? left + TextWidth(std::string_view(text).substr(line.begin, end - line.begin), t.size)
             : left;
}

std::size_t GuiCore::CaretFromPoint(const std::string& text, const TextLayout& t, float x,
                                    float y) {
  // Points above or below the text go to the first or last line, so the layout must hold at least
  // one. With top 100 and line height 20, y 145 gives row 2.
  const float row = std::floor((y - t.top) / std::max(1.f, t.line_height));
  const std::size_t i =
      static_cast<std::size_t>(std::clamp(row, 0.f, static_cast<float>(t.lines.size() - 1)));
  const GuiLine& line = t.lines[i];
  const std::string_view s = text;
  std::size_t best = line.begin;
  float best_d = std::abs(t.lefts[i] - x);
  for (std::size_t pos = line.begin; pos < line.end;) {
    pos = NextBoundary(s, pos);
    const float d =
        std::abs(t.lefts[i] + TextWidth(s.substr(line.begin, pos - line.begin), t.size) - x);
    // On a tie the earlier boundary wins.
    if (d < best_d) {
      best_d = d;
      best = pos;
    }
  }
  return best;
}

// Applies this KeyDown to *value and caret_, which must be a boundary within it. True tells DoText
// to use up the event, even when the key changed nothing, such as Backspace at the start.
bool GuiCore::EditText(std::string* value, bool multiline, int max_length) {
  using KC = GuiInput::KeyCode;
  std::string& s = *value;
  auto insert = [&](std::string_view typed) {
    std::string add = CleanInput(typed, multiline);
    if (max_length >= 0) {
      const std::size_t have = Utf8Length(s);
      // The comparison comes first because the unsigned subtraction would wrap for a text already
      // over the limit. With a limit of 5 and 3 code points present, only the first 2 of the input
      // go in.
      const std::size_t room = have >= static_cast<std::size_t>(max_length)
                                   ? 0
                                   : static_cast<std::size_t>(max_length) - have;
      add.resize(Utf8PrefixBytes(add, room));
    }
    s.insert(caret_, add);
    caret_ += add.size();
  };
  // A whole selection goes before typing or deleting, and a caret key ends it.
  if (selected_all_) {
    const KC k = input_.key;
    if ((k == KC::None && !input_.text.empty()) || k == KC::Paste || k == KC::Backspace ||
        k == KC::Delete) {
      // Typing and Paste go on to the switch below, which inserts into the now empty text;
      // clearing first also frees the room that max_length counts.
      selected_all_ = false;
      s.clear();
      caret_ = 0;
      if (k == KC::Backspace || k == KC::Delete) return true;
    } else if (k == KC::Left || k == KC::Home) {
      selected_all_ = false;
      caret_ = 0;
      return true;
    } else if (k == KC::Right || k == KC::End) {
      selected_all_ = false;
      caret_ = s.size();
      return true;
    }
  }
  switch (input_.key) {
    case KC::Escape:
      return false;  // DoText ends the editing
    case KC::None:
      if (input_.text.empty()) return false;
      insert(input_.text);
      return true;
    case KC::Paste:
      insert(input_.text);
      return true;
    case KC::Return:
      if (multiline) insert("\n");
      return true;
    case KC::Tab:
      return true;
    case KC::Backspace:
      if (caret_ > 0) {
        const std::size_t p = PrevBoundary(s, caret_);
        s.erase(p, caret_ - p);
        caret_ = p;
      }
      return true;
    case KC::Delete:
      if (caret_ < s.size()) s.erase(caret_, NextBoundary(s, caret_) - caret_);
      return true;
    case KC::Left:
      caret_ = PrevBoundary(s, caret_);
      return true;
    case KC::Right:
      caret_ = NextBoundary(s, caret_);
      return true;
    case KC::Home:
      // Caret 0 is handled apart because caret_ - 1 would wrap and make rfind search the whole
      // text.
      if (!multiline || caret_ == 0) {
        caret_ = 0;
      } else {
        // Lines here end at '\n', not at wraps. In "ab\ncd" caret 4 finds the break at 2 and moves
        // to 3; a caret already at 3 stays.
        const std::size_t nl = s.rfind('\n', caret_ - 1);
        caret_ = nl == std::string::npos ? 0 : nl + 1;
      }
      return true;
    case KC::End: {
      const std::size_t nl = multiline ? s.find('\n', caret_) : std::string::npos;
      caret_ = nl == std::string::npos ? s.size() : nl;
      return true;
    }
  }
  return false;
}

// Handles input first, then draws if the event began as a Repaint. The result is the text after
// the cut to max_length and any edit, so the caller must keep it for the next call.
std::string GuiCore::DoText(Kind kind, const Rect& r, const std::string& text, int max_length) {
  const bool multiline = kind == Kind::TextArea;
  const std::uint32_t id = NextId(kind);
  const Rect sr = ToScreen(r);
  const GuiStyle& style = multiline ? Skin().text_area : Skin().text_field;
  const Rect inner = Inset(sr, style.padding);
  std::string value = Truncated(text, max_length);
  if (started_ == GuiEventType::Layout)
    hit_rects_.push_back({Intersect(sr, groups_.back().clip), depth_});

  // A field shows its text on one line; line breaks show as spaces (same byte offsets).
  auto shown = [&] {
    if (multiline) return value;
    std::string one = value;
    std::replace(one.begin(), one.end(), '\n', ' ');
    std::replace(one.begin(), one.end(), '\r', ' ');
    return one;
  };

  bool returned = false, tabbed = false;
  // The first text control called after FocusNextText takes the focus, whatever the event.
  if (focus_next_) {
    focus_next_ = false;
    focus_ = id;
    focus_claimed_ = true;
    scroll_ = 0;
    caret_ = value.size();
    selected_all_ = !value.empty();
  } else if (event_ == GuiEventType::MouseDown && PressHits(sr)) {
    // A press in the field that already has the focus keeps its scroll, as the hit test below must
    // match what is on screen.
    if (focus_ != id) scroll_ = 0;
    focus_ = id;
    focus_claimed_ = true;
    selected_all_ = false;
    Use();
    // Layouts are in coordinates before the matrix, which rotates and then moves; undoing it takes
    // the move off first, then the rotation.
    float x = input_.x - tx_, y = input_.y - ty_;
    if (angle_ != 0) Rotate(-angle_, &x, &y);
    const std::string s = shown();
    caret_ = CaretFromPoint(s, LayOut(s, style, inner, multiline, true, scroll_), x, y);
  } else if (event_ == GuiEventType::KeyDown && focus_ == id) {
    // The caller may pass another text than last time, so the old caret is brought back into range
    // and onto a boundary before editing.
    caret_ = SnapBack(value, std::min(caret_, value.size()));
    if (input_.key == GuiInput::KeyCode::Escape) {
      focus_ = 0;
      selected_all_ = false;
      Use();
    } else {
      returned = !multiline && input_.key == GuiInput::KeyCode::Return;
      tabbed = !multiline && input_.key == GuiInput::KeyCode::Tab;
      if (EditText(&value, multiline, max_length)) Use();
    }
  }
  const bool focused = focus_ == id;
  last_text_ = {focused, returned, tabbed};
  if (focused) {
    focus_seen_ = true;
    caret_ = SnapBack(value, std::min(caret_, value.size()));
  }
  // Tests started_ because Use() changes event_ but not started_.
  if (started_ != GuiEventType::Repaint) return value;

  const std::string s = shown();
  if (focused) {
    focused_rect_ = sr;
    // Scroll just enough to keep the caret in view.
    const TextLayout flat = LayOut(s, style, inner, multiline, true, 0);
    if (multiline) {
      const float top = flat.line_height * static_cast<float>(CaretLine(flat, caret_));
      const float total = flat.line_height * static_cast<float>(flat.lines.size());
      // With 20 pixel lines and a height of 60, a caret on line index 4 has top 80, so scroll_
      // becomes 40. The check for the top comes after, so it wins when not even one line fits.
      if (top - scroll_ + flat.line_height > inner.height)
        scroll_ = top + flat.line_height - inner.height;
      if (top < scroll_) scroll_ = top;
      if (total <= inner.height) scroll_ = 0;
    } else {
      const float x = CaretX(s, flat, caret_) - inner.x;
      // Two pixels stay free at the right for the caret: at x 130 in a width of 100, scroll_
      // becomes 32 and the caret shows at 98.
      if (x - scroll_ > inner.width - 2) scroll_ = x - inner.width + 2;
      if (x < scroll_) scroll_ = x;
      if (flat.lines[0].width <= inner.width) scroll_ = 0;
    }
    scroll_ = std::max(0.f, scroll_);
  }

  if (style.background)
    EmitPicture(sr, style.background, ScaleMode::StretchToFill, true);
  else
    EmitFill(sr, {0, 0, 0, 0.35f});
  const Color edge{1, 1, 1, focused ? 0.85f : 0.35f};
  EmitFill({sr.x, sr.y, sr.width, 1}, edge);
  EmitFill({sr.x, sr.y + sr.height - 1, sr.width, 1}, edge);
  // The sides leave out the corner pixels, which the translucent top and bottom edges already
  // cover; drawing them twice would make them brighter.
  EmitFill({sr.x, sr.y + 1, 1, sr.height - 2}, edge);
  EmitFill({sr.x + sr.width - 1, sr.y + 1, 1, sr.height - 2}, edge);

  // The text and the caret stay inside the border.
  groups_.push_back(
      {Intersect(groups_.back().clip, Inset(sr, 1)), groups_.back().ox, groups_.back().oy});
  // scroll_ belongs to the focused control alone, so the others are laid out from their start.
  const TextLayout t = LayOut(s, style, inner, multiline, focused, focused ? scroll_ : 0);
  const Color color = Times(style.text_color, tint_);
  if (focused && selected_all_)
    for (std::size_t i = 0; i < t.lines.size(); ++i)
      EmitFill({t.lefts[i], t.top + t.line_height * static_cast<float>(i), t.lines[i].width,
                t.line_height},
               {color.r, color.g, color.b, 0.3f * color.a});
  EmitLines(s, t, color, inner);
  if (focused) {
    const std::size_t line = CaretLine(t, caret_);
    GuiDraw caret;
    caret.kind = GuiDraw::Kind::Fill;
    // The caret is a twelfth of the font size wide but at least one pixel: 2 at size 24, 1 at size
    // 10.
    caret.dest = {CaretX(s, t, caret_), t.top + t.line_height * static_cast<float>(line),
                  std::max(1.f, static_cast<float>(t.size) / 12), t.line_height};
    caret.rect = sr;
    caret.color = color;
    Emit(std::move(caret));
  }
  // Takes off the border clip pushed above, or it would also cut the controls that follow.
  groups_.pop_back();
  return value;
}

}  // namespace platform
