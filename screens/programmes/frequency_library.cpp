// Home sub-screen 0: the library as a strip of cards that slides with ToneID, the
// bottom bar with its arrows and start button, the text-size buttons, position dots.
#include <algorithm>
#include <string>

#include "app/base_script.h"
#include "platform/format.h"

namespace app {

using platform::ScaleMode;

using platform::TrimEnd;

void BaseScript::Freqferency_GUI_list() {
  const int iw = W(), ih = H();
  const float sw = static_cast<float>(iw), sh = static_cast<float>(ih);
  auto& gui = s_.gui;
  const int entries = static_cast<int>(FreqfrencyDB.size());

  const BottomBarClicks clicks = BottomBar(true, &ToneID, entries);
  // An empty library has nothing to emit.
  if (clicks.start && ToneID >= 0 && ToneID < entries) PlayEmission();

  xpos_lerp = Lerp(xpos_lerp, xpos, 2 * dt());
  xpos = static_cast<float>(ToneID * iw);
  yoffset = 0.034f * sh;

  const int d = DivOrZero(iw, id + 2);  // the position dots' side
  const float fd = static_cast<float>(d);
  for (int k = 0; k < ListLenght; ++k) {
    if (k < ToneID - 1 || k > ToneID + 1) continue;  // the shown card and its neighbours
    const float ox = xpos_lerp - static_cast<float>(k * iw);
    const float left = ox + 0.05f * sw;
    const Rect frame{left, yoffset + 0.054f * sh, 0.9f * sw, 0.75f * sh};
    gui.DrawTexture(frame, ItemAt(guilib, 6), ScaleMode::StretchToFill);
    // The heading ends where the cover begins, so large text does not run under it.
    gui.Label({left, yoffset + 0.054f * sh, sw, 0.046f * sh},
              TrimEnd(ItemAt(Title, k)) + " - " + platform::FormatDefault(ItemAt(FreqfrencyDB, k)) +
                  " Hz");
    gui.DrawTexture({left, yoffset + 0.1f * sh, 0.9f * sw, 0.49f * sw}, ItemAt(CoverImageDB, k),
                    ScaleMode::ScaleAndCrop);

    // The rest of this event draws with the new font sizes.
    if (!MenuShow && TextSizeMultipiler <= 119 &&
        gui.Button({left + 0.8f * sw, yoffset + 0.1f * sh, 0.1f * sw, 0.1f * sw},
                   ItemAt(menu_items, 24))) {
      TextSizeMultipiler += 3;
      ApplyTextSize();
      gui.Skin() = customGuiStyle;
    }
    if (!MenuShow && TextSizeMultipiler >= 11 &&
        gui.Button({left + 0.7f * sw, yoffset + 0.1f * sh, 0.1f * sw, 0.1f * sw},
                   ItemAt(menu_items, 25))) {
      TextSizeMultipiler -= 3;
      ApplyTextSize();
      gui.Skin() = customGuiStyle;
    }

    // The description ends inside the frame, above its rounded corners and the position
    // dots; longer text scrolls there.
    const float top = yoffset + 0.14f * sh + 0.9f * sw * 0.48f;
    const float bottom = std::min(frame.y + kCardTextEnd * frame.height, sh - mit - fd);
    gui.ScrollLabel({left, top, 0.9f * sw, std::clamp(bottom - top, 0.f, 0.55f * sh)},
                    ItemAt(Description, k));
  }

  // The leftmost dot stands for the last entry, in the order of the cards.
  for (int j = 0; j < ListLenght; ++j)
    gui.DrawTexture({static_cast<float>(j * d + d), sh - mit - fd, fd, fd},
                    ItemAt(menu_items, id - 1 - j == ToneID ? 8 : 7), ScaleMode::StretchToFill);
}

}  // namespace app
