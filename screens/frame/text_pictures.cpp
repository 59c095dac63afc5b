// Pictures with printed text on screens of any shape: the cover fit where it keeps the
// text whole, else the largest fit that does, its bands filled from the picture's edges.
#include <algorithm>

#include "app/base_script.h"
#include "app/picture_fit.h"

namespace app {

using platform::ScaleMode;

Rect BaseScript::DrawTextPicture(const Rect& r, const Picture& picture, const Rect& text,
                                 bool extend_edges) {
  auto& gui = s_.gui;
  const float tw = picture ? static_cast<float>(picture->Width()) : 0;
  const float th = picture ? static_cast<float>(picture->Height()) : 0;
  const TextPictureFit fit = FitKeepingText(r, tw, th, text);
  if (fit.cover) {
    gui.DrawTexture(r, picture, ScaleMode::ScaleAndCrop);
    return r;
  }
  const Rect d{fit.dest.x - r.x, fit.dest.y - r.y, fit.dest.width, fit.dest.height};
  gui.BeginGroup(r);
  if (extend_edges) {
    // Two rows or columns of the picture's edge, stretched over each band it leaves.
    const float top = d.y, bottom = r.height - d.y - d.height;
    const float left = d.x, right = r.width - d.x - d.width;
    if (top > 0) {
      gui.BeginGroup({0, 0, r.width, top});
      gui.DrawTexture({d.x, 0, d.width, top * th / 2}, picture, ScaleMode::StretchToFill);
      gui.EndGroup();
    }
    if (bottom > 0) {
      const float rows = bottom * th / 2;
      gui.BeginGroup({0, d.y + d.height, r.width, bottom});
      gui.DrawTexture({d.x, bottom - rows, d.width, rows}, picture, ScaleMode::StretchToFill);
      gui.EndGroup();
    }
    if (left > 0) {
      gui.BeginGroup({0, 0, left, r.height});
      gui.DrawTexture({0, d.y, left * tw / 2, d.height}, picture, ScaleMode::StretchToFill);
      gui.EndGroup();
    }
    if (right > 0) {
      const float cols = right * tw / 2;
      gui.BeginGroup({d.x + d.width, 0, right, r.height});
      gui.DrawTexture({right - cols, d.y, cols, d.height}, picture, ScaleMode::StretchToFill);
      gui.EndGroup();
    }
  }
  gui.DrawTexture(d, picture, ScaleMode::StretchToFill);
  gui.EndGroup();
  const float x0 = std::max(r.x, fit.dest.x), y0 = std::max(r.y, fit.dest.y);
  const float x1 = std::min(r.x + r.width, fit.dest.x + fit.dest.width);
  const float y1 = std::min(r.y + r.height, fit.dest.y + fit.dest.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace app
