// What a browser test reads of the page besides its sound: the program's figures
// (Module.veltranoStats), polled until they show what the test waits for, and the animation
// frames in which WebGL drew to the canvas (countDraws, before the page loads); and the
// whole hand it puts on the screen.
'use strict';
const {sleep} = require('./launch');

// The program's figures, {} until its module is up.
function stats(page) {
  return page.evaluate(() => window.Module && Module.veltranoStats ? Module.veltranoStats : {});
}

// Polls the figures every 50 ms until `cond` holds and returns them; past `ms` it calls the
// test's `fail` with `what`, the last figures and the last `lines` lines of `log`.
// `retryErrors`: a page on its way to another document answers nothing for a moment, which
// counts as no figures yet.
async function waitForStats(page, what, cond, ms, {fail, log = null, lines = 20, retryErrors = false}) {
  const end = Date.now() + ms;
  for (;;) {
    const s = await (retryErrors ? stats(page).catch(() => ({})) : stats(page));
    if (cond(s)) return s;
    if (Date.now() > end) {
      fail(what + ' (stats ' + JSON.stringify(s) + ')' + (log ? '\n' + log.slice(-lines).join('\n') : ''));
    }
    await sleep(50);
  }
}

// Before navigation: every WebGL call that changes the canvas's pixels marks the animation
// frame it ran in, in window.veltranoDraws ({calls, frames}; window.veltranoDrawn() gives the
// frames). Draws into a texture (the composed layers) are not presented and do not count.
async function countDraws(page) {
  await page.evaluateOnNewDocument(() => {
    window.veltranoDraws = {calls: 0, frames: 0, marked: false};
    window.veltranoDrawn = () => window.veltranoDraws.frames;
    const mark = () => {
      const d = window.veltranoDraws;
      d.calls++;
      if (!d.marked) {
        d.marked = true;
        d.frames++;
        requestAnimationFrame(() => { d.marked = false; });
      }
    };
    for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
      for (const name of ['drawArrays', 'drawElements', 'clear', 'drawArraysInstanced',
                          'drawElementsInstanced', 'drawRangeElements', 'blitFramebuffer']) {
        const real = proto[name];
        if (!real) continue;
        proto[name] = function(...a) {
          if (!this.getParameter(this.FRAMEBUFFER_BINDING)) mark();
          return real.apply(this, a);
        };
      }
    }
  });
}

// Fingers (x, y, id in CSS pixels) put down together, held for `moves` steps of 50 ms and
// lifted: five of them pass the first-run screens.
async function holdFingers(cdp, fingers, moves) {
  await cdp.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: fingers});
  for (let k = 0; k < moves; k++) {
    await sleep(50);
    await cdp.send('Input.dispatchTouchEvent', {type: 'touchMove', touchPoints: fingers});
  }
  await cdp.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
}

module.exports = {stats, waitForStats, countDraws, holdFingers};
