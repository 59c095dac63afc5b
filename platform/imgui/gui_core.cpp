// The shared control logic of the GUI backends.
//
//   UTF-8 ........ code point steps that never split a sequence
//   Geometry ..... rects, the matrix, picture fits
//   Events ....... BeginEvent / EndEvent, ids, hit-testing
//   Controls ..... labels, buttons, text fields and areas, pictures
//   Layout ....... areas, horizontal groups, groups, matrix
//   Text ......... wrapping (cached), placing lines, scroll labels (editing: text_edit.cpp)
#include "platform/imgui/gui_core.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/imgui/gui_geometry.h"
#include "platform/imgui/text_edit.h"
#include "platform/log.h"
#include "platform/utf8.h"

namespace platform {

// ---------------------------------------------------------------------------- UTF-8

std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  return DecodeUtf8(s, i).length;
}

// Counts steps, not bytes. DecodeUtf8 has to report at least one byte at every position, malformed
// ones included, or this loop and the one in Utf8PrefixBytes would not end.
std::size_t Utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += Utf8SequenceLength(s, i)) ++n;
  return n;
}

// Stops at the end of the text when it holds fewer code points: "a" followed by a two-byte
// character gives 1 for one code point, 3 for two and still 3 for nine.
std::size_t Utf8PrefixBytes(std::string_view s, std::size_t code_points) {
  std::size_t i = 0;
  for (; i < s.size() && code_points > 0; --code_points) i += Utf8SequenceLength(s, i);
  return i;
}

using namespace imgui;

// ---------------------------------------------------------------------------- Geometry

void FitPicture(const Rect& r, float tw, float th, ScaleMode mode, Rect* dest, Rect* source) {
  *dest = r;
  *source = {0, 0, tw, th};
  // An empty picture or rect keeps the defaults set above, which also keeps the divisions below
  // away from zero.
  if (tw <= 0 || th <= 0 || r.width <= 0 || r.height <= 0) return;
  switch (mode) {
    case ScaleMode::StretchToFill:
      return;
    case ScaleMode::ScaleAndCrop: {
      // The larger ratio covers the rect and the surplus is cut evenly on both sides. A 200x100
      // picture in a 100x100 rect gives s = 1 and the source {50, 0, 100, 100}; dest stays the
      // whole rect.
      const float s = std::max(r.width / tw, r.height / th);
      const float sw = r.width / s, sh = r.height / s;
      *source = {(tw - sw) / 2, (th - sh) / 2, sw, sh};
      return;
    }
    case ScaleMode::ScaleToFit: {
      // The smaller ratio shows the whole picture, centred. The same 200x100 picture in a 100x100
      // rect gives s = 0.5, so it is 100x50 and starts 25 below the rect's top.
      const float s = std::min(r.width / tw, r.height / th);
      const float w = tw * s, h = th * s;
      *dest = {r.x + (r.width - w) / 2, r.y + (r.height - h) / 2, w, h};
      return;
    }
  }
}

// ---------------------------------------------------------------------------- Events

GuiCore::GuiCore() {
  // The bottom entry is the screen itself. Code here reads groups_.back() unchecked, so the stack
  // must never become empty.
  groups_.push_back({screen_, 0, 0});
}

void GuiCore::BeginEvent(GuiEventType type, const GuiInput* input) {
  event_ = started_ = type;
  input_ = input ? *input : GuiInput{};
  input_.type = type;
  const bool mouse = type == GuiEventType::MouseDown || type == GuiEventType::MouseUp ||
                     type == GuiEventType::MouseDrag;
  if (mouse && input) {
    pointer_x_ = input->x;
    pointer_y_ = input->y;
  }
  if (type == GuiEventType::MouseDown) {
    pointer_down_ = true;
    press_x_ = pointer_x_;
    press_y_ = pointer_y_;
    dragged_ = false;
  }
  if ((type == GuiEventType::MouseDrag || type == GuiEventType::MouseUp) && input &&
      std::hypot(input->x - press_x_, input->y - press_y_) > TouchSlop())
    dragged_ = true;
  if (type == GuiEventType::MouseUp) pointer_down_ = false;
  if (type == GuiEventType::MouseDown) scroll_drag_ = ScrollDrag::None;
  std::fill(std::begin(counters_), std::end(counters_), 0);
  groups_.assign(1, Group{screen_, 0, 0});
  scopes_.clear();
  measures_.clear();
  hit_rects_.clear();
  blockers_.clear();
  order_ = 0;
  draws_.clear();
  tint_ = Color{};
  depth_ = 0;
  angle_ = tx_ = ty_ = 0;
  focus_claimed_ = focus_seen_ = false;
}

