#include "host/web/page_visibility.h"

#include <emscripten.h>

namespace host {

namespace {

void (*g_tick)() = nullptr;

// The worklet reports about 47 times a second while it plays (the browser keeps a playing
// page's audio going); the timer, which a hidden page's browser slows to once a second,
// covers the page without a worklet.
// clang-format off
EM_JS(void, WebWatchVisibility, (), {
  var v = Module.veltranoVisibility = {hidden: document.visibilityState === 'hidden', shownAt: -1e9,
                                       timer: 0};
  var run = function() { if (v.hidden) Module._VeltranoHiddenTick(); };
  Module.veltranoOnReport = run;
  var changed = function() {
    v.hidden = document.visibilityState === 'hidden';
    if (v.hidden) {
      if (!v.timer) v.timer = setInterval(run, 100);
    } else {
      v.shownAt = performance.now();
      clearInterval(v.timer);
      v.timer = 0;
    }
  };
  document.addEventListener('visibilitychange', changed);
  changed();
});
// clang-format on

// clang-format off
EM_JS(int, WebPageHidden, (), { return Module.veltranoVisibility && Module.veltranoVisibility.hidden ? 1 : 0; });
// clang-format on

// clang-format off
EM_JS(double, WebSecondsSinceShown, (), {
  var v = Module.veltranoVisibility;
  return v ? (performance.now() - v.shownAt) / 1000 : 1e9;
});
// clang-format on

}  // namespace

void WatchPageVisibility(void (*tick)()) {
  g_tick = tick;
  WebWatchVisibility();
}

bool PageHidden() {
  return WebPageHidden() != 0;
}

double SecondsSinceShown() {
  return WebSecondsSinceShown();
}

}  // namespace host

extern "C" EMSCRIPTEN_KEEPALIVE void VeltranoHiddenTick() {
  if (host::g_tick) host::g_tick();
}
