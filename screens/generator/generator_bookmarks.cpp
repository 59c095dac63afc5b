// The custom generator's bookmarks: the button that saves the current pair, and the row
// of chips between the frequency rows and the chart (a tap loads a pair, a long press
// removes it, a horizontal drag scrolls the row).
#include "screens/generator/generator_bookmarks.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "app/base_script.h"
#include "platform/format.h"
#include "platform/log.h"

namespace app {

using platform::Log;
using platform::ScaleMode;

namespace {

constexpr char kStoreKey[] = "GeneratorBookmarks";
constexpr float kLongPress = 0.6f;     // seconds
constexpr float kConfirmation = 1.5f;  // seconds the "saved" note shows

// The whole text has to be one number: strtof stops at the first character it can't use, so "440x"
// leaves end short of the terminator and is refused. errno is cleared first because strtof sets it
// on overflow but never resets it. The isfinite test is needed for "nan", which would pass both
// range comparisons.
bool ParseHertz(const std::string& text, float* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(text.c_str(), &end);
  if (*end != '\0' || errno == ERANGE || !std::isfinite(v) || v < 3 || v > 23000) return false;
  *out = v;
  return true;
}

// Whole hertz only: 440 and 440 give "440 Hz", 440 and 528 give "440 | 528".
std::string ChipText(const GeneratorBookmark& b) {
  const std::string l = platform::FormatFixed(b.left, 0);
  return b.left == b.right ? l + " Hz" : l + " | " + platform::FormatFixed(b.right, 0);
}

}  // namespace

// Pairs collect in a local list that replaces *out only at the end, so one bad pair rejects the
// whole text. Empty text skips the loop and succeeds with an empty list.
bool ParseGeneratorBookmarks(const std::string& text, std::vector<GeneratorBookmark>* out) {
  std::vector<GeneratorBookmark> got;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(at, end - at);
    // Splits at the first colon; in "100:200:300" the right part is "200:300", which ParseHertz
    // refuses.
    const std::size_t colon = pair.find(':');
    GeneratorBookmark b;
    if (colon == std::string::npos || !ParseHertz(pair.substr(0, colon), &b.left) ||
        !ParseHertz(pair.substr(colon + 1), &b.right))
      return false;
    // Pairs past the limit are still parsed, so a malformed thirteenth also fails the text.
    if (got.size() < kMaxGeneratorBookmarks) got.push_back(b);
    at = end + 1;
    // "100:200;" has size 8 and its ';' at 7, so 7 + 1 equals the size. Without the ';', end is
    // the size itself and the test can't match.
    if (end + 1 == text.size()) return false;  // a trailing ';' is no pair
  }
  *out = std::move(got);
  return true;
}

std::string FormatGeneratorBookmarks(const std::vector<GeneratorBookmark>& bookmarks) {
  std::string text;
  for (const GeneratorBookmark& b : bookmarks) {
    if (!text.empty()) text += ';';
    text += platform::FormatDefault(b.left) + ":" + platform::FormatDefault(b.right);
  }
  return text;
}

// Erasing before inserting keeps a pair from appearing twice. A new pair on a full list makes 13,
// and the resize drops the last, which is the oldest.
void AddGeneratorBookmark(std::vector<GeneratorBookmark>* bookmarks, GeneratorBookmark pair) {
  std::erase(*bookmarks, pair);
  bookmarks->insert(bookmarks->begin(), pair);
  if (bookmarks->size() > kMaxGeneratorBookmarks) bookmarks->resize(kMaxGeneratorBookmarks);
}