void GuiCore::EndEvent() {
  skin_in_use_ = nullptr;  // the caller's skin may not outlive the event (a scene reload)
  if (started_ == GuiEventType::MouseDown && !focus_claimed_) focus_ = 0;
  if (started_ == GuiEventType::MouseUp) {
    active_ = 0;
    scroll_drag_ = ScrollDrag::None;
  }
  // A scroll label leaves the press to any control called after it there.
  if (started_ == GuiEventType::MouseDown && event_ == GuiEventType::Used &&
      scroll_drag_ == ScrollDrag::Pending)
    scroll_drag_ = ScrollDrag::None;
  if (started_ == GuiEventType::Layout) {
    last_hit_rects_.swap(hit_rects_);
    last_blockers_.swap(blockers_);
  }
  last_measures_.swap(measures_);
  if (started_ != GuiEventType::Repaint) return;

  if (!focus_seen_) focus_ = 0;
  const bool one_depth = std::all_of(draws_.begin(), draws_.end(),
                                     [&](const GuiDraw& d) { return d.depth == draws_[0].depth; });
  if (!one_depth)
    std::stable_sort(draws_.begin(), draws_.end(),
                     [](const GuiDraw& a, const GuiDraw& b) { return a.depth > b.depth; });
  Render(draws_);
  ++repaints_;
  // Layouts of text not shown for about two seconds go.
  constexpr std::uint64_t kKeepRepaints = 120;
  if (repaints_ % 30 == 0) {
    std::erase_if(wraps_,
                  [&](const auto& kv) { return kv.second.used + kKeepRepaints < repaints_; });
    std::erase_if(scrolls_,
                  [&](const auto& kv) { return kv.second.used + kKeepRepaints < repaints_; });
  }
}

// Ids are the call order per kind of control. The rect is left out on purpose: screens
// animate rects on every event (the status button shrinks for seconds), and a press
// must still find its control when the release comes.
std::uint32_t GuiCore::NextId(Kind kind) {
  // The kind plus one fills the top byte, so an id is never 0, the value that means none in
  // active_ and focus_. The third control of kind 2 gets 0x03000003. A screen must keep the call
  // order of a kind steady from press to release, or active_ would point at a neighbour.
  ++order_;
  const int k = static_cast<int>(kind);
  return (static_cast<std::uint32_t>(k + 1) << 24) | static_cast<std::uint32_t>(++counters_[k]);
}

// Adds the group's offset only. The rotation is applied later, by Inside to the pointer and by
// Emit to the drawing.
Rect GuiCore::ToScreen(const Rect& r) const {
  const Group& g = groups_.back();
  return {r.x + g.ox, r.y + g.oy, r.width, r.height};
}

bool GuiCore::Inside(const Rect& sr, float x, float y) const {
  // The clip is compared with the raw pointer because clips are never rotated. For the rect, the
  // pointer is taken back through the matrix instead: first the translation off, then the opposite
  // turn.
  if (!Contains(groups_.back().clip, x, y)) return false;
  float lx = x - tx_, ly = y - ty_;
  if (angle_ != 0) Rotate(-angle_, &lx, &ly);
  return Contains(sr, lx, ly);
}

// Lower depth takes input first, approximately: a press is refused where a control of
// lower depth lay in this frame's Layout event (rotation ignored there), and where an
// input-blocking area lay on top of this control: one of lower depth, or one of the same
// depth called after it. The current control is the one whose id was taken last.
bool GuiCore::PressHits(const Rect& sr) const {
  return event_ == GuiEventType::MouseDown && InputHits(sr);
}

bool GuiCore::InputHits(const Rect& sr) const {
  if (!Inside(sr, input_.x, input_.y)) return false;
  for (const auto& [r, depth] : last_hit_rects_)
    if (depth < depth_ && Contains(r, input_.x, input_.y)) return false;
  for (const Blocker& b : last_blockers_)
    if ((b.depth < depth_ || (b.depth == depth_ && b.order > order_)) &&
        Contains(b.rect, input_.x, input_.y))
      return false;
  return true;
}

// ---------------------------------------------------------------------------- Controls

bool GuiCore::ButtonLogic(std::uint32_t id, const Rect& sr, bool repeat) {
  if (started_ == GuiEventType::Layout)
    hit_rects_.push_back({Intersect(sr, groups_.back().clip), depth_});
  switch (event_) {
    case GuiEventType::MouseDown:
      if (PressHits(sr)) {
        // From here the control owns the pointer: drags and the release are matched by id,
        // wherever the pointer has gone.
        active_ = id;
        Use();
      }
      return false;
    case GuiEventType::MouseDrag:
      if (active_ == id) Use();
      return false;
    case GuiEventType::MouseUp:
      if (active_ != id) return false;
      active_ = 0;
      Use();
      // A swipe that happens to start and end on a control is no click of it.
      return !repeat && !dragged_ && Inside(sr, input_.x, input_.y);
    case GuiEventType::Repaint:
      // Held buttons report in Repaint only, so one frame gives at most one true. Sliding off
      // pauses the repeat and sliding back resumes it, since active_ stays set until the release.
      return repeat && active_ == id && pointer_down_ && Inside(sr, pointer_x_, pointer_y_);
    default:
      return false;
  }
}

