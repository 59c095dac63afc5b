// Drives the browser build in headless Chromium against a running content server:
//   node browser_test.js --url URL --out DIR [--desktop-shot PNG] [--https]
// The page loads, the first-run screens pass by taps, the library shows (compared with the
// desktop's picture of the same screen when one is given), a start tap plays a 1000 Hz
// entry whose frequency is measured from what the page sends to its speakers (through the
// output `--expect-output` names), the settings survive a reload, the online list comes
// from the page's own origin, and with `--again QUERY` the start plays again on a page
// with other audio (`rate=44100`, `audio=script`). Prints the figures as JSON on its
// last line; exits 1 with one line naming the failed check.
'use strict';
const fs = require('fs');
const path = require('path');
const {parseArgs, launchBrowser} = require('./launch');
const {hookSpeakers, measureFrequency, peak: peakOf, startTap, stopTap} = require('./page_audio');
const {stats: statsOf, waitForStats, holdFingers} = require('./page_instrument');

const args = parseArgs();
const W = 540, H = 960;
const out = args.out || '.';
fs.mkdirSync(out, {recursive: true});

function fail(what) {
  console.log('FAILED: ' + what);
  process.exit(1);
}

// Records `ms` of what the page sends to its speakers (every connection to the context's
// destination is also connected to a tap on the browser's audio thread) and measures it.
async function record(page, ms) {
  await startTap(page);
  const starved = () => Module.veltranoOutput ? Module.veltranoOutput.starved : 0;
  const starvedBefore = await page.evaluate(starved);
  await new Promise(r => setTimeout(r, ms));
  // Read before the recording is handed over: that copy keeps the page's thread busy.
  const starvedAfter = await page.evaluate(starved);
  const {samples, rate} = await stopTap(page).catch(e => fail(e.message));
  const audio = await page.evaluate(() => Module.veltranoAudio || {});
  const figures = {audioOutput: audio.output || 'unknown', audioContextRate: rate, mixerRate: audio.rate,
                   recordedSeconds: +(samples.length / rate).toFixed(2)};
  const peak = peakOf(samples);
  figures.peak = +peak.toFixed(3);
  if (samples.length < rate * ms / 2000 || peak < 0.01) fail('the emission is not heard in the page audio (' +
                                                            samples.length + ' samples, peak ' + peak + ')');
  if (args['keep-audio']) fs.writeFileSync(path.join(out, 'web-audio.f32'), Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength));
  const measured = measureFrequency(samples, rate);
  figures.frequencyHz = +measured.hz.toFixed(3);
  figures.brokenPeriods = measured.glitches;
  figures.frequencyErrorHz = +(figures.frequencyHz - 1000).toFixed(3);
  figures.starvedFrames = starvedAfter - starvedBefore;
  figures.leadMs = await page.evaluate(() => Module.veltranoOutput ? Math.round(Module.veltranoOutput.leadMs) : 0);
  return figures;
}

// Compares two PNGs of the same size in a blank page: the mean difference per channel (0-255)
// and the share of pixels differing by more than 48 in a channel; writes the difference.
async function compareShots(browser, a, b, diffPath) {
  const page = await browser.newPage();
  const result = await page.evaluate(async (a64, b64) => {
    const load = src => new Promise((ok, no) => {
      const img = new Image();
      img.onload = () => ok(img);
      img.onerror = no;
      img.src = 'data:image/png;base64,' + src;
    });
    const [ia, ib] = [await load(a64), await load(b64)];
    if (ia.width !== ib.width || ia.height !== ib.height) return {error: 'sizes differ'};
    const pixels = img => {
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return g.getImageData(0, 0, c.width, c.height);
    };
    const pa = pixels(ia), pb = pixels(ib);
    const c = document.createElement('canvas');
    c.width = ia.width;
    c.height = ia.height;
    const g = c.getContext('2d');
    const d = g.createImageData(c.width, c.height);
    let sum = 0, differing = 0;
    for (let i = 0; i < pa.data.length; i += 4) {
      let worst = 0;
      for (let k = 0; k < 3; k++) {
        const e = Math.abs(pa.data[i + k] - pb.data[i + k]);
        sum += e;
        worst = Math.max(worst, e);
        d.data[i + k] = Math.min(255, e * 4);
      }
      d.data[i + 3] = 255;
      if (worst > 48) differing++;
    }
    g.putImageData(d, 0, 0);
    const n = pa.data.length / 4;
    return {meanDiff: sum / (3 * n), differingShare: differing / n,
            diff: c.toDataURL('image/png').split(',')[1]};
  }, fs.readFileSync(a).toString('base64'), fs.readFileSync(b).toString('base64'));
  await page.close();
  if (result.error) fail('screenshot comparison: ' + result.error);
  fs.writeFileSync(diffPath, Buffer.from(result.diff, 'base64'));
  return {libraryMeanDiff: +result.meanDiff.toFixed(2), libraryDifferingShare: +result.differingShare.toFixed(4)};
}

