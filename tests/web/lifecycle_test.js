// The browser build in a phone's life, in headless Chromium against a running content server:
//   node lifecycle_test.js --case hidden|media|notices --url URL --out DIR [--https-url URL]
// hidden:  a Solfeggio 9 programme at one minute a tone, the page hidden from 5 s to 75 s
//          (the window minimised): animation frames stop, the programme still steps to its
//          second tone at 60 s in what the page sends to its speakers, nothing is starved.
// media:   the lock screen's controls with the sound through a media element: the metadata,
//          the tone measured after the element, stop, play, pause and the element's own pause.
// notices: over plain HTTP from a name that is not this machine's loopback, the page says
//          what it cannot do and links the HTTPS address the server names; with IndexedDB
//          refused it says that settings will not be kept.
// Prints the figures as JSON on its last line; exits 1 with one line naming the failed check.
'use strict';
const fs = require('fs');
const path = require('path');
const {parseArgs, launchBrowser, sleep} = require('./launch');
const {hookSpeakers, measureFrequency, peak, startTap, stopTap} = require('./page_audio');
const {stats, waitForStats, holdFingers} = require('./page_instrument');

const args = parseArgs();
const W = 540, H = 960;
const out = args.out || '.';
fs.mkdirSync(out, {recursive: true});

let pageLog = [];  // the console of the page under test, shown with a failure
function fail(what) {
  console.log(pageLog.slice(-15).join('\n'));
  console.log('FAILED: ' + what);
  process.exit(1);
}

