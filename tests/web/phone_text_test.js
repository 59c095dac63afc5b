// The browser build on phones: headless Chromium emulating phone viewports through the
// DevTools protocol, each in a fresh browser context (a first run):
//   node phone_text_test.js --url URL --out DIR [--chromium PATH] [--measure-only]
// For each viewport and device pixel ratio: the label font the scene chose on the first
// run, in CSS px; the line pitch of the library's description measured on the page's
// pixels; no letter of the information screen or of the programme cards cut at an edge;
// the page's notices clear of the controls, and the output's limit named only while the
// chosen frequency is past it. Prints the figures as JSON on its last line; exits 1 with
// one line naming the failed check (with --measure-only it only measures).
'use strict';
const fs = require('fs');
const path = require('path');
const {parseArgs, launchBrowser, sleep} = require('./launch');
const {stats: statsOf, waitForStats} = require('./page_instrument');

const args = parseArgs();
const out = args.out || '.';
fs.mkdirSync(out, {recursive: true});
const failures = [];

function fail(what) {
  console.log('FAILED: ' + what);
  process.exit(1);
}
function check(ok, what) {
  if (ok) return;
  if (!args['measure-only']) fail(what);
  failures.push(what);
}

const kViewports = [[360, 640], [390, 844], [430, 932]];
const kRatios = [1, 3];
const kMinLabelCss = 12;
const kAndroid = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
                 'Chrome/126.0.0.0 Mobile Safari/537.36';

// Measures a screenshot in a blank page: the tops of the text lines (rows holding white
// pixels) inside `lines`, and the leftmost and rightmost white pixel in each of `spans`.
// Rects are in the screenshot's pixels.
async function analyse(browser, png, lines, spans) {
  const page = await browser.newPage();
  const result = await page.evaluate(async (b64, lines, spans) => {
    const img = await new Promise((ok, no) => {
      const i = new Image();
      i.onload = () => ok(i);
      i.onerror = no;
      i.src = 'data:image/png;base64,' + b64;
    });
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const white = (x, y) => {
      const i = 4 * (y * c.width + x);
      return d[i] > 200 && d[i + 1] > 200 && d[i + 2] > 200;
    };
    const tops = [];
    let last = false;
    for (let y = lines.y0; y < lines.y1; y++) {
      let any = false;
      for (let x = lines.x0; x < lines.x1 && !any; x++) any = white(x, y);
      if (any && !last) tops.push(y);
      last = any;
    }
    const found = spans.map(s => {
      let left = -1, right = -1;
      for (let y = s.y0; y < s.y1; y++)
        for (let x = 0; x < c.width; x++)
          if (white(x, y)) {
            if (left < 0 || x < left) left = x;
            right = Math.max(right, x);
          }
      return {left, right};
    });
    return {width: c.width, height: c.height, tops, spans: found};
  }, png.toString('base64'), lines, spans);
  await page.close();
  return result;
}

