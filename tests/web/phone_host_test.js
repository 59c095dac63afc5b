// The browser build on an emulated phone (390×844 CSS px at a device pixel ratio of 3, touch,
// a notch of 47 px and a home indicator of 34 px), against a running content server:
//   node phone_host_test.js --url URL --out DIR [--only webgl|software]
// The canvas lies inside the safe area with the skin's colour behind the insets and follows
// the visual viewport; the library at rest presents no frame (counted from the page's own
// WebGL draws); the generator's frequency field opens the hidden input, takes typing from
// it, and keeps Escape, Space, + and - as typing; a lost and restored WebGL context draws
// again while the tone plays on. With WebGL and without, every tap on the top menu and on
// Start is answered within a second; without, 10 s of emission play without a starved frame.
// Prints the figures as JSON on its last line; exits 1 with one line naming the failed check.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {parseArgs, launchBrowser, sleep} = require('./launch');
const {hookSpeakers, measureFrequency, startTap, stopTap} = require('./page_audio');
const {stats: statsOf, waitForStats, countDraws, holdFingers} = require('./page_instrument');

const args = parseArgs();
const W = 390, H = 844, DPR = 3, TOP = 47, BOTTOM = 34;
const out = args.out || '.';
fs.mkdirSync(out, {recursive: true});

function fail(what) {
  console.log('FAILED: ' + what);
  process.exit(1);
}

// The program's figures, with `drawn`: the frames the page put on its canvas, counted by
// the page's own drawing calls (window.veltranoDrawn, set before the page loads).
const pageStats = page => page.evaluate(() => window.Module && Module.veltranoStats ?
                                        Object.assign({drawn: window.veltranoDrawn()}, Module.veltranoStats) : {});