bool GuiCore::DoButton(Kind kind, const Rect& r, const std::string* text, const Picture* image,
                       bool repeat) {
  // The id is taken in every event, even when nothing comes of it, to keep later ids in step. It
  // must also precede ButtonLogic, because PressHits reads the order_ it advances.
  const std::uint32_t id = NextId(kind);
  const Rect sr = ToScreen(r);
  const bool result = ButtonLogic(id, sr, repeat);
  if (started_ != GuiEventType::Repaint) return result;
  const GuiStyle& style = Skin().button;
  if (style.background) EmitPicture(sr, style.background, ScaleMode::StretchToFill, true);
  if (image && *image) EmitPicture(sr, *image, ScaleMode::ScaleToFit, true);
  if (text && !text->empty()) EmitText(sr, *text, style, style.word_wrap);
  // A pressed control lightens, so a tap is seen even on a button without a picture.
  if (active_ == id && pointer_down_ && Inside(sr, pointer_x_, pointer_y_))
    EmitFill(sr, {1, 1, 1, 0.14f});
  return result;
}

void GuiCore::Label(const Rect& r, const std::string& text) {
  Label(r, text, Skin().label);
}

void GuiCore::Label(const Rect& r, const std::string& text, const GuiStyle& style) {
  if (started_ != GuiEventType::Repaint) return;
  const Rect sr = ToScreen(r);
  if (style.background) EmitPicture(sr, style.background, ScaleMode::StretchToFill, true);
  EmitText(sr, text, style, style.word_wrap);
}

bool GuiCore::Button(const Rect& r, const std::string& text) {
  return DoButton(Kind::TextButton, r, &text, nullptr, false);
}

bool GuiCore::Button(const Rect& r, const Picture& image) {
  return DoButton(Kind::ImageButton, r, nullptr, &image, false);
}

bool GuiCore::RepeatButton(const Rect& r, const std::string& text) {
  return DoButton(Kind::RepeatButton, r, &text, nullptr, true);
}

bool GuiCore::RepeatButton(const Rect& r, const Picture& image) {
  return DoButton(Kind::RepeatButton, r, nullptr, &image, true);
}

std::string GuiCore::TextField(const Rect& r, const std::string& text, int max_length) {
  return DoText(Kind::TextField, r, text, max_length);
}

std::string GuiCore::TextArea(const Rect& r, const std::string& text, int max_length) {
  return DoText(Kind::TextArea, r, text, max_length);
}

void GuiCore::DrawTexture(const Rect& r, const Picture& image, ScaleMode mode, bool alpha_blend) {
  if (started_ != GuiEventType::Repaint || !image) return;
  EmitPicture(ToScreen(r), image, mode, alpha_blend);
}

void GuiCore::BlockInput(const Rect& r) {
  // Advances in every event although the blocker is stored only in Layout; otherwise controls
  // called after it would have different orders in MouseDown.
  ++order_;
  if (started_ == GuiEventType::Layout)
    blockers_.push_back({Intersect(ToScreen(r), groups_.back().clip), depth_, order_});
}

// ---------------------------------------------------------------------------- Layout

void GuiCore::BeginGroup(const Rect& r) {
  const Group& g = groups_.back();
  const Rect sr = ToScreen(r);
  // The clip shrinks to what the parent shows, but the origin stays the group's own corner. A
  // group starting 20 pixels left of its parent therefore has its first 20 columns hidden, not its
  // contents shifted.
  groups_.push_back({Intersect(g.clip, sr), sr.x, sr.y});
}

void GuiCore::EndGroup() {
  // An EndGroup too many is ignored, so the screen entry remains.
  if (groups_.size() > 1) groups_.pop_back();
}

void GuiCore::BeginArea(const Rect& r) {
  BeginGroup(r);
  Scope s;
  s.r = {0, 0, r.width, r.height};
  scopes_.push_back(s);
}

void GuiCore::EndArea() {
  if (!scopes_.empty()) scopes_.pop_back();
  EndGroup();
}