// One viewport at one ratio, in a browser context of its own.
async function onePhone(browser, cssW, cssH, dpr, query) {
  const tag = cssW + 'x' + cssH + '@' + dpr;
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const log = [];
  page.on('console', m => log.push(m.text()));
  page.on('pageerror', e => log.push('pageerror: ' + e.message));
  await page.setUserAgent(kAndroid);
  await page.setViewport({width: cssW, height: cssH, deviceScaleFactor: dpr, isMobile: true, hasTouch: true});
  const stats = () => statsOf(page);
  const waitFor = (what, cond, ms) => waitForStats(page, tag + ': ' + what, cond, ms, {fail, log});
  const notice = () => page.evaluate(() => {
    const n = document.getElementById('notice');
    const r = n.getBoundingClientRect();
    return {text: n.textContent, shown: getComputedStyle(n).display !== 'none' && r.height > 0,
            left: r.left, top: r.top, right: r.right, bottom: r.bottom};
  });
  // Clear of the menu button (the top left fifth of the width), of the top menu's entries
  // (from 6 % of the height down) and of everything lower.
  const noticeClear = n => !n.shown || (n.left >= 0.2 * cssW - 20 && n.bottom <= 0.06 * cssH);
  const W = cssW * dpr, H = cssH * dpr;  // the canvas's pixels, as the program sees them
  const tap = async (x, y) => page.touchscreen.tap(x / dpr, y / dpr);
  const figures = {viewport: tag};

  await page.goto(args.url + '?' + query, {waitUntil: 'load'});
  let s = await waitFor('no first frame', s => s.frames >= 2 && s.labelFont !== undefined, 60000);
  if (s.screen !== -2) fail(tag + ': a fresh context does not start on the first-run screens');
  figures.firstRunLabelCss = +((s.labelFont || 16) / dpr).toFixed(2);
  check(figures.firstRunLabelCss >= kMinLabelCss, tag + ': the first run draws labels of ' +
        figures.firstRunLabelCss + ' CSS px');
  const before = await notice();
  figures.firstTouchNotice = before.text;
  check(before.text.includes('Sound starts at the first touch'), tag + ': before a touch the page says "' + before.text + '"');
  check(noticeClear(before), tag + ': the first-touch notice lies over a control ' + JSON.stringify(before));

  // Continue on each first-run screen.
  for (let k = 0; k < 6 && s.screen <= 0; k++) {
    await tap(W / 2, 0.91 * H);
    await sleep(400);
    s = await stats();
  }
  s = await waitFor('the taps did not reach the library', s => s.screen === 1 && s.subScreen === 0, 10000);
  figures.labelCss = +((s.labelFont || 16) / dpr).toFixed(2);
  await sleep(2500);  // the cards' slide-in settles; the top menu hides itself
  const library = await page.screenshot();
  fs.writeFileSync(path.join(out, tag + '-library.png'), library);
  const descriptionTop = Math.round(0.174 * H + 0.432 * W);
  const lib = await analyse(browser, library,
                            {x0: Math.round(W / 20), x1: Math.round(W - W / 20), y0: descriptionTop,
                             y1: Math.round(0.88 * H)}, []);
  if (lib.width !== W) fail(tag + ': the screenshot is ' + lib.width + ' px wide, the canvas ' + W);
  check(lib.tops.length >= 2, tag + ': the library description shows ' + lib.tops.length + ' lines');
  const pitch = lib.tops.length >= 2 ? (lib.tops[lib.tops.length - 1] - lib.tops[0]) / (lib.tops.length - 1) : 0;
  figures.linePitchCss = +(pitch / dpr).toFixed(2);
  check(figures.linePitchCss >= kMinLabelCss, tag + ': the library description\'s lines are ' +
        figures.linePitchCss + ' CSS px apart');
  const shown = await notice();
  figures.libraryNotice = shown.text;
  check(noticeClear(shown), tag + ': the notice on the library lies over a control ' + JSON.stringify(shown));

  // The top menu: its button, then an entry (as scripts/screen-tour finds them).
  const entryW = Math.floor(W / 6) - 5 + 4;
  const entry = k => [k * entryW + (entryW - 4) / 2, 0.1 * H];
  const menu = Math.max(2, Math.floor(W / 5) / 2 - 20);
  // The button shows only while the menu is hidden; where the menu is open the same tap
  // lands on its bar, which takes it.
  const open = async (k, name) => {
    for (let tries = 0; tries < 3; tries++) {
      await tap(menu, menu);
      await sleep(1200);
      await tap(...entry(k));
      for (let i = 0; i < 30; i++) {
        if ((await stats()).subScreen === k) return;
        await sleep(50);
      }
    }
    fail(tag + ': the ' + name + ' did not open');
  };
  await open(5, 'information screen');
  await sleep(1500);
  const info = await page.screenshot();
  fs.writeFileSync(path.join(out, tag + '-information.png'), info);
  const infoNotice = await notice();
  await open(1, 'sequences');
  await sleep(1500);
  const seq = await page.screenshot();
  fs.writeFileSync(path.join(out, tag + '-sequences.png'), seq);
  const none = {x0: 0, x1: 0, y0: 0, y1: 0};
  const infoSpan = (await analyse(browser, info, none, [{y0: Math.round(H / 5), y1: Math.round(0.9 * H)}])).spans[0];
  const cardSpan = (await analyse(browser, seq, none, [{y0: Math.round(H / 4), y1: Math.round(0.4 * H)}])).spans[0];
  figures.informationTextCss = [+(infoSpan.left / dpr).toFixed(1), +((W - 1 - infoSpan.right) / dpr).toFixed(1)];
  figures.cardTitleLeftCss = +(cardSpan.left / dpr).toFixed(1);
  check(infoSpan.left >= W / 50 && infoSpan.right <= W - W / 50,
        tag + ': the information text reaches the edge (' + infoSpan.left + '..' + infoSpan.right + ' of ' + W + ')');
  check(cardSpan.left >= 0.01 * W + 0.03 * 0.98 * W,
        tag + ': a programme card\'s title is cut at ' + cardSpan.left + ' px');
  await context.close();
  return {figures, infoNotice, libraryNotice: shown};
}

(async () => {
  const browser = await launchBrowser(args);
  const all = [];
  try {
    for (const [w, h] of kViewports) {
      for (const dpr of kRatios) {
        // One phone with a 44.1 kHz output and a library tone past its limit (the library
        // opens on its last entry).
        const limited = w === 390 && dpr === 3;
        const r = await onePhone(browser, w, h, dpr,
                                 limited ? 'rate=44100&set=FreqfrencyDB.15=23000' : 'set=FreqfrencyDB.0=1000');
        if (limited) {
          const limit = 'frequencies above 22050 Hz cannot be played';
          check(r.libraryNotice.text.includes(limit), r.figures.viewport + ': a 23000 Hz tone at 44.1 kHz brings "' +
                r.libraryNotice.text + '"');
          check(!r.infoNotice.text.includes(limit), r.figures.viewport + ': the information screen says "' +
                r.infoNotice.text + '"');
        } else {
          check(!r.libraryNotice.text.includes('cannot be played'), r.figures.viewport + ': the library says "' +
                r.libraryNotice.text + '"');
        }
        all.push(r.figures);
        console.log(JSON.stringify(r.figures));
      }
    }
  } finally {
    await browser.close();
  }
  if (failures.length) console.log('measured with failures: ' + failures.join('; '));
  console.log(JSON.stringify(all));
})().catch(e => fail(String(e && e.stack || e)));