// A tap at a point of the scene given in its pixels (from the canvas's size), answered once
// the program's figures hold `want` (screen, subScreen, menu) and it has drawn since the
// finger came down: the milliseconds from the finger's lifting (a button acts on it) to the
// animation frame that shows it, taken on the page from the event's own time, or null past 5 s.
async function answerTap(page, at, want) {
  const r = await page.evaluate(() => {
    const b = Module.canvas.getBoundingClientRect();
    return [b.left, b.top, b.width, b.height, Module.canvas.width, Module.canvas.height];
  });
  const [x, y] = at(r[4], r[5]);
  await page.evaluate(want => {
    const reached = s => Object.keys(want).every(k => s[k] === want[k]);
    const stats = () => Object.assign({drawn: window.veltranoDrawn()}, Module.veltranoStats);
    const answer = window.veltranoAnswer = {ms: null};
    let drawn = 0;
    Module.canvas.addEventListener('touchstart', () => { drawn = window.veltranoDrawn(); }, {once: true});
    Module.canvas.addEventListener('touchend', e => {
      const watch = () => {
        const s = stats();
        if (reached(s) && s.drawn > drawn) answer.ms = Math.round(performance.now() - e.timeStamp);
        else if (performance.now() - e.timeStamp < 5000) requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
    }, {once: true, capture: true});
  }, want);
  await page.touchscreen.tap(r[0] + x * r[2] / r[4], r[1] + y * r[3] / r[5]);
  const end = Date.now() + 6000;
  while (Date.now() < end) {
    const ms = await page.evaluate(() => window.veltranoAnswer.ms);
    if (ms !== null) return ms;
    await sleep(50);
  }
  return null;
}

// The home screen's top menu: its button, then each entry in `order`, each tap answered
// within a second. The menu is open for the first 3 s and hides 3 s after a choice (4 s
// after its button, never after entry 3's), its bar sliding up over the button for a while
// after: a tap on an entry finds it open again.
async function menuTaps(page, order, answers, what) {
  const fail1s = (name, ms) => {
    if (ms === null) fail(what + ': the tap on ' + name + ' was not answered in 5 s: ' + JSON.stringify(answers));
    if (ms > 1000) fail(what + ': the tap on ' + name + ' took ' + ms + ' ms to be answered: ' + JSON.stringify(answers));
  };
  const button = w => [Math.floor(w / 5) / 2 - 20, Math.floor(w / 5) / 2 - 20];
  const entry = k => (w, h) => {
    const e = Math.floor(w / 6) - 1;
    return [k * e + (e - 4) / 2, 0.1 * h];
  };
  const hidden = async () => {
    const end = Date.now() + 10000;
    while ((await pageStats(page)).menu !== false)
      if (Date.now() > end) fail(what + ': the top menu did not hide itself');
      else await sleep(50);
    await sleep(1500);
  };
  await hidden();
  answers.menu = await answerTap(page, button, {menu: true});
  fail1s('the menu button', answers.menu);
  let lapsing = false;  // after entry 3 the menu may hide at any moment
  for (const k of order) {
    await sleep(300);
    if (lapsing) await hidden();
    if (!(await pageStats(page)).menu) {
      answers.reopened = (answers.reopened || 0) + 1;
      if (!lapsing) await sleep(1500);
      fail1s('the menu button again', await answerTap(page, button, {menu: true}));
      await sleep(300);
    }
    answers['entry' + k] = await answerTap(page, entry(k), {subScreen: k});
    fail1s('menu entry ' + k, answers['entry' + k]);
    lapsing = k === 3;
  }
}

// Both browsers share one profile.
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrano-chromium-'));
const figures = {viewport: `${W}x${H}@${DPR}`};

async function withWebGL() {
  const browser = await launchBrowser(args, {profile});
  try {
    const page = await browser.newPage();
    await page.setViewport({width: W, height: H, deviceScaleFactor: DPR, isMobile: true, hasTouch: true});
    const cdp = await page.createCDPSession();
    await cdp.send('Emulation.setSafeAreaInsetsOverride', {insets: {top: TOP, bottom: BOTTOM}});
    const log = [];
    page.on('console', m => log.push(m.text()));
    page.on('pageerror', e => log.push('pageerror: ' + e.message));
    await countDraws(page);
    // What the page sends to its speakers is also sent to a tap, so that it can be heard.
    await hookSpeakers(page);
    const stats = () => statsOf(page);
    const waitFor = (what, cond, ms) => waitForStats(page, what, cond, ms, {fail, log, lines: 15});
    const box = () => page.evaluate(() => {
      const r = Module.canvas.getBoundingClientRect();
      return {left: r.left, top: r.top, width: r.width, height: r.height,
              pixelWidth: Module.canvas.width, pixelHeight: Module.canvas.height};
    });
    // A tap at a point of the scene given in its own pixels.
    const tapScene = async (x, y) => {
      const b = await box();
      await page.touchscreen.tap(b.left + x * b.width / b.pixelWidth, b.top + y * b.height / b.pixelHeight);
    };
    // The mean level (0-255) of a screenshot's canvas area, from the picture itself.
    const meanLevel = png => page.evaluate(async (png, top, bottom) => {
      const img = new Image();
      await new Promise((ok, no) => { img.onload = ok; img.onerror = no; img.src = 'data:image/png;base64,' + png; });
      const c = document.createElement('canvas');
      c.width = 64;
      c.height = 128;
      const g = c.getContext('2d', {willReadFrequently: true});
      g.drawImage(img, 0, top, img.width, img.height - top - bottom, 0, 0, 64, 128);
      const d = g.getImageData(0, 0, 64, 128).data;
      let sum = 0;
      for (let i = 0; i < d.length; i += 4) sum += d[i] + d[i + 1] + d[i + 2];
      return +(sum / (3 * 64 * 128)).toFixed(1);
    }, fs.readFileSync(png).toString('base64'), TOP * DPR, BOTTOM * DPR);
    const presented = async ms => {
      const before = await page.evaluate(() => Object.assign({}, window.veltranoDraws));
      await sleep(ms);
      const after = await page.evaluate(() => Object.assign({}, window.veltranoDraws));
      return {frames: after.frames - before.frames, calls: after.calls - before.calls};
    };

    await page.goto(args.url + '?set=FreqfrencyDB.0=1000', {waitUntil: 'load'});
    let s = await waitFor('no first frame', s => s.frames > 5, 60000);
    if (s.screen !== -2) fail('a fresh browser does not start on the first-run screens');
    // Five fingers at once pass the first-run screens.
    const fingers = [0, 1, 2, 3, 4].map(i => ({x: 60 + i * 60, y: 400, id: i}));
    await holdFingers(cdp, fingers, 8);
    s = await waitFor('five fingers did not reach the library', s => s.screen === 1 && s.subScreen === 0, 10000);
    const opened = Date.now();

    // 1. The safe area: the canvas between the insets at the device's pixels, the skin's
    // colour behind the insets.
    let b = await box();
    figures.canvas = b;
    if (b.top !== TOP || b.top + b.height !== H - BOTTOM || b.left !== 0 || b.width !== W)
      fail('the canvas is not the safe area: ' + JSON.stringify(b));
    if (b.pixelWidth !== W * DPR || b.pixelHeight !== (H - TOP - BOTTOM) * DPR)
      fail('the canvas does not draw at the device\'s pixels: ' + JSON.stringify(b));
    await sleep(1500);  // the library's slide-in settles
    const shot = path.join(out, 'phone-library.png');
    await page.screenshot({path: shot});
    const insets = await page.evaluate(async png => {
      const img = new Image();
      await new Promise((ok, no) => { img.onload = ok; img.onerror = no; img.src = 'data:image/png;base64,' + png; });
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const at = (x, y) => Array.from(g.getImageData(x, y, 1, 1).data.slice(0, 3));
      return {top: at(img.width >> 1, 10), bottom: at(img.width >> 1, img.height - 10),
              page: getComputedStyle(document.body).backgroundColor};
    }, fs.readFileSync(shot).toString('base64'));
    figures.insetColour = insets;
    const rgb = (insets.page.match(/\d+/g) || []).map(Number).slice(0, 3);
    for (const side of ['top', 'bottom'])
      if (rgb.length !== 3 || insets[side].some((v, i) => Math.abs(v - rgb[i]) > 2))
        fail(`the ${side} inset shows ${insets[side]}, not the skin's background ${insets.page}`);

    // 2. At rest, from 10 s after the library opens, nothing is drawn again.
    await sleep(Math.max(0, 10000 - (Date.now() - opened)));
    const rest = await presented(3000);
    figures.restPresentedPerSecond = +(rest.frames / 3).toFixed(2);
    figures.restFramesPerSecond = +(((await stats()).frames - s.frames) / ((Date.now() - opened) / 1000)).toFixed(1);
    if (rest.frames > 0) fail('the library at rest presented ' + rest.frames + ' frames in 3 s');

    // 3. The canvas is the visible viewport: a browser toolbar taking 120 px (headless
    // Chromium shows none, so the visual viewport's height is given by hand) shrinks it and
    // it is drawn again at the new size; the toolbar gone, it grows back.
    const toolbar = async height => {  // the visible height; 0: the real one
      await page.evaluate(h => {
        const proto = Object.getPrototypeOf(visualViewport);
        if (!window.veltranoRealHeight)
          window.veltranoRealHeight = Object.getOwnPropertyDescriptor(proto, 'height').get;
        Object.defineProperty(visualViewport, 'height', {configurable: true,
          get: h ? () => h : () => window.veltranoRealHeight.call(visualViewport)});
        visualViewport.dispatchEvent(new Event('resize'));
      }, height);
      await sleep(400);
    };
    let drawn = presented(1000);
    await toolbar(H - 120);
    b = await box();
    figures.canvasWithToolbar = b;
    if (b.top !== TOP || b.top + b.height !== H - 120 - BOTTOM || b.pixelHeight !== (H - 120 - TOP - BOTTOM) * DPR)
      fail('with a toolbar shown the canvas is ' + JSON.stringify(b));
    if ((await drawn).frames === 0) fail('the canvas was not drawn again at its new size');
    await toolbar(0);
    b = await box();
    if (b.pixelHeight !== (H - TOP - BOTTOM) * DPR) fail('without the toolbar the canvas stays ' + JSON.stringify(b));
    await sleep(800);

    // 4. The top menu's taps, each answered within a second, the generator's last. Its
    // frequency field: its focus opens the hidden input, what that takes is typed into the
    // field, and Space, + and - are only typing there.
    const sw = b.pixelWidth, sh = b.pixelHeight;
    const answers = {};
    await menuTaps(page, [1, 3, 4, 5, 0, 2], answers, 'with WebGL');
    s = await waitFor('the menu did not open the generator', s => s.screen === 1 && s.subScreen === 2, 5000);
    await sleep(800);
    const readout = [sw / 2, 0.44 * sh];
    await tapScene(...readout);
    const typing = () => page.evaluate(() => document.activeElement && document.activeElement.id === 'typing');
    if (!await typing()) fail('a tap on the frequency did not focus the hidden input');
    // An on-screen keyboard leaving 300 px: the scene keeps its size and moves up so that
    // the field shows above the keyboard.
    await toolbar(300);
    const above = await page.evaluate(() => {
      const r = Module.canvas.getBoundingClientRect(), f = Module.veltranoPage.field;
      return {top: r.top, pixelHeight: Module.canvas.height,
              fieldTop: r.top + f.y * r.height / Module.canvas.height,
              fieldBottom: r.top + (f.y + f.h) * r.height / Module.canvas.height};
    });
    figures.withKeyboard = above;
    if (above.pixelHeight !== sh || above.fieldTop < 0 || above.fieldBottom > 300)
      fail('with the keyboard up the field is not in view: ' + JSON.stringify(above));
    await toolbar(0);
    if (!await typing()) fail('the hidden input lost the focus when the keyboard went');
    b = await box();
    if (b.top !== TOP || b.pixelHeight !== sh) fail('the canvas did not come back under the keyboard: ' + JSON.stringify(b));
    await cdp.send('Input.insertText', {text: '4'});
    for (const key of [' ', '+', '-']) await page.keyboard.press(key);
    await cdp.send('Input.insertText', {text: '32'});
    await sleep(200);
    await page.keyboard.press('Enter');
    await sleep(300);
    s = await stats();
    if (s.subScreen !== 2) fail('typing in the field left the generator for screen ' + s.screen + '/' + s.subScreen);
    // Escape ends the typing, and only that: the page goes on.
    await tapScene(...readout);
    if (!await typing()) fail('a second tap on the frequency did not focus the hidden input');
    await page.keyboard.press('Escape');
    await sleep(400);
    if (await typing()) fail('the hidden input kept the focus after Escape');
    const ended = await page.evaluate(() => document.getElementById('notice').textContent);
    if (/ended/.test(ended) || (await stats()).subScreen !== 2) fail('Escape in the field ended the page: ' + ended);
    const before = (await stats()).frames;
    await sleep(300);
    if ((await stats()).frames <= before) fail('the frames stopped after Escape in the field');

    // 5. The tone typed plays; the WebGL context is lost and restored during it, and the
    // canvas draws again while the sound goes on unbroken.
    answers.start = await answerTap(page, (w, h) => [w / 2, h - 0.04 * h], {screen: 2});
    figures.tapAnswerMs = answers;
    if (answers.start === null || answers.start > 1000)
      fail('with WebGL the tap on Start was answered in ' + answers.start + ' ms: ' + JSON.stringify(answers));
    await sleep(2500);  // the fade-in
    await startTap(page);
    const starved = () => page.evaluate(() => Module.veltranoOutput ? Module.veltranoOutput.starved : 0);
    const starvedBefore = await starved();
    const lost = path.join(out, 'phone-emission.png');
    await page.screenshot({path: lost});
    const lostFrom = await meanLevel(lost);
    await page.evaluate(() => {
      const gl = Module.canvas.getContext('webgl2') || Module.canvas.getContext('webgl');
      window.veltranoGl = gl;
      window.veltranoLose = gl.getExtension('WEBGL_lose_context');
      window.veltranoLose.loseContext();
    });
    await sleep(500);
    if (!await page.evaluate(() => Module.veltranoPage.lost && window.veltranoGl.isContextLost()))
      fail('the WebGL context was not lost');
    await page.evaluate(() => window.veltranoLose.restoreContext());
    await sleep(1000);
    drawn = await presented(1000);
    const starvedAfter = await starved();
    const {samples, rate} = await stopTap(page).catch(e => fail(e.message));
    if (drawn.frames === 0) fail('nothing was drawn after the WebGL context came back');
    if (!log.some(l => l.includes('graphics context came back'))) fail('the renderer was not made anew');
    const restored = path.join(out, 'phone-restored.png');
    await page.screenshot({path: restored});
    const level = await meanLevel(restored);
    figures.restoredMeanLevel = level;
    figures.emissionMeanLevel = lostFrom;
    if (level < 0.5 * lostFrom) fail('the canvas is blank after the WebGL context came back (level ' + level + ', before ' + lostFrom + ')');
    const heard = measureFrequency(samples, rate);
    Object.assign(figures, {typedFrequencyHz: +heard.hz.toFixed(3), brokenPeriods: heard.glitches,
                            recordedSeconds: +(samples.length / rate).toFixed(2),
                            starvedDuringContextLoss: starvedAfter - starvedBefore});
    if (Math.abs(heard.hz - 432) > 0.5)
      fail('the emission plays ' + heard.hz.toFixed(2) + ' Hz, not the 432 Hz typed (Space, + or - acted on it?)');
    if (heard.glitches > 0 || starvedAfter !== starvedBefore)
      fail('the sound broke while the WebGL context was lost: ' + JSON.stringify(figures));

    // The smallest and the largest phone, at a pixel ratio of 1 and 3, other insets: the
    // canvas fills the safe area at the device's pixels, and the library at rest is not drawn.
    figures.others = [];
    for (const v of [{w: 360, h: 640, dpr: 1, top: 24, bottom: 0, left: 0, right: 0},
                     {w: 430, h: 932, dpr: 3, top: 59, bottom: 34, left: 0, right: 0},
                     {w: 932, h: 430, dpr: 3, top: 0, bottom: 21, left: 59, right: 59}]) {
      const context = await browser.createBrowserContext();
      const p = await context.newPage();
      await p.setViewport({width: v.w, height: v.h, deviceScaleFactor: v.dpr, isMobile: true, hasTouch: true});
      const c = await p.createCDPSession();
      await c.send('Emulation.setSafeAreaInsetsOverride', {insets: {top: v.top, bottom: v.bottom, left: v.left, right: v.right}});
      await countDraws(p);
      await p.goto(args.url + '?set=FreqfrencyDB.0=1000', {waitUntil: 'load'});
      const st = () => statsOf(p);
      for (let k = 0; k < 600 && !((await st()).frames > 5); k++) await sleep(100);
      const five = [0, 1, 2, 3, 4].map(i => ({x: v.left + 20 + i * 50, y: v.h / 2, id: i}));
      await holdFingers(c, five, 8);
      for (let k = 0; k < 100 && (await st()).screen !== 1; k++) await sleep(100);
      const name = `${v.w}x${v.h}@${v.dpr}`;
      if ((await st()).screen !== 1) fail(name + ': five fingers did not reach the library');
      const got = await p.evaluate(() => {
        const r = Module.canvas.getBoundingClientRect();
        return {left: r.left, top: r.top, right: r.right, bottom: r.bottom,
                pixelWidth: Module.canvas.width, pixelHeight: Module.canvas.height};
      });
      const cssW = v.w - v.left - v.right, cssH = v.h - v.top - v.bottom;
      if (Math.abs(got.left - v.left) > 0.5 || Math.abs(got.top - v.top) > 0.5 ||
          Math.abs(got.right - (v.w - v.right)) > 0.5 || Math.abs(got.bottom - (v.h - v.bottom)) > 0.5 ||
          got.pixelWidth !== Math.round(cssW * v.dpr) || got.pixelHeight !== Math.round(cssH * v.dpr))
        fail(name + ': the canvas is not the safe area at the device\'s pixels: ' + JSON.stringify(got));
      await sleep(10000);  // at rest from 10 s after the library opens, as above
      const d0 = await p.evaluate(() => window.veltranoDraws.frames);
      await sleep(2000);
      const d1 = await p.evaluate(() => window.veltranoDraws.frames);
      figures.others.push({viewport: name, canvas: got, restPresentedPerSecond: (d1 - d0) / 2});
      if (d1 - d0 > 1) fail(name + ': the library at rest presented ' + (d1 - d0) + ' frames in 2 s');
      await context.close();
    }
  } finally {
    await browser.close();
  }
}

async function withoutWebGL() {
  // 6. Without WebGL (SDL's software renderer on the page's thread): a tap is answered within
  // a second on every screen, the page says once that it draws without acceleration, and 10 s
  // of emission play the tone without a starved frame.
  const soft = await launchBrowser(args, {flags: ['--disable-webgl'], profile});
  try {
    const page = await soft.newPage();
    await page.setViewport({width: W, height: H, deviceScaleFactor: DPR, isMobile: true, hasTouch: true});
    const log = [];
    page.on('console', m => log.push(m.text()));
    await page.evaluateOnNewDocument(() => {
      window.veltranoPuts = 0;  // frames the software renderer put on the canvas
      window.veltranoDrawn = () => window.veltranoPuts;
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function(...a) {
        window.veltranoPuts++;
        return put.apply(this, a);
      };
      const connect = AudioNode.prototype.connect;
      window.veltranoToSpeakers = [];
      AudioNode.prototype.connect = function(target, ...rest) {
        const result = connect.call(this, target, ...rest);
        if (target instanceof AudioDestinationNode && this !== window.veltranoTap) window.veltranoToSpeakers.push(this);
        return result;
      };
    });
    const stats = () => page.evaluate(() => window.Module && Module.veltranoStats ?
                                      Object.assign({puts: window.veltranoPuts}, Module.veltranoStats) : {});
    await page.goto(args.url + '?set=FreqfrencyDB.0=1000', {waitUntil: 'load'});
    for (let k = 0; k < 600 && !((await stats()).frames > 5); k++) await sleep(100);
    const notice = await page.evaluate(() => document.getElementById('notice').textContent);
    figures.softwareNotice = notice;
    if (!notice.includes('without graphics acceleration')) fail('without WebGL the page says "' + notice + '"');
    const cdp = await page.createCDPSession();
    const fingers = [0, 1, 2, 3, 4].map(i => ({x: 60 + i * 60, y: 400, id: i}));
    await holdFingers(cdp, fingers, 8);
    for (let k = 0; k < 100 && (await stats()).screen !== 1; k++) await sleep(100);
    if ((await stats()).screen !== 1) fail('without WebGL five fingers did not reach the library');
    await sleep(1500);
    const answers = {};
    await menuTaps(page, [1, 2, 3, 4, 5, 0], answers, 'without WebGL');
    await sleep(300);
    answers.start = await answerTap(page, (w, h) => [w / 2, 0.96 * h], {screen: 2});
    figures.softwareTapAnswerMs = answers;
    if (answers.start === null || answers.start > 1000)
      fail('without WebGL the tap on Start was answered in ' + answers.start + ' ms: ' + JSON.stringify(answers));

    await sleep(2500);  // the fade-in
    await startTap(page);
    const starved = () => page.evaluate(() => Module.veltranoOutput ? Module.veltranoOutput.starved : 0);
    const before = Object.assign({starved: await starved()}, await stats());
    await sleep(10000);
    const after = Object.assign({starved: await starved()}, await stats());
    const {samples, rate} = await stopTap(page).catch(e => fail(e.message));
    const heard = measureFrequency(samples, rate);
    Object.assign(figures, {
      softwareEmissionFps: +((after.puts - before.puts) / 10).toFixed(1),
      softwareDrawScale: await page.evaluate(() => Module.veltranoPage.scale),
      softwareFrequencyHz: +heard.hz.toFixed(3), softwareBrokenPeriods: heard.glitches,
      softwareRecordedSeconds: +(samples.length / rate).toFixed(2), softwareStarvedFrames: after.starved - before.starved});
    if (after.screen !== 2) fail('without WebGL the emission ended');
    if (Math.abs(heard.hz - 1000) > 0.5 || samples.length < 9 * rate)
      fail('without WebGL the emission plays ' + heard.hz.toFixed(2) + ' Hz over ' + (samples.length / rate) + ' s');
    if (after.starved !== before.starved || heard.glitches > 0)
      fail('without WebGL the sound starved: ' + JSON.stringify(figures));
  } finally {
    await soft.close();
  }
}

(async () => {
  if (args.only !== 'software') await withWebGL();
  if (args.only !== 'webgl') await withoutWebGL();
  console.log(JSON.stringify(figures));
})().catch(e => fail(String(e && e.stack || e)));