// Outside an area the group's visible part serves as one.
void GuiCore::OpenRootScopeIfNone() {
  if (!scopes_.empty()) return;
  const Group& g = groups_.back();
  Scope root;
  // The clip is in screen pixels and scopes are in group coordinates, hence the subtraction: a
  // clip at x 50 in a group with origin 40 starts at 10. This scope stays on the stack for later
  // items of the event.
  root.r = {g.clip.x - g.ox, g.clip.y - g.oy, g.clip.width, g.clip.height};
  root.cursor = root.r.y;
  scopes_.push_back(root);
}

void GuiCore::BeginHorizontal() {
  OpenRootScopeIfNone();
  // A reference into scopes_, so the push of the new scope has to come last.
  const Scope& parent = scopes_.back();
  const float gap = parent.items > 0 ? Skin().layout_spacing : 0;
  Scope s;
  s.horizontal = true;
  if (parent.horizontal) {
    // The row gets what is left of its parent: with 200 pixels from x 0, the cursor at 60 and a
    // gap of 4, it starts at 64 and is 136 wide.
    const float x = parent.cursor + gap;
    s.r = {x, parent.r.y, std::max(0.f, parent.r.x + parent.r.width - x), parent.r.height};
  } else {
    const float y = parent.cursor + gap;
    s.r = {parent.r.x, y, parent.r.width, std::max(0.f, parent.r.y + parent.r.height - y)};
  }
  s.cursor = s.r.x;
  // Rows are matched between events by the order they are opened in, so this index finds the same
  // row in last_measures_ as long as the screen opens the same rows.
  s.measure = static_cast<int>(measures_.size());
  measures_.push_back({});
  scopes_.push_back(s);
}

void GuiCore::EndHorizontal() {
  if (scopes_.empty() || !scopes_.back().horizontal) return;
  const Scope s = scopes_.back();
  scopes_.pop_back();
  Measure& m = measures_[static_cast<std::size_t>(s.measure)];
  // The gaps count as fixed width, those beside expanding items too. Two 40-pixel buttons and one
  // label with a spacing of 4 give 80 + 8 = 88.
  m.fixed = s.fixed + Skin().layout_spacing * static_cast<float>(std::max(0, s.items - 1));
  m.tallest = s.tallest;
  m.expanders = s.expanders;
  if (scopes_.empty()) return;
  Scope& parent = scopes_.back();
  // The parent continues after the content actually placed, not after the whole remaining space
  // the row was offered.
  parent.cursor = parent.horizontal ? s.cursor : s.r.y + s.tallest;
  ++parent.items;
}

// Expanding items share the width the fixed ones leave; the fixed widths come from the
// previous event of the same frame (Layout comes first), like a two-pass layout.
Rect GuiCore::NextLayoutRect(float width, float height, bool expand) {
  OpenRootScopeIfNone();
  Scope& s = scopes_.back();
  const float gap = s.items > 0 ? Skin().layout_spacing : 0;
  Rect out;
  if (s.horizontal) {
    const float x = s.cursor + gap;
    if (expand) {
      // A row that the previous event did not have finds no measure, and its expanding item then
      // takes everything up to the right edge. With a measure, a 200-pixel row with 88 fixed and
      // one expander gives it 112.
      const Measure* m = s.measure < static_cast<int>(last_measures_.size())
                             ? &last_measures_[static_cast<std::size_t>(s.measure)]
                             : nullptr;
      if (m && m->expanders > 0)
        width = std::max(0.f, (s.r.width - m->fixed) / static_cast<float>(m->expanders));
      else
        width = std::max(0.f, s.r.x + s.r.width - x);
      // In a row the height passed for an expanding item is replaced: by the tallest fixed item of
      // the last event, else the tallest so far, else the full row height.
      const float tallest = m && m->tallest > 0 ? m->tallest : s.tallest;
      height = tallest > 0 ? tallest : s.r.height;
      ++s.expanders;
    } else {
      s.fixed += width;
      s.tallest = std::max(s.tallest, height);
    }
    out = {x, s.r.y, width, height};
    s.cursor = x + width;
  } else {
    const float y = s.cursor + gap;
    if (expand) width = s.r.width;
    out = {s.r.x, y, width, height};
    s.cursor = y + height;
  }
  ++s.items;
  return out;
}

bool GuiCore::LayoutButton(const Picture& image, float width, float height) {
  // The place is taken in every event, since the cursor has to advance alike for input and for
  // drawing.
  const Rect r = NextLayoutRect(width, height, false);
  return DoButton(Kind::ImageButton, r, nullptr, &image, false);
}

bool GuiCore::LayoutRepeatButton(const Picture& image, float width, float height) {
  const Rect r = NextLayoutRect(width, height, false);
  return DoButton(Kind::RepeatButton, r, nullptr, &image, true);
}

