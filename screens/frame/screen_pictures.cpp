// What each screen draws, prefetched every frame for the current screen and the screens
// one tap away: their pictures are decoded before the tap that opens them, and a picture
// that no screen near the current one draws may give its texture back.
// The browser's picture bundles (host/web/screen_bundles.json) follow it: ScreenBundles
// fails when a screen draws a picture from a bundle it is not expected to wait for.
#include <cmath>
#include <initializer_list>
#include <vector>

#include "app/base_script.h"

namespace app {

namespace {

class Prefetcher {
 public:
  explicit Prefetcher(platform::Textures& textures) : textures_(textures) {}
  void All(const std::vector<Picture>& group) {
    for (const Picture& p : group) One(p);
  }
  void Items(const std::vector<Picture>& group, std::initializer_list<int> items) {
    for (const int k : items) One(ItemAt(group, k));
  }
  // Entry k and the entries up to `reach` on either side of it (the arrows step by one).
  void Around(const std::vector<Picture>& group, int k, int reach) {
    for (int i = k - reach; i <= k + reach; ++i) One(ItemAt(group, i));
  }
  void One(const Picture& p) {
    if (p) textures_.Prefetch(p);
  }

 private:
  platform::Textures& textures_;
};

}  // namespace

void BaseScript::PrefetchNearbyPictures() {
  Prefetcher p(s_.textures);
  // An emitter's picture, or the animation that stands in for it.
  const auto emitter = [&](int coil, int reach) {
    p.Around(CoilsImage, coil, reach);
    for (int c = coil - reach; c <= coil + reach; ++c) {
      if (c == HAlcyonCoiID && EnableAnimationOnHalcyon) p.All(HalcyonAnimFrames);
      if (c == ORBCoiID && EnableAnimationOnOrb) p.All(ORBAnimFrames);
    }
  };
  const auto emission = [&] {
    p.Items(guilib, {4, 5, 7});
    p.Items(guilib2, {1, 2, 3, 4});
    p.Items(menu_items, {6, 9});
    p.Around(CoverImageDB, ToneID, 0);
    emitter(SelectedEmitter(), 0);
    p.Around(battIndicator, battguilevel, 1);
    p.Around(Timer_GUI_DB, static_cast<int>(std::floor(guiprecentage)), 1);
  };
  // `reach` 1 for the current screen: what its arrows step to is one tap away too.
  const auto sub_screen = [&](int sub, int reach) {
    switch (sub) {
      case 0:  // the frequency library
        p.Items(guilib, {5, 6});
        p.Items(menu_items, {7, 8, 24, 25});
        p.Around(CoverImageDB, ToneID, 1 + reach);
        break;
      case 1:  // the sequence programmes
        p.Items(guilib, {1, 12, 13, 14, 15});
        p.Items(GUICFreqfrency, {20, 21});
        p.Around(SequenzeInterwallGUI, time_intervallID, reach);
        break;
      case 2:  // the custom generator
        p.All(GUICFreqfrency);
        p.Items(guilib, {5, 15});
        emitter(SelectedEmitter(), 0);
        break;
      case 3:  // the emitter library
        p.Items(guilib, {5, 19, 20});
        emitter(CoilID, reach);
        p.Around(CoilsDetailImage, CoilID, reach);
        p.Around(CoilsDetailTextImage, CoilID, reach);
        break;
      case 4:  // the video list (its thumbnails stay decoded)
        p.All(TypeIcon);
        break;
      case 5:  // the information screen and its sharing form
        p.Items(guilib, {5, 22, 23, 26});
        p.Items(menu_items, {26, 27, 28, 29});
        break;
      default:
        break;
    }
  };
  const auto home = [&](int sub, int reach) {
    p.Items(guilib, {0});
    p.Items(menu_items, {0, 2, 3, 5, 10, 11, 30, 31, 32 + sub});
    for (int k = 12; k <= 23; ++k) p.One(ItemAt(menu_items, k));  // the top menu's entries
    sub_screen(sub, reach);
  };

  switch (GUIMENUID) {
    case -2:
      p.Items(guilib, {6, 28, 29});
      p.Items(guilib, {24, 25});  // the setup screen next
      p.Items(menu_items, {24, 25});
      break;
    case -1:
      p.Items(guilib, {6, 24, 25, 29});
      p.Items(menu_items, {24, 25});
      p.Items(guilib, {9});  // the initialisation screen next
      break;
    case 0:
      p.Items(guilib, {6, 9, 29});
      home(0, 0);
      break;
    case 1:
      home(SUBGUIMENUID, 1);
      // The top menu's entries are one tap away while it shows them.
      if (MenuShow)
        for (int sub = 0; sub <= 5; ++sub) home(sub, 0);
      if (SUBGUIMENUID == 0 || SUBGUIMENUID == 2) emission();
      if (SUBGUIMENUID == 1) {
        emission();
        p.Items(guilib, {1, 15});
      }
      break;
    case 2:
    case 5:
      emission();
      if (GUIMENUID == 5) p.Items(guilib, {1, 15});
      // Back home: to the screen it was started from, or the library after a stop.
      home(SUBGUIMENUID, 0);
      if (SUBGUIMENUID != 0) home(0, 0);
      break;
    default:
      break;
  }
}

}  // namespace app