(async () => {
  const browser = await launchBrowser(args, {options: {acceptInsecureCerts: !!args.https}});
  const figures = {};
  try {
    const page = await browser.newPage();
    await page.setViewport({width: W, height: H, deviceScaleFactor: 1, isMobile: true, hasTouch: true});
    const log = [];
    page.on('console', m => log.push(m.text()));
    page.on('pageerror', e => log.push('pageerror: ' + e.message));
    const requests = [];
    page.on('response', r => requests.push({url: r.url(), status: r.status(),
                                            type: r.headers()['content-type'] || '',
                                            encoding: r.headers()['content-encoding'] || ''}));
    // Everything the page connects to its speakers is noted, so that the test can listen there.
    // What it opens is noted too, and no window opens, so that the page is never hidden.
    await hookSpeakers(page);
    await page.evaluateOnNewDocument(() => {
      window.veltranoOpened = [];
      window.open = url => (window.veltranoOpened.push(String(url)), null);
    });
    const origin = new URL(args.url).origin;
    const url = args.url + '?set=FreqfrencyDB.0=1000&set=EnableOnlineFunctions=true';
    const stats = () => statsOf(page);
    const waitFor = (what, cond, ms) => waitForStats(page, what, cond, ms, {fail, log});

    // 1. Loads; the first frame's time from the start of navigation.
    await page.goto(url, {waitUntil: 'load'});
    let s = await waitFor('no first frame', s => s.frames >= 1, 60000);
    figures.firstFrameMs = Math.round(s.firstFrameMs);
    const wasm = requests.find(r => r.url.endsWith('.wasm'));
    if (!wasm || wasm.type !== 'application/wasm') fail('the .wasm is not served as application/wasm');
    figures.wasmEncoding = wasm.encoding || 'identity';
    if (s.screen !== -2) fail('a fresh browser does not start on the first-run screens');

    // 2. The first-run screens pass by taps on Continue.
    for (let k = 0; k < 6 && s.screen <= 0; k++) {
      await page.touchscreen.tap(W / 2, 875);
      await new Promise(r => setTimeout(r, 400));
      s = await stats();
    }
    s = await waitFor('the taps did not reach the library', s => s.screen === 1 && s.subScreen === 0, 10000);
    await new Promise(r => setTimeout(r, 1500));  // the library's slide-in settles
    await page.screenshot({path: path.join(out, 'web-library.png')});
    if (args['desktop-shot']) {
      Object.assign(figures, await compareShots(browser, path.join(out, 'web-library.png'),
                                                args['desktop-shot'], path.join(out, 'library-diff.png')));
    }

    // The globe button opens the maker's page, which the page's own server answers.
    for (let k = 0; k < 3; k++) {
      await page.touchscreen.tap(30, 921);
      await new Promise(r => setTimeout(r, 500));
      if (await page.evaluate(() => window.veltranoOpened.length > 0)) break;
    }
    const opened = await page.evaluate(() => window.veltranoOpened);
    if (opened.length !== 1 || opened[0] !== origin + '/vtr')
      fail('the globe button opened ' + JSON.stringify(opened) + ', not ' + origin + '/vtr');
    const maker = await page.evaluate(async u => {
      const r = await fetch(u);
      return {status: r.status, type: r.headers.get('content-type') || ''};
    }, opened[0]);
    if (maker.status !== 200 || !maker.type.startsWith('text/html'))
      fail('the maker\'s page answered ' + maker.status + ' ' + maker.type);
    figures.makerPage = new URL(opened[0]).pathname;

    // 3. Start plays: what the page sends to its speakers is recorded and measured.
    await page.touchscreen.tap(W / 2, 921);
    s = await waitFor('the start tap did not open the emission screen', s => s.screen === 2, 10000);
    const state = await page.evaluate(() => Module.SDL2.audioContext.state);
    figures.wakeLock = await page.evaluate(() => !!(Module.veltranoWake && Module.veltranoWake.lock));
    if (state !== 'running') fail('the audio context is ' + state + ' after the start tap');
    await new Promise(r => setTimeout(r, 2500));  // the fade-in
    const before = await stats();
    const heard = await record(page, 3000);
    const after = await stats();
    figures.emissionFrameMs = +((after.totalWorkMs - before.totalWorkMs) / (after.frames - before.frames)).toFixed(3);
    figures.emissionFps = +((after.frames - before.frames) / 3).toFixed(1);
    Object.assign(figures, heard);
    if (args['keep-audio']) console.log(JSON.stringify(figures));
    if (Math.abs(figures.frequencyErrorHz) > 0.5) fail('the emission plays ' + figures.frequencyHz + ' Hz, not 1000 Hz');
    if (args['expect-output'] && figures.audioOutput !== args['expect-output'])
      fail('the sound goes through the ' + figures.audioOutput + ' output, not the ' + args['expect-output']);

    // 4. The online list from the same origin.
    const links = requests.find(r => r.url.includes('/android/veltrano/data/links.dat'));
    if (!links) fail('the links database was never requested');
    if (new URL(links.url).origin !== origin) fail('the links database came from ' + links.url);
    if (links.status !== 200) fail('the links database answered ' + links.status);
    if (requests.some(r => new URL(r.url).origin !== origin)) fail('a request left the page\'s origin');

    // 5. Settings survive a reload: the first-run screens are not shown again.
    await page.waitForFunction(() => Module.veltranoSync && Module.veltranoSync.done > 0 && !Module.veltranoSync.busy,
                               {timeout: 10000}).catch(() => fail('the settings were never saved to the browser storage'));
    await page.reload({waitUntil: 'load'});
    s = await waitFor('no first frame after the reload', s => s.frames >= 2, 60000);
    if (s.screen !== 1) fail('after a reload the program starts on screen ' + s.screen + ', not the library');

    // 6. The same start with other audio for the page (`--again QUERY`: another rate for its
    // context, or the output through the page's thread): the mixer follows the context's
    // rate, the tone keeps its frequency, and a tone the rate can carry brings no notice.
    if (args.again) {
      await page.goto(url + '&' + args.again, {waitUntil: 'load'});
      s = await waitFor('no first frame with ' + args.again, s => s.frames >= 2, 60000);
      if (s.screen !== 1) fail('with ' + args.again + ' the program starts on screen ' + s.screen);
      await page.touchscreen.tap(W / 2, 921);
      await waitFor('with ' + args.again + ' the start tap did not open the emission screen', s => s.screen === 2, 10000);
      await new Promise(r => setTimeout(r, 2500));
      const again = await record(page, 2000);
      const notice = await page.evaluate(() => document.getElementById('notice').textContent);
      figures.again = Object.assign({query: args.again, notice}, again);
      if (again.mixerRate !== again.audioContextRate)
        fail('with ' + args.again + ' the mixer runs at ' + again.mixerRate + ' Hz, the page at ' + again.audioContextRate);
      if (Math.abs(again.frequencyErrorHz) > 0.5) fail('with ' + args.again + ' the emission plays ' + again.frequencyHz + ' Hz');
      if (args['again-output'] && again.audioOutput !== args['again-output'])
        fail('with ' + args.again + ' the sound goes through the ' + again.audioOutput + ' output');
      if (notice.includes('cannot be played')) fail('with ' + args.again + ' the page says "' + notice + '"');
    }

    // 7. Real touches arrive as fingers: five at once pass every first-run screen (a fresh
    // browser context has no stored settings).
    const context = await browser.createBrowserContext();
    const fresh = await context.newPage();
    await fresh.setViewport({width: W, height: H, deviceScaleFactor: 1, isMobile: true, hasTouch: true});
    await fresh.goto(url, {waitUntil: 'load'});
    const freshStats = () => statsOf(fresh);
    for (let k = 0; k < 600 && !((await freshStats()).frames > 5); k++) await new Promise(r => setTimeout(r, 50));
    if ((await freshStats()).screen !== -2) fail('a fresh browser context does not start on the first-run screens');
    const cdp = await fresh.createCDPSession();
    const fingers = [0, 1, 2, 3, 4].map(i => ({x: 100 + i * 80, y: 400, id: i}));
    await holdFingers(cdp, fingers, 10);
    await new Promise(r => setTimeout(r, 300));
    if ((await freshStats()).screen !== 1) fail('five fingers did not pass the first-run screens');
    await context.close();
  } finally {
    await browser.close();
  }
  console.log(JSON.stringify(figures));
})().catch(e => fail(String(e && e.stack || e)));