void GuiCore::LayoutLabel(const std::string& text) {
  const GuiStyle& style = Skin().label;
  float height = 0;
  // Within a row NextLayoutRect sets the height itself, so wrapping the text is needed only here.
  // Three lines of 20 with a padding of 4 make 68.
  if (scopes_.empty() || !scopes_.back().horizontal) {
    // Stacked: as tall as the wrapped text.
    const int size = FontSize(style);
    const float width = scopes_.empty() ? groups_.back().clip.width : scopes_.back().r.width;
    const auto& lines = WrapText(text, size, width - 2 * style.padding, style.word_wrap);
    height = LineHeight(size) * static_cast<float>(lines.size()) + 2 * style.padding;
  }
  Label(NextLayoutRect(0, height, true), text, style);
}

void GuiCore::RotateAroundPivot(float degrees, float pivot_x, float pivot_y) {
  // The matrix maps p to R(angle) p + t, with the pivot q moved to screen pixels, so t becomes R(t
  // - q) + q. Turning 180 degrees about (10, 0) from the identity gives t = (20, 0), which maps
  // the pivot back onto itself.
  const Group& g = groups_.back();
  const float qx = pivot_x + g.ox, qy = pivot_y + g.oy;
  // New matrix = rotation about q after the current one.
  float x = tx_ - qx, y = ty_ - qy;
  Rotate(degrees, &x, &y);
  tx_ = x + qx;
  ty_ = y + qy;
  angle_ += degrees;
}

void GuiCore::ResetMatrix() {
  angle_ = tx_ = ty_ = 0;
}

// ---------------------------------------------------------------------------- Drawing

void GuiCore::Emit(GuiDraw d) {
  // Depth, clip and matrix are stamped at the moment of the call, so later changes to them do not
  // affect draws already queued.
  d.depth = depth_;
  d.clip = groups_.back().clip;
  d.angle = angle_;
  // dest stays unrotated. The backend gets the turned centre and the angle, which together place
  // it.
  float cx = d.dest.x + d.dest.width / 2, cy = d.dest.y + d.dest.height / 2;
  if (angle_ != 0) Rotate(angle_, &cx, &cy);
  d.center_x = cx + tx_;
  d.center_y = cy + ty_;
  // Skip what cannot show: the bounds of the placed rect miss the clip.
  float hw = d.dest.width / 2, hh = d.dest.height / 2;
  if (angle_ != 0) {
    // Half extents of the box around the turned rect: 50 by 10 at 90 degrees becomes 10 by 50.
    // Testing the unturned size could drop a picture that still shows.
    const float a = angle_ * kPi / 180, c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
    const float w = c * hw + s * hh, h = s * hw + c * hh;
    hw = w;
    hh = h;
  }
  const Rect bounds{d.center_x - hw, d.center_y - hh, 2 * hw, 2 * hh};
  const Rect seen = Intersect(bounds, d.clip);
  if (seen.width <= 0 || seen.height <= 0) return;
  draws_.push_back(std::move(d));
}

void GuiCore::EmitFill(const Rect& sr, const Color& c) {
  GuiDraw d;
  d.kind = GuiDraw::Kind::Fill;
  d.rect = d.dest = sr;
  d.color = Times(c, tint_);
  Emit(std::move(d));
}

void GuiCore::EmitPicture(const Rect& sr, const Picture& p, ScaleMode mode, bool blend) {
  if (!p || p->Width() <= 0 || p->Height() <= 0 || sr.width <= 0 || sr.height <= 0) return;
  GuiDraw d;
  d.kind = GuiDraw::Kind::Picture;
  d.rect = sr;
  FitPicture(sr, static_cast<float>(p->Width()), static_cast<float>(p->Height()), mode, &d.dest,
             &d.source);
  d.picture = p;
  d.mode = mode;
  d.alpha_blend = blend;
  d.color = tint_;
  Emit(std::move(d));
}

// ---------------------------------------------------------------------------- Text

int GuiCore::FontSize(const GuiStyle& style) {
  // A style size of 0 or less falls back to the skin's, then to 16. The clamp keeps the result
  // from 1 to 400.
  int size = style.font_size > 0 ? style.font_size : Skin().font_own_size;
  if (size <= 0) size = 16;
  return std::clamp(size, 1, 400);
}

