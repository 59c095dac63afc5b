// What the program keeps of its own about the rows of the links database between frames:
// which read of a database is current, the thumbnails' budget and state per row, and the
// rows the video list moved.
#pragma once

#include <vector>

namespace app {

// Thumbnails are fetched for the rows near the list's place, whether it shows or not, and
// given back once their row is far from it. Per row: not asked, on its way, or settled (a
// picture, or "null").
enum ThumbnailState : unsigned char { kThumbnailNotAsked, kThumbnailOnItsWay, kThumbnailSettled };

struct HeldThumbnail {
  int row;
  long pixels;  // of the budget, while it holds them
};

struct LinksRows {
  int reads = 0;  // counts the databases read, so that a newer one stops an older read

  int thumbnails_running = 0;      // downloads and decodes under way
  long thumbnail_pixels_left = 0;  // of the budget of pictures held
  bool thumbnail_budget_spent = false;
  std::vector<unsigned char> thumbnail_state;  // a ThumbnailState per row
  std::vector<HeldThumbnail> thumbnails_held;  // the rows asked for and not given back

  int list_rows_from = 0, list_rows_to = -1;  // the rows the list moved in its last event
};

}  // namespace app
