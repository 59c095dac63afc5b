// What the browser build costs on the wire and what it keeps, in headless Chromium against a
// content server this test starts and stops itself:
//   node delivery_test.js --server BIN --root DIR --web DIR --out DIR [--server-args "..."]
//                         [--throttle]
// The bytes are counted where the server sends them (a relay between it and the browser).
// A first visit (at 1.6 Mbps and 150 ms with --throttle) reaches its first frame and keeps
// the application for use offline; its first run and home draw only the pictures of the
// first download, and a screen whose pictures are on their way keeps running, draws no
// more than at rest, and draws them when they arrive; a second visit sends almost nothing; the page installs as an
// app; a newly deployed page is taken at the next visit; with the server stopped a reload
// starts with its settings kept and the first touch plays 1000 Hz. Prints the figures as
// JSON on its last line; exits 1 with one line naming the failed check.
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const net = require('net');
const path = require('path');
const zlib = require('zlib');
const {parseArgs, launchBrowser, sleep} = require('./launch');
const {hookSpeakers, record} = require('./page_audio');
const {stats, waitForStats, countDraws} = require('./page_instrument');

const args = parseArgs();
const W = 540, H = 960;
const out = args.out || '.';
fs.mkdirSync(out, {recursive: true});

let server = null;
function fail(what) {
  console.log('FAILED: ' + what);
  if (server) server.kill();
  process.exit(1);
}

// The served folder is a copy, so that the test can deploy a new version into it.
function copySite(from, to) {
  fs.rmSync(to, {recursive: true, force: true});
  fs.mkdirSync(to, {recursive: true});
  for (const e of fs.readdirSync(from, {withFileTypes: true}))
    if (e.isFile()) fs.copyFileSync(path.join(from, e.name), path.join(to, e.name));
}

function startServer(site) {
  const log = path.join(out, 'server.log');
  const extra = args['server-args'] ? String(args['server-args']).split(' ').filter(Boolean) : [];
  server = childProcess.spawn(args.server, ['--root', args.root, '--db', path.join(out, 'server.db'),
                                            '--web', site, '--listen', '127.0.0.1:0', ...extra],
                              {stdio: ['ignore', fs.openSync(log, 'w'), fs.openSync(log, 'a')]});
  return new Promise((ok, no) => {
    const started = Date.now();
    const look = () => {
      const m = fs.readFileSync(log, 'utf8').match(/^listening on .*:(\d+)/m);
      if (m) return ok(+m[1]);
      if (server.exitCode !== null || Date.now() - started > 10000) return no(new Error('the server did not listen'));
      setTimeout(look, 50);
    };
    look();
  });
}

// Passes every connection through to the server and counts what the server sends.
function relay(port) {
  const state = {down: 0, up: 0, last: Date.now(), sockets: new Set()};
  state.listener = net.createServer(client => {
    const upstream = net.connect(port, '127.0.0.1');
    state.sockets.add(client).add(upstream);
    upstream.on('data', d => {
      state.down += d.length;
      state.last = Date.now();
    });
    client.on('data', d => {
      state.up += d.length;
      state.last = Date.now();
    });
    client.pipe(upstream);
    upstream.pipe(client);
    const end = () => {
      client.destroy();
      upstream.destroy();
      state.sockets.delete(client);
      state.sockets.delete(upstream);
    };
    client.on('error', end).on('close', end);
    upstream.on('error', end).on('close', end);
  });
  return new Promise(ok => state.listener.listen(0, '127.0.0.1', () => {
    state.port = state.listener.address().port;
    ok(state);
  }));
}

// Until nothing moved for `ms` (at most `limit`).
async function quiet(counter, ms, limit) {
  const end = Date.now() + limit;
  while (Date.now() - counter.last < ms && Date.now() < end) await sleep(100);
}