// Returns a reference into the wraps_ cache, which EndEvent purges, so callers must not hold it
// beyond the event. Lines are byte ranges of the text, without the spaces they were broken at.
const std::vector<GuiLine>& GuiCore::WrapText(const std::string& text, int size, float width,
                                              bool wrap) {
  std::string key = text;
  key += '\x1f';
  key += std::to_string(size);
  key += '\x1f';
  // Widths share an entry per quarter pixel: 100.1 rounds to 400 and 100.2 to 401. Unwrapped text
  // does not depend on the width and uses one entry for all.
  key += wrap ? std::to_string(std::lround(width * 4)) : "-";
  auto [it, fresh] = wraps_.try_emplace(std::move(key));
  // Stamped on hits as well, so text still being shown never expires.
  it->second.used = repaints_;
  if (!fresh) return it->second.lines;

  std::vector<GuiLine>& out = it->second.lines;
  const std::string_view s = text;
  auto measure = [&](std::size_t a, std::size_t b) { return TextWidth(s.substr(a, b - a), size); };
  auto space = [&](std::size_t i) { return s[i] == ' ' || s[i] == '\t'; };

  // One paragraph [p, e): greedy, breaking at spaces; a word wider than the line breaks
  // between code points. Non-breaking spaces are no break.
  auto paragraph = [&](std::size_t p, std::size_t e) {
    std::size_t start = p;
    while (true) {
      std::size_t end = start;
      while (end < e && space(end)) ++end;  // leading spaces stay, as typed
      while (end < e && !space(end)) ++end;
      float w = measure(start, end);
      if (wrap && w > width && end > start) {
        // The first code point is taken without measuring it, so each line advances even when the
        // width is zero or negative. A word of a single code point reaches end at once and goes
        // out whole, though too wide.
        std::size_t cut = NextBoundary(s, start);
        while (cut < end) {
          const std::size_t next = NextBoundary(s, cut);
          if (next > end || measure(start, next) > width) break;
          cut = next;
        }
        if (cut < end) {
          out.push_back({start, cut, measure(start, cut)});
          start = cut;
          continue;
        }
      }
      while (end < e) {
        std::size_t k = end;
        while (k < e && space(k)) ++k;
        // Only spaces remain, so they are left out of the line and of its width.
        if (k >= e) break;
        std::size_t j = k;
        while (j < e && !space(j)) ++j;
        // Measures the whole line again from its start instead of adding word widths, so the
        // stored width is that of the exact text drawn.
        const float w2 = measure(start, j);
        if (wrap && w2 > width) break;
        end = j;
        w = w2;
      }
      out.push_back({start, end, w});
      // Spaces at a break belong to neither line: "aa bb" broken in the middle gives the ranges
      // [0, 2) and [3, 5).
      std::size_t next = end;
      while (next < e && space(next)) ++next;
      if (next >= e) return;
      start = next;
    }
  };

  std::size_t p = 0;
  while (true) {
    std::size_t q = s.find('\n', p);
    if (q == std::string_view::npos) q = s.size();
    // Drops the '\r' of a "\r\n" pair. The q > p test keeps an empty paragraph from reading the
    // byte before it.
    const std::size_t e = (q > p && s[q - 1] == '\r') ? q - 1 : q;
    paragraph(p, e);
    // Ends after the last paragraph, even an empty one: "a\n" gives two lines and an empty text
    // gives one, so an empty text still has a line's height.
    if (q >= s.size()) break;
    p = q + 1;
  }
  return out;
}

GuiCore::TextLayout GuiCore::LayOut(const std::string& text, const GuiStyle& style,
                                    const Rect& inner, bool wrap, bool editing, float scroll) {
  TextLayout t;
  t.size = FontSize(style);
  t.line_height = LineHeight(t.size);
  // A copy, so the layout does not depend on the cache entry staying alive.
  t.lines = WrapText(text, t.size, inner.width, wrap);
  const int anchor = static_cast<int>(style.alignment);
  const int column = anchor % 3, row = anchor / 3;
  const float total = t.line_height * static_cast<float>(t.lines.size());
  // For an inner rect at y 10 with height 100 and 40 pixels of text, the three rows start at 10,
  // 40 and 70.
  t.top = row == 0   ? inner.y
          : row == 1 ? inner.y + (inner.height - total) / 2
                     : inner.y + inner.height - total;
  // Text being edited that overflows starts at the top left and scrolls.
  if (editing && total > inner.height) t.top = inner.y;
  // Wrapped text scrolls vertically, here; a single line scrolls sideways, through its left edge
  // below.
  if (editing && wrap) t.top -= scroll;
  t.lefts.reserve(t.lines.size());
  for (const GuiLine& line : t.lines) {
    float x = column == 0   ? inner.x
              : column == 1 ? inner.x + (inner.width - line.width) / 2
                            : inner.x + inner.width - line.width;
    if (editing && line.width > inner.width) x = inner.x;
    if (editing && !wrap) x -= scroll;
    t.lefts.push_back(x);
  }
  return t;
}