void BaseScript::GeneratorBookmarksGUI() {
  auto& gui = s_.gui;
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  // The store is read on the first call only; afterwards bookmarks_ is the working copy, and each
  // change to it is written back through store().
  if (!bookmarks_read_) {
    bookmarks_read_ = true;
    if (s_.settings.HasKey(kStoreKey) &&
        !ParseGeneratorBookmarks(s_.settings.GetString(kStoreKey), &bookmarks_))
      Log::Warning(std::string("settings: \"") + kStoreKey +
                   "\" holds no list of frequency pairs; no bookmarks shown");
  }
  auto store = [&] { s_.settings.SetString(kStoreKey, FormatGeneratorBookmarks(bookmarks_)); };

  // The save button, in the bottom bar's free cell left of the exit button.
  const Rect save{sw - 2 * mit, sh - mit, mit, mit};
  gui.DrawTexture(save, ItemAt(GUICFreqfrency, 22), ScaleMode::StretchToFill);
  if (gui.Button(save, "")) {
    AddGeneratorBookmark(&bookmarks_,
                         {LeftCFreqfrency, SyncChannels ? LeftCFreqfrency : RightCFreqfrency});
    store();
    // Back to the row's start, where the new chip is.
    bookmarks_scroll_ = 0;
    bookmark_saved_until_ = t() + kConfirmation;
  }
  if (t() < bookmark_saved_until_) {
    platform::GuiStyle note = gui.Skin().label;
    note.alignment = platform::TextAnchor::MiddleCenter;
    gui.Label({0, sh - 1.7f * mit, sw, 0.6f * mit}, "Bookmark saved", note);
  }

  // The chips, in the band between the frequency rows and the chart.
  const Rect band{0, 0.56f * sh + 2, sw, 0.04f * sh - 4};
  // Four chips with their gaps span the width: at sw 1080 a chip is 264 wide and the pitch 270.
  const float gap = 6, chip = std::floor(sw / 4) - gap;
  // The last chip has no gap after it, so five chips make 1344. An empty list gives -6, which the
  // max in the clamp below turns into a scroll limit of 0.
  const float row = static_cast<float>(bookmarks_.size()) * (chip + gap) - gap;
  const float slop = 0.02f * sw;

  // Finger 0 drives the row: a press on a chip starts a hold, moving scrolls.
  if (gui.CurrentEventType() == platform::GuiEventType::Layout) {
    if (s_.input.TouchCount() == 1) {
      const platform::Touch& touch = s_.input.GetTouch(0);
      // Touch y counts from the bottom, GUI y from the top.
      const float touch_x = touch.x, touch_y = sh - touch.y;
      const bool in_band = touch_y >= band.y && touch_y < band.y + band.height;
      if (touch.phase == platform::TouchPhase::Began) {
        bookmark_dragging_ = in_band;
        bookmark_moved_ = 0;
        bookmark_hold_acted_ = false;
        bookmark_held_ = -1;
        bookmark_held_since_ = t();
        // Position within the whole row. With pitch 270, scroll 100 and a touch at 500, along is
        // 600: chip 2, 60 into it. An offset of 264 or more lies in the gap and holds no chip.
        const float along = touch_x + bookmarks_scroll_;
        const int k = static_cast<int>(std::floor(along / (chip + gap)));
        if (in_band && k >= 0 && k < static_cast<int>(bookmarks_.size()) &&
            along - static_cast<float>(k) * (chip + gap) < chip)
          bookmark_held_ = k;
      } else if (bookmark_dragging_ && touch.phase == platform::TouchPhase::Moved) {
        // Absolute distances add up, so a drag that returns to its starting point still doesn't
        // count as a tap.
        bookmark_moved_ += std::abs(touch.delta_x);
        bookmarks_scroll_ -= touch.delta_x;
      }
      // Fires while the finger is still down. The acted flag limits a press to one removal, since
      // the next chip then moves into the held index.
      if (bookmark_held_ >= 0 && !bookmark_hold_acted_ && bookmark_moved_ < slop &&
          t() - bookmark_held_since_ >= kLongPress) {
        bookmarks_.erase(bookmarks_.begin() + bookmark_held_);
        store();
        bookmark_hold_acted_ = true;
      }
    } else {
      // Only the drag ends here. The moved distance and acted flag stay until the next press,
      // because the chip buttons below still consult them on release.
      bookmark_dragging_ = false;
    }
    // Runs without a touch too, so a row shortened by a removal is pulled back into range.
    bookmarks_scroll_ = std::clamp(bookmarks_scroll_, 0.f, std::max(0.f, row - sw));
  }

  platform::GuiStyle text = gui.Skin().label;
  text.alignment = platform::TextAnchor::MiddleCenter;
  text.word_wrap = false;
  text.font_size = std::max(6, static_cast<int>(0.5f * band.height));
  gui.BeginGroup(band);
  for (std::size_t k = 0; k < bookmarks_.size(); ++k) {
    // Relative to the group, hence y 0.
    const Rect r{static_cast<float>(k) * (chip + gap) - bookmarks_scroll_, 0, chip, band.height};
    gui.DrawTexture(r, ItemAt(guilib, 15), ScaleMode::StretchToFill);
    gui.Label(r, ChipText(bookmarks_[k]), text);
    // A release after a long press or a scroll is no tap.
    if (gui.Button(r, "") && !bookmark_hold_acted_ && bookmark_moved_ < slop) {
      LeftCFreqfrency = bookmarks_[k].left;
      RightCFreqfrency = bookmarks_[k].right;
      // Differing channels need sync off, but it is switched off only where the selected emitter's
      // DoualLayer entry is set; an equal pair leaves sync as it was.
      if (LeftCFreqfrency != RightCFreqfrency && ItemAt(DoualLayer, SelectedEmitter()))
        SyncChannels = false;
    }
  }
  gui.EndGroup();
}

}  // namespace app
