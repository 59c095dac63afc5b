// The home screen's top menu: six sub-screen entries that slide down over the
// sub-screen, hide themselves after a while, and a button that brings them back.
#include "app/base_script.h"
#include "app/picture_fit.h"
#include "app/stored_values.h"
#include "screens/sharing/experience_form.h"

namespace app {

using platform::ScaleMode;

namespace {
constexpr float kHeaderBanner = 0.69f;  // the headers' banner line, a fraction of their height
}  // namespace

void BaseScript::TopMenu() {
  const float sw = static_cast<float>(W()), sh = static_cast<float>(H());
  auto& gui = s_.gui;

  if (MenuShow) {
    MenuSlideDown = Lerp(MenuSlideDown, 0.06f * sh, 3.5f * dt());
    if (t() > menuTimer) MenuShow = false;
    MenuSlideDownSecondary = Lerp(MenuSlideDownSecondary, -0.11f * sh, 2 * dt());
  } else {
    MenuSlideDown = Lerp(MenuSlideDown, -0.25f * sh, 0.6f * dt());
    MenuSlideDownSecondary = Lerp(MenuSlideDownSecondary, -0.5f * sh, 0.8f * dt());
    const float side = static_cast<float>(W() / 5);
    gui.BeginArea({-20, -20, sw, side});
    gui.BeginHorizontal();
    if (gui.LayoutButton(ItemAt(menu_items, 30), side, side)) {
      MenuShow = true;
      menuTimer = t() + 4;
    }
    gui.EndHorizontal();
    gui.EndArea();
  }

  if (SUBGUIMENUID >= 0 && SUBGUIMENUID <= 5) SubTexture_ = ItemAt(menu_items, 32 + SUBGUIMENUID);
  // Fitted by width on a tall screen, the header's banner keeps its place under the menu
  // entries, which follow the height.
  const Rect header{0, MenuSlideDownSecondary - 0.1f * sh, sw, static_cast<float>(H() / 2)};
  const Rect fitted =
      SubTexture_ ? FitInsideAnchored(header, static_cast<float>(SubTexture_->Width()),
                                      static_cast<float>(SubTexture_->Height()), kHeaderBanner)
                  : header;
  if (fitted.height < header.height - 0.5f)
    gui.DrawTexture(fitted, SubTexture_, ScaleMode::StretchToFill);
  else
    gui.DrawTexture(header, SubTexture_, ScaleMode::ScaleToFit);

  gui.SetDepth(-10);  // in front of the other GUI layers
  const Rect bar{0, MenuSlideDown - 0.1f * sh, sw, 0.1f * sh + 0.85f * TopHeight};
  gui.DrawTexture(bar, ItemAt(menu_items, 31), ScaleMode::StretchToFill);
  gui.BlockInput(bar);
  gui.BeginArea({0, MenuSlideDown, sw, TopHeight});
  gui.BeginHorizontal();
  for (int k = 0; k < 6; ++k) {
    const bool selected = SUBGUIMENUID == k;
    if (gui.LayoutButton(ItemAt(menu_items, 12 + 2 * k + (selected ? 1 : 0)), TopWith, TopHeight)) {
      if (selected)
        MenuShow = false;
      else
        TopMenuEntryClicked(k);
    }
  }
  gui.EndHorizontal();
  gui.EndArea();
}

void BaseScript::TopMenuEntryClicked(int k) {
  SUBGUIMENUID = k;
  if (k != 5) Form().open = false;  // leaving the information screen closes the form
  MenuSlideDownSecondary = -0.14f * static_cast<float>(H());  // the new header drops in
  if (k != 3) menuTimer = t() + 3;
  if (k == 2) {
    auto& store = s_.settings;
    if (store.HasKey("LeftCFreqfrency"))
      LeftCFreqfrency = ReadStoredFrequency(store, "LeftCFreqfrency");
    if (store.HasKey("RightCFreqfrency"))
      RightCFreqfrency = ReadStoredFrequency(store, "RightCFreqfrency");
  }
  if (k == 4) ResetVideoListPositions();
}

}  // namespace app
