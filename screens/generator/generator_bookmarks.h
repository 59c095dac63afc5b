// The custom generator's bookmarks: frequency pairs the user saved, newest first, kept in
// the settings store as one string ("L:R;L:R;...").
#pragma once

#include <string>
#include <vector>

namespace app {

struct GeneratorBookmark {
  float left = 0, right = 0;  // hertz
  bool operator==(const GeneratorBookmark&) const = default;
};

constexpr std::size_t kMaxGeneratorBookmarks = 12;

// False, leaving *out untouched, when any part is not a pair of frequencies from 3 to
// 23000 Hz; beyond the twelfth, pairs are left out.
bool ParseGeneratorBookmarks(const std::string& text, std::vector<GeneratorBookmark>* out);
std::string FormatGeneratorBookmarks(const std::vector<GeneratorBookmark>& bookmarks);
// The pair goes to the front; an equal one already kept moves there; the oldest beyond
// twelve goes.
void AddGeneratorBookmark(std::vector<GeneratorBookmark>* bookmarks, GeneratorBookmark pair);

// The row of saved pairs on the custom generator's screen between frames: the pairs, how far
// the row is moved, and the hold or drag that began on a chip.
struct GeneratorBookmarkRow {
  std::vector<GeneratorBookmark> bookmarks;
  bool read = false;
  float scroll = 0;  // pixels the row of chips is moved left
  bool dragging = false;
  float moved = 0;  // pixels finger 0 moved since its press
  int held = -1;    // the chip pressed, -1 none
  float held_since = 0;
  bool hold_acted = false;
  float saved_until = -1;  // the confirmation shows until then
};

}  // namespace app
