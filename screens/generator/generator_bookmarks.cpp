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

// The list is read from this key once, on the row's first call, and rewritten whole after each
// save or removal.
constexpr char kStoreKey[] = "GeneratorBookmarks";
constexpr float kLongPress = 0.6f;     // seconds
constexpr float kConfirmation = 1.5f;  // seconds the "saved" note shows

// The number must fill the whole text: "440abc" stops strtof at 'a' and is refused.
bool ParseHertz(const std::string& text, float* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(text.c_str(), &end);
  if (*end != '\0' || errno == ERANGE || !std::isfinite(v) || v < 3 || v > 23000) return false;
  *out = v;
  return true;
}

// The two sides are compared before rounding, so 432:432 gives "432 Hz" while 100:110 gives "100 |
// 110".
std::string ChipText(const GeneratorBookmark& b) {
  const std::string l = platform::FormatFixed(b.left, 0);
  return b.left == b.right ? l + " Hz" : l + " | " + platform::FormatFixed(b.right, 0);
}

}  // namespace

// Pairs collect in a local list that replaces *out only at the end. Empty text is a valid empty
// list, which is what FormatGeneratorBookmarks writes for one.
bool ParseGeneratorBookmarks(const std::string& text, std::vector<GeneratorBookmark>* out) {
  std::vector<GeneratorBookmark> got;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(at, end - at);
    const std::size_t colon = pair.find(':');
    GeneratorBookmark b;
    // Only the first colon splits, so "5:6:7" leaves "6:7" for the right side and fails.
    if (colon == std::string::npos || !ParseHertz(pair.substr(0, colon), &b.left) ||
        !ParseHertz(pair.substr(colon + 1), &b.right))
      return false;
    // Pairs past the limit are still parsed, so a bad thirteenth one refuses the whole text.
    if (got.size() < kMaxGeneratorBookmarks) got.push_back(b);
    at = end + 1;
    if (end + 1 == text.size()) return false;  // a trailing ';' is no pair
  }
  *out = std::move(got);
  return true;
}

std::string FormatGeneratorBookmarks(const std::vector<GeneratorBookmark>& bookmarks) {
  std::string text;
  for (const GeneratorBookmark& b : bookmarks) {
    // The separator goes before every pair but the first, because the parser refuses a trailing
    // ';'.
    if (!text.empty()) text += ';';
    text += platform::FormatDefault(b.left) + ":" + platform::FormatDefault(b.right);
  }
  return text;
}

void AddGeneratorBookmark(std::vector<GeneratorBookmark>* bookmarks, GeneratorBookmark pair) {
  // Erasing first keeps a repeated save from pushing out another pair: twelve become eleven, then
  // twelve again.
  std::erase(*bookmarks, pair);
  bookmarks->insert(bookmarks->begin(), pair);
  if (bookmarks->size() > kMaxGeneratorBookmarks) bookmarks->resize(kMaxGeneratorBookmarks);
}

void OwnDelete::operator()(GeneratorBookmarkRow* row) const {
  delete row;
}