void GuiCore::EmitLines(const std::string& text, const TextLayout& t, const Color& color,
                        const Rect& rect) {
  for (std::size_t i = 0; i < t.lines.size(); ++i) {
    const GuiLine& line = t.lines[i];
    // Blank lines draw nothing, but i still counts them, so the lines below keep their height.
    if (line.end <= line.begin) continue;
    GuiDraw d;
    d.kind = GuiDraw::Kind::Text;
    d.rect = rect;
    d.dest = {t.lefts[i], t.top + t.line_height * static_cast<float>(i), line.width, t.line_height};
    d.text = text.substr(line.begin, line.end - line.begin);
    d.font_size = t.size;
    d.color = color;
    Emit(std::move(d));
  }
}

bool GuiCore::TextFits(const std::string& text, int size, const Rect& inner, bool wrap) {
  const auto& lines = WrapText(text, size, inner.width, wrap);
  constexpr float kSlack = 0.5f;  // metrics come in whole pixels
  if (LineHeight(size) * static_cast<float>(lines.size()) > inner.height + kSlack) return false;
  // Wrapping does not guarantee the width: an unwrapped line, or a lone code point wider than the
  // rect, can still exceed it.
  return std::all_of(lines.begin(), lines.end(),
                     [&](const GuiLine& l) { return l.width <= inner.width + kSlack; });
}

// Text that does not fit its rect at the style's size is drawn at the largest size that
// fits, down to kMinFontSize, and never outside the rect: what still does not fit is cut
// at its edge (and recorded).
void GuiCore::EmitText(const Rect& rect, const std::string& text, const GuiStyle& style,
                       bool wrap) {
  if (text.empty()) return;
  const Rect inner = Inset(rect, style.padding);
  GuiStyle fitted = style;
  int size = FontSize(style);
  if (!TextFits(text, size, inner, wrap)) {
    // Binary search for the largest size that fits, assuming that a size below a fitting one fits
    // too. From 20 with a minimum of 8 it starts with [8, 19] and tries 14.
    int lo = std::min(kMinFontSize, size), hi = size - 1;  // the answer lies in [lo, hi]
    if (!TextFits(text, lo, inner, wrap)) {
      // Nothing fits, so the range collapses and the loop is skipped. This also covers a style
      // size at or below the minimum, where hi would start below lo.
      hi = lo;
      RecordOverflow(rect, text);
    }
    while (lo < hi) {
      // Rounded up, because lo = mid must make progress: with [8, 9], rounding down would try 8
      // for ever.
      const int mid = (lo + hi + 1) / 2;
      if (TextFits(text, mid, inner, wrap))
        lo = mid;
      else
        hi = mid - 1;
    }
    size = lo;
  }
  // LayOut takes its size from the style, so the result travels in the copy and the caller's style
  // stays unchanged.
  fitted.font_size = size;
  const TextLayout t = LayOut(text, fitted, inner, wrap, false, 0);
  // A rotated rect cannot be an axis-aligned clip; those labels rely on the fit alone.
  const bool clip = angle_ == 0;
  // A temporary group with the same origin and a narrower clip, which Emit stamps on each line. It
  // must be popped before returning, or later controls would be clipped to this label.
  if (clip)
    groups_.push_back({Intersect(groups_.back().clip, rect), groups_.back().ox, groups_.back().oy});
  EmitLines(text, t, Times(style.text_color, tint_), inner);
  if (clip) groups_.pop_back();
}

