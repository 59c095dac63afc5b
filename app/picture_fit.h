// Fits for pictures that carry printed text: scaled to cover their rect as far as the
// text stays whole, so a screen of another shape crops only the picture's margins.
#pragma once

#include "platform/gui.h"

namespace app {

using platform::Rect;

struct TextPictureFit {
  Rect dest;           // where the whole picture lands; it may reach past the rect
  bool cover = false;  // the plain cover fit keeps the text: draw it so
};

// `text` is the picture's text area in fractions of its width and height. The picture is
// centred in `r` at the largest scale up to the cover scale that shows all of `text`.
TextPictureFit FitKeepingText(const Rect& r, float picture_w, float picture_h, const Rect& text);

// The fit of a picture fitted inside `r` by width or height, placed so that the line at
// `anchor` (a fraction of the picture's height) lies at that fraction of `r` when the
// picture is shorter than `r`.
Rect FitInsideAnchored(const Rect& r, float picture_w, float picture_h, float anchor);

}  // namespace app