// Notes what the page connects to its speakers, and the media session's handlers, before
// the page's scripts run.
async function instrument(page) {
  await hookSpeakers(page);
  await page.evaluateOnNewDocument(() => {
    window.veltranoHandlers = {};
    if (navigator.mediaSession) {
      const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
      navigator.mediaSession.setActionHandler = (action, handler) => {
        window.veltranoHandlers[action] = handler;
        return set(action, handler);
      };
    }
    window.veltranoAnimationFrames = 0;
    const count = () => {
      window.veltranoAnimationFrames++;
      requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
  });
}

// A tap on the browser's audio thread recording one source: what goes to the speakers
// (`from` = 'speakers') or what comes out of the page's media element ('element').
const startRecording = (page, from) => startTap(page, from);
const stopRecording = page => stopTap(page, {timeout: 20000, detach: true}).catch(e => fail(e.message));

const starved = page => page.evaluate(() => Module.veltranoOutput ? Module.veltranoOutput.starved : -1);

const waitFor = (page, what, cond, ms) => waitForStats(page, what, cond, ms, {fail});

// A tap, again while it has not acted (a loaded machine may still be sliding the screen in);
// `before`, when given, runs before each tap.
async function tapUntil(page, x, y, what, cond, before = null) {
  for (let k = 0; k < 4; k++) {
    if (before) await before(page);
    await page.touchscreen.tap(x, y);
    const end = Date.now() + 2000;
    while (Date.now() < end) {
      const s = await stats(page);
      if (cond(s)) return s;
      await sleep(50);
    }
  }
  fail(what + ' (stats ' + JSON.stringify(await stats(page)) + ')');
}

// Before a tap on an entry of the library's top menu: the menu opened when it has hidden
// itself. It is open for the first 3 s of app time, which a loaded machine may spend before
// the first tap, and its bar slides up over the button for a while after it hides.
async function openHiddenMenu(page) {
  if ((await stats(page)).menu === false) {
    await sleep(1500);
    await page.touchscreen.tap(Math.floor(W / 5) / 2 - 20, Math.floor(W / 5) / 2 - 20);
    const open = Date.now() + 2000;
    while (!(await stats(page)).menu && Date.now() < open) await sleep(50);
    await sleep(300);
  }
}

// A fresh page past the first-run screens (five fingers at once pass them) on the library.
async function openLibrary(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({width: W, height: H, deviceScaleFactor: 1, isMobile: true, hasTouch: true});
  const log = [];
  page.on('console', m => log.push(m.text()));
  page.on('pageerror', e => log.push('pageerror: ' + e.message));
  page.on('error', e => log.push('page crashed: ' + e.message));
  page.veltranoLog = pageLog = log;
  await instrument(page);
  await page.goto(url, {waitUntil: 'load'});
  await waitFor(page, 'no first frame', s => s.frames > 5, 60000);
  const cdp = await page.createCDPSession();
  const fingers = [0, 1, 2, 3, 4].map(i => ({x: 100 + i * 80, y: 400, id: i}));
  await holdFingers(cdp, fingers, 10);
  await waitFor(page, 'five fingers did not reach the library', s => s.screen === 1, 10000);
  await sleep(1000);  // the library's slide-in
  return {page, cdp};
}

async function hiddenRun(browser, figures) {
  const {page, cdp} = await openLibrary(browser, args.url + '?set=EnableOnlineFunctions=false');
  // The programmes' list; its interval from the delivered 15 minutes down to 1.
  const sub = await tapUntil(page, 128, 96, 'the programmes did not open', s => s.screen === 1 && s.subScreen !== 0,
                            openHiddenMenu);
  figures.programmesSubScreen = sub.subScreen;
  await sleep(800);
  for (let k = 0; k < 20; k++) {  // taps past 1 minute find no button
    await page.touchscreen.tap(114, 920);
    await sleep(200);
  }
  await startRecording(page, 'speakers');
  await tapUntil(page, 270, 920, 'the start did not run the programme', s => s.screen === 5);
  const started = Date.now();
  const at = async t => sleep(Math.max(0, started + t * 1000 - Date.now()));
  await at(2);
  const starvedAfterStart = await starved(page);

  const {windowId} = await cdp.send('Browser.getWindowForTarget');
  await at(5);
  await cdp.send('Browser.setWindowBounds', {windowId, bounds: {windowState: 'minimized'}});
  await at(6);
  const hiddenBefore = await page.evaluate(() => ({state: document.visibilityState, raf: window.veltranoAnimationFrames,
                                                   frames: Module.veltranoStats.frames,
                                                   clock: Module.veltranoStats.clockSeconds}));
  if (hiddenBefore.state !== 'hidden') fail('the minimised page is ' + hiddenBefore.state);
  await at(74);
  const hiddenAfter = await page.evaluate(() => ({raf: window.veltranoAnimationFrames, frames: Module.veltranoStats.frames,
                                                  clock: Module.veltranoStats.clockSeconds}));
  await at(75);
  await cdp.send('Browser.setWindowBounds', {windowId, bounds: {windowState: 'normal'}});
  await at(90);
  const shown = await page.evaluate(() => ({state: document.visibilityState, raf: window.veltranoAnimationFrames,
                                            screen: Module.veltranoStats.screen}));
  const starvedAtEnd = await starved(page);
  const lead = await page.evaluate(() => Math.round(Module.veltranoOutput.leadMs));
  const {samples, rate} = await stopRecording(page);
  fs.writeFileSync(path.join(out, 'console.txt'), page.veltranoLog.join('\n') + '\n');

  figures.animationFramesWhileHidden = hiddenAfter.raf - hiddenBefore.raf;
  figures.programFramesWhileHidden = hiddenAfter.frames - hiddenBefore.frames;
  figures.clockWhileHiddenSeconds = +(hiddenAfter.clock - hiddenBefore.clock).toFixed(2);
  figures.starvedAtStartFrames = starvedAfterStart;
  figures.starvedFrames = starvedAtEnd - starvedAfterStart;
  figures.leadMsAtEnd = lead;
  if (figures.animationFramesWhileHidden > 2) fail('animation frames went on while hidden: ' + figures.animationFramesWhileHidden);
  if (figures.programFramesWhileHidden < 68 * 5) fail('the program ran ' + figures.programFramesWhileHidden + ' frames in 68 s hidden');
  if (Math.abs(figures.clockWhileHiddenSeconds - 68) > 2) fail('the clock moved ' + figures.clockWhileHiddenSeconds + ' s in 68 s hidden');
  if (shown.state !== 'visible' || shown.raf - hiddenAfter.raf < 100) fail('drawing did not resume when shown');
  if (shown.screen !== 5) fail('the programme is not on screen after it was shown');
  if (figures.starvedFrames !== 0) fail(figures.starvedFrames + ' frames starved over the hide, the show and the step');

  // The tone's onset, then each 50 ms window's frequency: the first of 285 Hz is the step.
  const onset = samples.findIndex(v => Math.abs(v) > 0.01);
  if (onset < 0) fail('the programme is not heard');
  const win = Math.round(rate / 20);
  let step = -1;
  const heard = {};
  for (let i = onset; i + win <= samples.length; i += win) {
    const hz = measureFrequency(samples.subarray(i, i + win), rate, 4).hz;
    const t = (i - onset) / rate;
    if (Math.abs(t - 30) < 0.03) heard.at30 = +hz.toFixed(2);
    if (Math.abs(t - 85) < 0.03) heard.at85 = +hz.toFixed(2);
    if (step < 0 && Math.abs(hz - 285) < 1.5) step = t;
  }
  figures.recordedSeconds = +(samples.length / rate).toFixed(1);
  figures.stepAtSeconds = +step.toFixed(2);
  figures.heard = heard;
  if (!(Math.abs(heard.at30 - 174) < 0.5)) fail('the first tone is ' + heard.at30 + ' Hz, not 174');
  if (!(Math.abs(heard.at85 - 285) < 0.5)) fail('the second tone is ' + heard.at85 + ' Hz, not 285');
  if (Math.abs(step - 60) > 1) fail('the programme stepped to 285 Hz at ' + step.toFixed(2) + ' s, not 60 s');
}

async function mediaControls(browser, figures) {
  const reports = [];
  const {page} = await openLibrary(browser, args.url + '?media=element&set=FreqfrencyDB.0=1000&set=EnableOnlineFunctions=true');
  page.on('request', r => {
    if (r.url().includes('/addline.php')) reports.push(new URL(r.url()).searchParams.get('s2'));
  });
  await tapUntil(page, W / 2, 921, 'the start tap did not open the emission screen', s => s.screen === 2);
  await sleep(2500);  // the fade-in
  const shown = await page.evaluate(async () => {
    const m = navigator.mediaSession.metadata;
    const art = m && m.artwork.length ? await fetch(m.artwork[0].src) : null;
    return {title: m && m.title, artist: m && m.artist, artwork: m ? m.artwork.map(a => a.src) : [],
            artworkType: art ? art.headers.get('content-type') : '', artworkStatus: art ? art.status : 0,
            state: navigator.mediaSession.playbackState, handlers: Object.keys(window.veltranoHandlers),
            elementPaused: Module.veltranoMediaElement ? Module.veltranoMediaElement.paused : null,
            direct: window.veltranoToSpeakers.filter(n => n instanceof AudioWorkletNode).length};
  });
  figures.metadata = {title: shown.title, artist: shown.artist, artwork: shown.artwork.length};
  if (!/ 1000 Hz$/.test(shown.title || '')) fail('the media title is "' + shown.title + '"');
  if (shown.artist !== 'Veltrano') fail('the media artist is "' + shown.artist + '"');
  if (shown.artworkStatus !== 200 || !shown.artworkType.startsWith('image/')) fail('the artwork ' + shown.artwork[0] + ' does not load');
  if (shown.state !== 'playing') fail('the playback state is ' + shown.state + ' while emitting');
  for (const a of ['play', 'pause', 'stop']) if (!shown.handlers.includes(a)) fail('no ' + a + ' handler');
  if (shown.elementPaused !== false) fail('the media element does not play');
  if (shown.direct !== 0) fail('the sound also goes to the speakers directly');

  // The tone after the element, then stop from the controls within the same recording.
  await startRecording(page, 'element');
  await sleep(2000);
  const emissionStart = await stats(page);
  await page.evaluate(() => window.veltranoHandlers.stop({action: 'stop'}));
  await waitFor(page, 'stop did not end the emission', s => s.screen === 1, 3000);
  await sleep(2500);
  const {samples, rate} = await stopRecording(page);
  const tone = samples.subarray(0, Math.round(1.5 * rate));
  figures.elementHz = +measureFrequency(tone, rate, 4).hz.toFixed(3);
  figures.elementPeak = +peak(tone).toFixed(3);
  if (Math.abs(figures.elementHz - 1000) > 0.5 || figures.elementPeak < 0.3)
    fail('after the media element the tone is ' + figures.elementHz + ' Hz at peak ' + figures.elementPeak);
  // A fade-out: no 20 ms of the sound's end goes from loud to silent at once.
  const w = Math.round(rate / 50);
  const levels = [];
  for (let i = Math.round(1.5 * rate); i + w <= samples.length; i += w) levels.push(peak(samples.subarray(i, i + w)));
  let cut = false;
  for (let i = 1; i < levels.length; i++) if (levels[i - 1] > 0.3 && levels[i] < 0.05) cut = true;
  figures.levelAtEnd = +levels[levels.length - 1].toFixed(3);
  if (cut || !(figures.levelAtEnd < 0.5 * figures.elementPeak)) fail('stop did not fade the sound out: ' + levels.map(v => v.toFixed(2)).join(' '));
  await sleep(500);
  const elapsed = reports.filter(r => /^ {3}\d+:\d+:\d+$/.test(r));
  if (elapsed.length !== 1) fail('stop sent ' + elapsed.length + ' elapsed-time reports: ' + reports.join(' | '));
  figures.elapsedReport = elapsed[0];
  if (await page.evaluate(() => navigator.mediaSession.playbackState) !== 'paused') fail('the playback state stays playing after stop');

  // Play starts it again; pause ends it; play, then the element's own pause ends it.
  const again = async what => {
    await page.evaluate(() => window.veltranoHandlers.play({action: 'play'}));
    await waitFor(page, 'play did not start the emission again ' + what, s => s.screen === 2, 3000);
    const title = await page.evaluate(() => navigator.mediaSession.metadata.title);
    if (title !== shown.title) fail('played again, the title is "' + title + '"');
    await page.waitForFunction(() => !Module.veltranoMediaElement.paused, {timeout: 3000})
        .catch(() => fail('played again, the media element stays paused'));
    await sleep(500);
  };
  await again('after stop');
  await page.evaluate(() => window.veltranoHandlers.pause({action: 'pause'}));
  await waitFor(page, 'pause did not end the emission', s => s.screen === 1, 3000);
  await again('after pause');
  await page.evaluate(() => Module.veltranoMediaElement.pause());
  await waitFor(page, 'the media element\'s own pause did not end the emission', s => s.screen === 1, 3000);
  await sleep(500);
  figures.elapsedReports = reports.filter(r => /^ {3}\d+:\d+:\d+$/.test(r)).length;
  if (figures.elapsedReports !== 3) fail(figures.elapsedReports + ' elapsed-time reports for three ends');
  figures.emissionFrames = emissionStart.frames;
}

async function notices(browser, figures) {
  // Over plain HTTP under a name that is not loopback the page is no secure context.
  const page = await browser.newPage();
  await page.setViewport({width: W, height: H, deviceScaleFactor: 1, isMobile: true, hasTouch: true});
  await page.goto(args['insecure-url'], {waitUntil: 'load'});
  await waitFor(page, 'no first frame over plain HTTP', s => s.frames > 2, 60000);
  const link = await page.waitForFunction(() => {
    const a = document.querySelector('#notice a');
    return a && a.href;
  }, {timeout: 10000}).then(h => h.jsonValue()).catch(() => null);
  const plain = await page.evaluate(() => ({secure: window.isSecureContext, worklet: !!Module.SDL2.audioContext.audioWorklet,
                                            wake: !!navigator.wakeLock, notice: document.getElementById('notice').textContent}));
  figures.insecure = {secureContext: plain.secure, worklet: plain.worklet, wakeLock: plain.wake, notice: plain.notice};
  await page.screenshot({path: path.join(out, 'insecure-notice.png')});
  if (plain.secure) fail('the page over plain HTTP is a secure context: the check needs another name');
  if (!/sound may break up/.test(plain.notice) || !/screen may sleep/.test(plain.notice))
    fail('over plain HTTP the page says "' + plain.notice + '"');
  const want = new URL(args['insecure-url']);
  want.protocol = 'https:';
  want.port = args['https-port'];
  if (link !== want.href) fail('the page links ' + link + ', not ' + want.href);
  // The address it links is the same page, secure, with no such notice.
  await page.goto(link, {waitUntil: 'load'});
  await waitFor(page, 'no first frame over HTTPS', s => s.frames > 2, 60000);
  await sleep(500);
  const secure = await page.evaluate(() => ({secure: window.isSecureContext, notice: document.getElementById('notice').textContent,
                                             output: Module.veltranoAudio && Module.veltranoAudio.output}));
  figures.secure = secure;
  if (!secure.secure || /HTTP/.test(secure.notice) || secure.output !== 'worklet')
    fail('the linked HTTPS page: ' + JSON.stringify(secure));
  await page.close();

  // IndexedDB refused, as a browser blocking storage does: the page starts and says so.
  const refused = await browser.newPage();
  await refused.setViewport({width: W, height: H, deviceScaleFactor: 1, isMobile: true, hasTouch: true});
  await refused.evaluateOnNewDocument(() => {
    IDBFactory.prototype.open = () => { throw new DOMException('The user denied permission', 'SecurityError'); };
  });
  await refused.goto(args.url, {waitUntil: 'load'});
  await waitFor(refused, 'no first frame with IndexedDB refused', s => s.frames > 2, 60000);
  const said = await refused.evaluate(() => document.getElementById('notice').textContent);
  figures.storageNotice = said;
  if (!/settings will not be kept/.test(said)) fail('with IndexedDB refused the page says "' + said + '"');
  // And where storage works, nothing of the kind.
  const fine = await browser.newPage();
  await fine.goto(args.url, {waitUntil: 'load'});
  await waitFor(fine, 'no first frame', s => s.frames > 2, 60000);
  await sleep(300);
  const quiet = await fine.evaluate(() => document.getElementById('notice').textContent);
  if (/not be kept|HTTP/.test(quiet)) fail('a secure page with storage says "' + quiet + '"');
}

(async () => {
  const browser = await launchBrowser(args, {flags: args['resolve'] ? ['--host-resolver-rules=' + args['resolve']] : [],
                                            options: {acceptInsecureCerts: true}});
  const figures = {case: args.case};
  try {
    if (args.case === 'hidden') await hiddenRun(browser, figures);
    else if (args.case === 'media') await mediaControls(browser, figures);
    else if (args.case === 'notices') await notices(browser, figures);
    else fail('no such case: ' + args.case);
  } finally {
    await browser.close();
  }
  console.log(JSON.stringify(figures));
})().catch(e => fail(String(e && e.stack || e)));