void BaseScript::GeneratorBookmarksGUI() {
  if (!bookmark_row_) bookmark_row_.reset(new GeneratorBookmarkRow);
  GeneratorBookmarkRow& b = *bookmark_row_;
  auto& gui = s_.gui;
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  if (!b.read) {
    // Set before parsing, so text that fails to parse is reported once and not on each call.
    b.read = true;
    if (s_.settings.HasKey(kStoreKey) &&
        !ParseGeneratorBookmarks(s_.settings.GetString(kStoreKey), &b.bookmarks))
      Log::Warning(std::string("settings: \"") + kStoreKey +
                   "\" holds no list of frequency pairs; no bookmarks shown");
  }
  auto store = [&] { s_.settings.SetString(kStoreKey, FormatGeneratorBookmarks(b.bookmarks)); };

  // The save button, in the bottom bar's free cell left of the exit button.
  const Rect save{sw - 2 * mit, sh - mit, mit, mit};
  gui.DrawTexture(save, ItemAt(GUICFreqfrency, 22), ScaleMode::StretchToFill);
  if (gui.Button(save, "")) {
    // With the channels in sync the left value is stored twice, which makes the chip show a single
    // frequency.
    AddGeneratorBookmark(&b.bookmarks,
                         {LeftCFreqfrency, SyncChannels ? LeftCFreqfrency : RightCFreqfrency});
    store();
    // The new pair is at the front, so the row returns to its start to show it.
    b.scroll = 0;
    b.saved_until = t() + kConfirmation;
  }
  if (t() < b.saved_until) {
    platform::GuiStyle note = gui.Skin().label;
    note.alignment = platform::TextAnchor::MiddleCenter;
    gui.Label({0, sh - 1.7f * mit, sw, 0.6f * mit}, "Bookmark saved", note);
  }

  // The chips, in the band between the frequency rows and the chart.
  const Rect band{0, 0.56f * sh + 2, sw, 0.04f * sh - 4};
  // At a width of 1080 a chip is 264 wide with a pitch of 270; five chips make a row of 1344,
  // which can scroll by 264.
  const float gap = 6, chip = std::floor(sw / 4) - gap;
  const float row = static_cast<float>(b.bookmarks.size()) * (chip + gap) - gap;
  const float slop = 0.02f * sw;

  // Finger 0 drives the row: a press on a chip starts a hold, moving scrolls.
  if (gui.CurrentEventType() == platform::GuiEventType::Layout) {
    if (s_.input.TouchCount() == 1) {
      const platform::Touch& touch = s_.input.GetTouch(0);
      // Touches count y from the bottom and the GUI from the top, hence the flip.
      const float touch_x = touch.x, touch_y = sh - touch.y;
      const bool in_band = touch_y >= band.y && touch_y < band.y + band.height;
      if (touch.phase == platform::TouchPhase::Began) {
        b.dragging = in_band;
        b.moved = 0;
        b.hold_acted = false;
        b.held = -1;
        b.held_since = t();
        const float along = touch_x + b.scroll;
        // With that pitch of 270, a touch at 300 on an unscrolled row gives k = 1, 30 into the
        // chip; one at 535 is 265 in, which is the gap, and holds nothing.
        const int k = static_cast<int>(std::floor(along / (chip + gap)));
        if (in_band && k >= 0 && k < static_cast<int>(b.bookmarks.size()) &&
            along - static_cast<float>(k) * (chip + gap) < chip)
          b.held = k;
      } else if (b.dragging && touch.phase == platform::TouchPhase::Moved) {
        // Distances add up whatever their direction, so dragging out and back still counts as
        // movement.
        b.moved += std::abs(touch.delta_x);
        b.scroll -= touch.delta_x;
      }
      // The removal happens while the finger is still down. Afterwards the held index names the
      // next chip, and hold_acted keeps that one from going too.
      if (b.held >= 0 && !b.hold_acted && b.moved < slop && t() - b.held_since >= kLongPress) {
        b.bookmarks.erase(b.bookmarks.begin() + b.held);
        store();
        b.hold_acted = true;
      }
    } else {
      // moved and hold_acted keep their values until the next press, since the chip buttons below
      // still test them on release.
      b.dragging = false;
    }
    // Clamping on every Layout event also pulls the row back after a removal shortens it. An empty
    // row has a negative width, so the limit is kept at zero or more.
    b.scroll = std::clamp(b.scroll, 0.f, std::max(0.f, row - sw));
  }

  platform::GuiStyle text = gui.Skin().label;
  text.alignment = platform::TextAnchor::MiddleCenter;
  text.word_wrap = false;
  text.font_size = std::max(6, static_cast<int>(0.5f * band.height));
  gui.BeginGroup(band);
  for (std::size_t k = 0; k < b.bookmarks.size(); ++k) {
    // Positions inside the group are relative to the band, so y is 0.
    const Rect r{static_cast<float>(k) * (chip + gap) - b.scroll, 0, chip, band.height};
    gui.DrawTexture(r, ItemAt(guilib, 15), ScaleMode::StretchToFill);
    gui.Label(r, ChipText(b.bookmarks[k]), text);
    // A release after a long press or a scroll is no tap.
    if (gui.Button(r, "") && !b.hold_acted && b.moved < slop) {
      LeftCFreqfrency = b.bookmarks[k].left;
      RightCFreqfrency = b.bookmarks[k].right;
      // A pair with equal sides leaves the sync setting as it was.
      if (LeftCFreqfrency != RightCFreqfrency && ItemAt(DoualLayer, SelectedEmitter()))
        SyncChannels = false;
    }
  }
  gui.EndGroup();
}

}  // namespace app
