// The page around the canvas on a phone. The canvas covers the visible viewport inside the
// safe area (notch, rounded corners, home indicator), and the page behind the insets takes
// the skin's background colour. A hidden text input brings up the on-screen keyboard for
// the program's text fields: browsers open it only for a focus given inside a touch
// handler. A lost WebGL context is kept restorable and noted for the program.
Module.veltranoPage = (function() {
  var page = {
    safe: {top: 0, right: 0, bottom: 0, left: 0},  // CSS px
    box: {left: 0, top: 0, width: 0, height: 0},     // the canvas, CSS px
    pixels: {width: 0, height: 0},                    // the canvas's drawing size
    lost: false,       // the WebGL context is gone until `restored`
    restored: false,
    typed: [],         // from the hidden input: strings, or 'Backspace' / 'Return' keys
    field: null,       // the focused field's rect in canvas pixels, while one has the focus
    touchFrame: null,  // runs one frame of the program at once; true: a field has the focus
    scale: 0,          // canvas pixels a CSS px; 0: the device's pixel ratio
  };
  var probe = null, input = null, frozen = null;
  var sentinel = '\u00a0';  // what the hidden input holds, so a backspace always deletes

  function parts() {
    if (probe) return;
    probe = document.createElement('div');
    probe.style.cssText = 'position:fixed;left:0;top:0;width:0;height:0;visibility:hidden;' +
        'padding:env(safe-area-inset-top) env(safe-area-inset-right) env(safe-area-inset-bottom) ' +
        'env(safe-area-inset-left);pointer-events:none';
    document.body.appendChild(probe);
    input = document.createElement('input');
    input.id = 'typing';
    input.type = 'text';
    input.setAttribute('autocomplete', 'off');
    input.setAttribute('autocorrect', 'off');
    input.setAttribute('autocapitalize', 'off');
    input.setAttribute('spellcheck', 'false');
    input.setAttribute('aria-hidden', 'true');
    // Inside the viewport (a focus does not scroll the page) but not seen; 16 px, so that
    // no browser zooms in on it.
    input.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;' +
        'font-size:16px;border:0;padding:0;margin:0;pointer-events:none;caret-color:transparent';
    input.value = sentinel;
    input.addEventListener('input', function(e) {
      var v = input.value;
      if (e.inputType === 'deleteContentBackward' || v.length < sentinel.length) {
        page.typed.push('Backspace');
      } else if (e.inputType === 'insertLineBreak') {
        page.typed.push('Return');
      } else {
        var text = v.indexOf(sentinel) === 0 ? v.slice(sentinel.length) : v.replace(sentinel, '');
        if (text) page.typed.push(text);
      }
      input.value = sentinel;
      input.setSelectionRange(sentinel.length, sentinel.length);
    });
    input.addEventListener('blur', function() { frozen = null; page.layout(); });
    document.body.appendChild(input);
  }

  page.insets = function() {
    parts();
    var cs = getComputedStyle(probe);
    page.safe = {top: parseFloat(cs.paddingTop) || 0, right: parseFloat(cs.paddingRight) || 0,
                 bottom: parseFloat(cs.paddingBottom) || 0, left: parseFloat(cs.paddingLeft) || 0};
    return page.safe;
  };

  page.typing = function() { return !!input && document.activeElement === input; };

  // Places the canvas in the visible viewport minus the safe area and sizes its drawing
  // buffer in device pixels. While the keyboard is up the canvas keeps its size (the scene
  // is not laid out anew for a keyboard) and moves up far enough to show the field.
  page.layout = function() {
    var canvas = Module.canvas;
    if (!canvas) return;
    var s = page.insets();
    var vv = window.visualViewport;
    var vw = vv ? vv.width : window.innerWidth, vh = vv ? vv.height : window.innerHeight;
    var vx = vv ? vv.offsetLeft : 0, vy = vv ? vv.offsetTop : 0;
    var dpr = page.scale || window.devicePixelRatio || 1;
    var w = Math.max(1, vw - s.left - s.right), h = Math.max(1, vh - s.top - s.bottom);
    var top = vy + s.top;
    if (page.typing() && frozen && vh < frozen.viewHeight) {
      w = frozen.width;
      h = frozen.height;
      if (page.field) {
        var bottom = (page.field.y + page.field.h) / dpr + 8;  // CSS px below the canvas top
        var room = vh - s.top;
        top -= Math.max(0, Math.min(bottom - room, h - room));
      }
    } else if (page.typing()) {
      frozen = {width: w, height: h, viewHeight: vh};
    }
    var pw = Math.max(1, Math.round(w * dpr)), ph = Math.max(1, Math.round(h * dpr));
    var b = {left: vx + s.left, top: top, width: pw / dpr, height: ph / dpr};
    if (b.left !== page.box.left || b.top !== page.box.top || b.width !== page.box.width ||
        b.height !== page.box.height) {
      canvas.style.left = b.left + 'px';
      canvas.style.top = b.top + 'px';
      canvas.style.width = b.width + 'px';
      canvas.style.height = b.height + 'px';
      page.box = b;
    }
    page.pixels = {width: pw, height: ph};
  };

  page.background = function(css) {
    document.documentElement.style.background = css;
    document.body.style.background = css;
    var meta = document.querySelector('meta[name="theme-color"]');
    if (meta) meta.setAttribute('content', css);
  };

  // The program's text focus after a frame: the keyboard follows it.
  page.focus = function(on, x, y, w, h) {
    parts();
    page.field = on ? {x: x, y: y, w: w, h: h} : null;
    if (on && !page.typing()) {
      frozen = null;
      page.layout();
      frozen = {width: page.box.width, height: page.box.height,
                viewHeight: window.visualViewport ? visualViewport.height : innerHeight};
      input.value = sentinel;
      input.focus({preventScroll: true});
      input.setSelectionRange(sentinel.length, sentinel.length);
    } else if (!on && page.typing()) {
      input.blur();
    }
  };

  page.start = function() {
    var canvas = Module.canvas;
    parts();
    // After SDL's own touch handler has queued the touch: the program takes it at once, so
    // that a field it focuses gets the keyboard within this gesture.
    canvas.addEventListener('touchend', function() {
      if (page.touchFrame) page.touchFrame();
    });
    canvas.addEventListener('webglcontextlost', function(e) {
      e.preventDefault();  // or the browser never restores it
      page.lost = true;
      page.restored = false;
    });
    canvas.addEventListener('webglcontextrestored', function() { page.restored = true; });
    var relayout = function() { page.layout(); };
    window.addEventListener('resize', relayout);
    if (window.visualViewport) {
      visualViewport.addEventListener('resize', relayout);
      visualViewport.addEventListener('scroll', relayout);
    }
    page.layout();
  };

  return page;
})();
