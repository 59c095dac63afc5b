#include "host/web/media_controls.h"

#include <emscripten.h>

namespace host {

namespace {

// The controls' actions wait in a queue for the next frame; the artwork is the manifest's
// icons. The media element, when the page made one (shell.html), plays while an emission
// does and a while after it, so that the fade-out is heard.
// clang-format off
EM_JS(void, WebMediaInit, (), {
  var m = Module.veltranoMedia = {actions: [], artwork: [], title: "", emitting: false, ownPause: false,
                                  pauseTimer: 0};
  var el = Module.veltranoMediaElement;
  if (el) {
    el.addEventListener('pause', function() {
      if (!m.ownPause && m.emitting) m.actions.push('pause');
      m.ownPause = false;
    });
  }
  if (!navigator.mediaSession) return;
  Module.veltranoMediaShow = function() {
    navigator.mediaSession.metadata = new MediaMetadata({title: m.title, artist: document.title,
                                                         artwork: m.artwork});
  };
  ['play', 'pause', 'stop'].forEach(function(action) {
    try {
      navigator.mediaSession.setActionHandler(action, function() { m.actions.push(action); });
    } catch (e) {
      console.warn('media controls: no ' + action + ' action: ' + e);
    }
  });
  var link = document.querySelector('link[rel="manifest"]');
  if (!link) return;
  fetch(link.href).then(function(r) { return r.json(); }).then(function(manifest) {
    m.artwork = (manifest.icons || []).map(function(icon) {
      return {src: new URL(icon.src, link.href).href, sizes: icon.sizes || "", type: icon.type || ""};
    });
    if (m.title) Module.veltranoMediaShow();
  }, function(e) { console.warn('media controls: no artwork: ' + e); });
});
// clang-format on

// clang-format off
EM_JS(void, WebMediaShow, (int emitting, const char* title), {
  var m = Module.veltranoMedia;
  m.emitting = !!emitting;
  m.title = UTF8ToString(title);
  if (navigator.mediaSession) {
    if (m.title) Module.veltranoMediaShow();
    navigator.mediaSession.playbackState = emitting ? 'playing' : 'paused';
  }
  var el = Module.veltranoMediaElement;
  if (!el) return;
  clearTimeout(m.pauseTimer);
  if (emitting) {
    if (el.paused) el.play().catch(function(e) { console.warn('media controls: the element does not play: ' + e); });
  } else {
    m.pauseTimer = setTimeout(function() {
      if (m.emitting || el.paused) return;
      m.ownPause = true;
      el.pause();
    }, 4000);
  }
});
// clang-format on

// 0 when nothing is asked, else 1 play, 2 pause, 3 stop.
// clang-format off
EM_JS(int, WebMediaTakeAction, (), {
  var m = Module.veltranoMedia;
  var a = m && m.actions.shift();
  return a === 'play' ? 1 : a === 'pause' ? 2 : a === 'stop' ? 3 : 0;
});
// clang-format on

}  // namespace

MediaControls::MediaControls() {
  WebMediaInit();
}

void MediaControls::Show(bool running, const std::string& title) {
  WebMediaShow(running ? 1 : 0, title.c_str());
}

// The queue is read once a frame, by the stop's question, which comes first.
void MediaControls::Poll() {
  for (int action; (action = WebMediaTakeAction()) != 0;) {
    if (action == 1)
      play_ = true;
    else
      stop_ = true;
  }
}

bool MediaControls::TakeStop() {
  Poll();
  const bool asked = stop_;
  stop_ = false;
  return asked;
}

bool MediaControls::TakePlay() {
  Poll();
  const bool asked = play_;
  play_ = false;
  return asked;
}

}  // namespace host