(async () => {
  const site = path.join(out, 'site');
  copySite(args.web, site);
  const counter = await relay(await startServer(site).catch(e => fail(e.message)));
  const base = 'http://127.0.0.1:' + counter.port;
  const url = base + '/veltrano.html?set=FreqfrencyDB.0=1000&set=EnableOnlineFunctions=true';

  const browser = await launchBrowser(args);
  const figures = {};
  const log = [];
  const answers = [];
  const open = async (context, quietly) => {
    const page = await (context || browser).newPage();
    await page.setViewport({width: W, height: H, deviceScaleFactor: 1, isMobile: true, hasTouch: true});
    await countDraws(page);
    page.on('console', m => log.push(m.text()));
    if (quietly) return page;
    page.on('pageerror', e => log.push('pageerror: ' + e.message));
    page.on('response', r => answers.push({url: r.url(), status: r.status(), worker: r.fromServiceWorker()}));
    await hookSpeakers(page);
    return page;
  };
  const waitFor = (page, what, cond, ms) => waitForStats(page, what, cond, ms, {fail, log, retryErrors: true});
  const kept = page => page.evaluate(async () => {
    const names = await caches.keys();
    const files = [];
    for (const name of names) for (const r of await (await caches.open(name)).keys()) files.push(new URL(r.url).pathname);
    return {stores: names, files};
  });
  try {
    // 1. A first visit in a fresh browser: its first frame, then everything the worker keeps.
    let page = await open();
    const cdp = await page.createCDPSession();
    if (args.throttle) {
      await cdp.send('Network.enable');
      await cdp.send('Network.emulateNetworkConditions',
                     {offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 1.6e6 / 8});
    }
    const start = Date.now();
    await page.goto(url, {waitUntil: 'domcontentloaded'});
    let s = await waitFor(page, 'no first frame', s => s.frames >= 1, args.throttle ? 90000 : 60000);
    figures.firstFrameBytes = counter.down;
    figures.firstFrameMs = Date.now() - start;
    if (JSON.stringify(s.bundles) !== '["start"]')
      fail('the first frame came with the bundles ' + JSON.stringify(s.bundles) + ', not the first screens\' alone');
    if (s.screen !== -2) fail('a fresh browser does not start on the first-run screens');
    // The first-run screens pass by taps (their choice is a setting the page keeps) while
    // the other screens' bundles are on their way: the first download's pictures and
    // glyphs are all that the first run and home draw.
    for (let k = 0; k < 6 && s.screen <= 0; k++) {
      await page.touchscreen.tap(W / 2, 875);
      await sleep(400);
      s = await stats(page);
    }
    s = await waitFor(page, 'the taps did not reach the library', s => s.screen === 1, 10000);
    await sleep(1000);
    s = await stats(page);
    figures.bundlesAtHome = s.bundles;
    if (s.awaitedPictures !== 0) fail('the first run and home drew ' + s.awaitedPictures + ' files still on their way');
    if (args.throttle && s.bundles.length > 8) fail('every bundle had come before the library showed: ' + s.bundles);
    if (args.throttle) await cdp.send('Network.emulateNetworkConditions',
                                      {offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1});
    await page.waitForFunction(() => navigator.serviceWorker.controller || navigator.serviceWorker.ready.then(() => true),
                               {timeout: 30000}).catch(() => fail('no service worker became ready'));
    await page.waitForFunction(async () => (await caches.keys()).length === 1 &&
                                   (await (await caches.open((await caches.keys())[0])).keys()).length > 3,
                               {timeout: 30000, polling: 200}).catch(() => fail('the worker kept no files'));
    await quiet(counter, 1000, 30000);
    figures.firstVisitBytes = counter.down;
    const keptFirst = await kept(page);
    figures.keptFiles = keptFirst.files.length;
    for (const must of ['/veltrano.html', '/manifest.webmanifest', '/favicon.ico', '/icon-512.png'])
      if (!keptFirst.files.includes(must)) fail('the worker did not keep ' + must + ': ' + keptFirst.files.join(' '));
    for (const must of [/\/veltrano\.[0-9a-f]{16}\.wasm$/, /\/veltrano\.[0-9a-f]{16}\.js$/, /\/veltrano-audio\.[0-9a-f]{16}\.js$/])
      if (!keptFirst.files.some(f => must.test(f))) fail('the worker did not keep ' + must);

    s = await stats(page);
    if (s.bundles.includes('font')) fail('the whole font was fetched for the delivered texts');
    for (const must of [/\/pictures-emission\.[0-9a-f]{16}\.bundle$/, /\/pictures-information\.[0-9a-f]{16}\.bundle$/])
      if (!keptFirst.files.some(f => must.test(f))) fail('the worker did not keep ' + must);
    await page.waitForFunction(() => Module.veltranoSync && Module.veltranoSync.done > 0 && !Module.veltranoSync.busy,
                               {timeout: 10000}).catch(() => fail('the settings were never saved'));
    await page.close();

    // 1b. A screen opened before its bundle has come: in a browser of its own, the bundle
    // of the information screen withheld until that screen rests without its pictures. Its
    // library's title, in letters the first download's font lacks, brings the whole font.
    {
      const bundle = fs.readdirSync(site).find(f => /^pictures-information\.[0-9a-f]{16}\.bundle$/.test(f));
      fs.renameSync(path.join(site, bundle), path.join(out, bundle));
      const context = await browser.createBrowserContext();
      const p = await open(context, true);
      await p.goto(url + '&set=Title.15=' + encodeURIComponent('Опорный 1000'), {waitUntil: 'domcontentloaded'});
      let t = await waitFor(p, 'no first frame without a bundle', t => t.frames >= 1, 60000);
      for (let k = 0; k < 6 && t.screen <= 0; k++) {
        await p.touchscreen.tap(W / 2, 875);
        await sleep(400);
        t = await stats(p);
      }
      await waitFor(p, 'the taps did not reach the library without a bundle', t => t.screen === 1, 10000);
      await waitFor(p, 'a title in other letters did not bring the whole font', t => t.bundles.includes('font'), 10000);
      // The top menu shows for a while as the library opens; else its button opens it.
      for (let k = 0; k < 3; k++) {
        await p.touchscreen.tap(487, 96);  // its information entry
        await sleep(800);
        if ((await stats(p)).subScreen === 5) break;
        await p.touchscreen.tap(34, 34);
        await sleep(1000);
      }
      t = await waitFor(p, 'the information screen did not open', t => t.screen === 1 && t.subScreen === 5, 10000);
      const drawn = () => p.evaluate(() => window.veltranoDraws.frames);
      let d = await drawn();
      // The top menu folds away, then the screen rests (a slow background may move a pixel:
      // one frame is let through below).
      for (let k = 0; k < 12; k++) {
        await sleep(1500);
        const now = await drawn();
        if (now === d) break;
        d = now;
      }
      const framesBefore = (await stats(p)).frames;
      await sleep(1500);
      t = await stats(p);
      const waiting = {presented: (await drawn()) - d, frames: t.frames - framesBefore, awaited: t.awaitedPictures};
      figures.waitingScreen = waiting;
      if (t.bundles.includes('information')) fail('the withheld bundle arrived: ' + JSON.stringify(t.bundles));
      if (!(t.awaitedPictures > 0)) fail('the information screen drew no picture on its way');
      if (waiting.frames < 20) fail('the screen waiting for its pictures ran ' + waiting.frames + ' frames in 1.5 s');
      if (waiting.presented > 1) fail('the screen waiting for its pictures presented ' + waiting.presented + ' frames at rest');
      // The bundle is there again: the page's next try takes it.
      fs.renameSync(path.join(out, bundle), path.join(site, bundle));
      d = await drawn();
      await waitFor(p, 'the withheld bundle never came', t => t.bundles.includes('information'), 30000);
      await sleep(1500);
      figures.arrivalPresented = (await drawn()) - d;
      // The pictures come in one redraw (tests/gui_test.cpp counts it); the slower frame that
      // decodes them may step the background's easing by a float's last bit once or twice.
      if (figures.arrivalPresented < 1) fail('nothing was drawn when the pictures arrived');
      await p.screenshot({path: path.join(out, 'information-arrived.png')});
      // Then the screen rests again.
      d = await drawn();
      await sleep(1500);
      figures.afterArrivalPresented = (await drawn()) - d;
      if (figures.afterArrivalPresented > 1)
        fail('after its pictures arrived the screen presented ' + figures.afterArrivalPresented + ' frames in 1.5 s');
      await context.close();
    }

    // 2. A second visit: the page asked again, everything else kept.
    await quiet(counter, 500, 5000);
    let before = counter.down;
    const requestsBefore = answers.length;
    page = await open();
    await page.goto(url, {waitUntil: 'domcontentloaded'});
    s = await waitFor(page, 'no first frame on the second visit', s => s.frames >= 2, 60000);
    if (s.screen !== 1) fail('the second visit starts on screen ' + s.screen + ', not the library');
    await quiet(counter, 1000, 10000);
    figures.secondVisitBytes = counter.down - before;
    figures.secondVisitFromServer = answers.slice(requestsBefore).filter(a => !a.worker).map(a => new URL(a.url).pathname);
    const links = answers.slice(requestsBefore).find(a => a.url.includes('/android/veltrano/data/links.dat'));
    if (!links || links.worker) fail('the links database did not come from the server on the second visit');

    // 3. Installable as an app.
    const pageCdp = await page.createCDPSession();
    const installability = await pageCdp.send('Page.getInstallabilityErrors');
    figures.installabilityErrors = installability.installabilityErrors.map(e => e.errorId);
    if (figures.installabilityErrors.length) fail('not installable: ' + JSON.stringify(installability.installabilityErrors));
    const manifest = await pageCdp.send('Page.getAppManifest');
    if (manifest.errors && manifest.errors.length) fail('manifest errors: ' + JSON.stringify(manifest.errors));
    await page.close();

    // 4. A new version deployed: its page differs, its worker names a new store.
    const marker = '<!-- deployed again -->';
    const pagePath = path.join(site, 'veltrano.html');
    fs.writeFileSync(pagePath, fs.readFileSync(pagePath, 'utf8').replace('</body>', marker + '</body>'));
    fs.writeFileSync(pagePath + '.gz', zlib.gzipSync(fs.readFileSync(pagePath)));
    const workerPath = path.join(site, 'sw.js');
    const newVersion = 'feedfacefeedface';
    fs.writeFileSync(workerPath, fs.readFileSync(workerPath, 'utf8').replace(/"version":"[0-9a-f]+"/,
                                                                             '"version":"' + newVersion + '"'));
    fs.writeFileSync(workerPath + '.gz', zlib.gzipSync(fs.readFileSync(workerPath)));
    page = await open();
    await page.goto(url, {waitUntil: 'domcontentloaded'});
    await waitFor(page, 'no first frame after the new version', s => s.frames >= 2, 60000);
    if (!(await page.content()).includes(marker)) fail('the visit after a deployment did not take the new page');
    // The new page is what the worker keeps now.
    await page.waitForFunction(async m => {
      const kept = await caches.match('veltrano.html');
      return kept && (await kept.text()).includes(m);
    }, {timeout: 10000, polling: 200}, marker).catch(() => fail('the new page was not kept for use offline'));
    // The new worker takes over at that visit and drops the old store. Chromium holds a
    // worker's update back while the page's thread is busy (here the first-run screens, whose
    // every frame software compositing reads back): the library at rest lets it through.
    const deployedAt = Date.now();
    await page.waitForFunction(async v => {
      const names = await caches.keys();
      return names.length === 1 && names[0] === 'veltrano-' + v && navigator.serviceWorker.controller;
    }, {timeout: 30000, polling: 200}, newVersion).catch(async () =>
        fail('the new worker did not take over: stores ' + JSON.stringify(await page.evaluate(() => caches.keys()))));
    figures.newWorkerMs = Date.now() - deployedAt;
    // And a page at rest that asks for an update has its answer at once.
    figures.updateMs = await page.evaluate(async () => {
      const t = performance.now();
      await (await navigator.serviceWorker.getRegistration()).update();
      return Math.round(performance.now() - t);
    });
    if (figures.updateMs > 5000) fail('an update asked by the page at rest took ' + figures.updateMs + ' ms');

    // 5. Offline: the server stopped, the page reloads with its settings, a touch plays.
    server.kill();
    await new Promise(r => server.once('exit', r));
    server = null;
    counter.listener.close();
    for (const sock of counter.sockets) sock.destroy();
    await page.reload({waitUntil: 'domcontentloaded'});
    s = await waitFor(page, 'no first frame offline', s => s.frames >= 2, 60000);
    if (s.screen !== 1) fail('offline the page starts on screen ' + s.screen + ', not the library');
    if (!(await page.content()).includes(marker)) fail('offline the page is not the newest one kept');
    await page.touchscreen.tap(W / 2, 921);
    await waitFor(page, 'offline the start tap did not open the emission screen', s => s.screen === 2, 10000);
    await sleep(2500);  // the fade-in
    const heard = await record(page, 2000).catch(e => fail('offline recording: ' + e.message));
    figures.offline = heard;
    if (heard.peak < 0.01 || Math.abs(heard.hz - 1000) > 0.5) fail('offline the emission plays ' + JSON.stringify(heard));
    await page.close();

    // Every delivered picture decodes in the page.
    const undecoded = log.filter(l => l.includes('cannot decode picture'));
    if (undecoded.length) fail('pictures that do not decode: ' + undecoded.slice(0, 3).join(' | '));
    // No name the page or the browser asks for is missing.
    const missing = answers.filter(a => a.status === 404).map(a => new URL(a.url).pathname);
    if (missing.length) fail('not found: ' + missing.join(' '));
  } finally {
    await browser.close();
    if (server) server.kill();
  }
  console.log(JSON.stringify(figures));
  process.exit(0);
})().catch(e => fail(String(e && e.stack || e)));