// A label that keeps its size: the part of the wrapped text that the scroll offset brings
// into the rect, and a bar at the right edge whose thumb shows where that part lies.
void GuiCore::ScrollLabel(const Rect& r, const std::string& text, bool wheel) {
  const std::uint32_t id = NextId(Kind::ScrollLabel);
  const GuiStyle& style = Skin().label;
  const Rect sr = ToScreen(r);
  const Rect inner = Inset(sr, style.padding);
  const int size = FontSize(style);
  // A rotated label cannot clip its lines; it is fitted as any other.
  if (text.empty() || angle_ != 0 || TextFits(text, size, inner, style.word_wrap)) {
    Label(r, text, style);
    return;
  }
  // The bar keeps clear of the rect's right edge, where a frame drawn round it would lie.
  const float bar = std::max(3.f, std::round(0.012f * sr.width));
  const float bar_x = inner.x + inner.width - bar - std::round(0.03f * sr.width);
  const Rect text_rect{inner.x, inner.y, std::max(0.f, bar_x - bar - inner.x), inner.height};
  const float line_height = LineHeight(size);
  const std::size_t count = WrapText(text, size, text_rect.width, true).size();
  const float content = line_height * static_cast<float>(count);
  const float max_offset = std::max(0.f, content - inner.height);

  TextScroll& scroll = scrolls_[id];
  const std::size_t hash = std::hash<std::string>{}(text);
  if (scroll.text != hash) scroll = TextScroll{hash, 0, 0};
  scroll.used = repaints_;
  // A wheel step moves three lines, or half the rect for large text.
  ScrollInput(id, sr, max_offset, std::min(3 * line_height, 0.5f * inner.height), wheel, &scroll);
  scroll.offset = std::clamp(scroll.offset, 0.f, max_offset);
  if (started_ != GuiEventType::Repaint) return;

  if (style.background) EmitPicture(sr, style.background, ScaleMode::StretchToFill, true);
  GuiStyle top = style;
  top.font_size = size;
  top.alignment = static_cast<TextAnchor>(static_cast<int>(style.alignment) % 3);
  TextLayout t = LayOut(text, top, text_rect, true, false, 0);
  t.top -= scroll.offset;
  // Only the lines in view are emitted, however long the text.
  const auto first =
      static_cast<std::size_t>(std::max(0.f, std::floor(scroll.offset / line_height)));
  const auto end = std::min(
      t.lines.size(),
      static_cast<std::size_t>(std::ceil((scroll.offset + inner.height) / line_height)) + 1);
  const Color color = Times(style.text_color, tint_);
  groups_.push_back({Intersect(groups_.back().clip, {sr.x, inner.y, sr.width, inner.height}),
                     groups_.back().ox, groups_.back().oy});
  for (std::size_t i = first; i < end; ++i) {
    const GuiLine& line = t.lines[i];
    if (line.end <= line.begin) continue;
    GuiDraw d;
    d.kind = GuiDraw::Kind::Text;
    d.rect = text_rect;
    d.dest = {t.lefts[i], t.top + line_height * static_cast<float>(i), line.width, line_height};
    d.text = text.substr(line.begin, line.end - line.begin);
    d.font_size = size;
    d.color = color;
    Emit(std::move(d));
  }
  groups_.pop_back();

  const Rect track{bar_x, inner.y, bar, inner.height};
  EmitFill(track,
           {style.text_color.r, style.text_color.g, style.text_color.b, 0.2f * style.text_color.a});
  const float thumb = std::max(2 * bar, inner.height * inner.height / content);
  const float along = max_offset > 0 ? scroll.offset / max_offset : 0;
  EmitFill({track.x, track.y + (track.height - thumb) * along, bar, thumb},
           {style.text_color.r, style.text_color.g, style.text_color.b, 0.8f * style.text_color.a});
}

// A vertical drag that starts on the label scrolls it with the finger; one that turns out
// sideways (past the slop, more across than down) is left to the screen as a swipe. The
// press itself stays free for any control called after the label there.
void GuiCore::ScrollInput(std::uint32_t id, const Rect& sr, float max_offset, float step,
                          bool wheel, TextScroll* scroll) {
  switch (event_) {
    case GuiEventType::MouseDown:
      if (InputHits(sr)) {
        scroll_drag_ = ScrollDrag::Pending;
        scroll_id_ = id;
        scroll_from_ = scroll->offset;
      }
      return;
    case GuiEventType::MouseDrag: {
      if (scroll_id_ != id || scroll_drag_ == ScrollDrag::None) return;
      const float dx = input_.x - press_x_, dy = input_.y - press_y_;
      if (scroll_drag_ == ScrollDrag::Pending) {
        if (std::hypot(dx, dy) <= TouchSlop()) return;
        if (std::abs(dy) <= std::abs(dx)) {
          scroll_drag_ = ScrollDrag::None;
          return;
        }
        scroll_drag_ = ScrollDrag::Scrolling;
      }
      scroll->offset = std::clamp(scroll_from_ - dy, 0.f, max_offset);
      Use();
      return;
    }
    case GuiEventType::MouseUp:
      if (scroll_id_ == id && scroll_drag_ == ScrollDrag::Scrolling) Use();
      return;
    case GuiEventType::Wheel:
      if (!wheel || input_.wheel == 0 || !InputHits(sr)) return;
      scroll->offset = std::clamp(scroll->offset + input_.wheel * step, 0.f, max_offset);
      Use();
      return;
    default:
      return;
  }
}

void GuiCore::RecordOverflow(const Rect& rect, const std::string& text) {
  constexpr std::size_t kMaxKept = 256;
  // Compared by text and size but not by position, so a label that moves on every frame is logged
  // once.
  for (const Overflow& o : overflows_)
    if (o.text == text && o.rect.width == rect.width && o.rect.height == rect.height) return;
  // The cap limits the log as well as the list, since text that changes constantly would otherwise
  // add an entry each time.
  if (overflows_.size() >= kMaxKept) return;
  overflows_.push_back({rect, text});
  Log::Debug("text cut at the edge of its " + std::to_string(std::lround(rect.width)) + "x" +
             std::to_string(std::lround(rect.height)) + " rect: \"" + text.substr(0, 60) + "\"");
}

}  // namespace platform
