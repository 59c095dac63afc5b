// The page's start when its files do not come, in headless Chromium against a running
// content server, through a proxy this test puts between them:
//   node download_test.js --url URL --out DIR
// Each of the files the page needs to start fails once in its own way: the data cut off
// part way (the server closing early), the wasm stalled part way, the script refused by
// DevTools (Fetch.failRequest). Each time the page shows a message in the skin's colours
// with a button, never a progress line that stays; the button then starts the program.
// A picture bundle fetched after the start that stalls is given up and fetched again.
// Prints the figures as JSON on its last line; exits 1 with one line naming the failed check.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const {parseArgs, launchBrowser, sleep} = require('./launch');

const args = parseArgs();
const out = args.out || '.';
fs.mkdirSync(out, {recursive: true});
const kStallMs = 2000;  // the page's `?stall=`: short, so that the test is
let pageLog = [];
function fail(what) {
  console.log(pageLog.slice(-15).join('\n'));
  console.log('FAILED: ' + what);
  process.exit(1);
}

// Passes requests on to the server; a file matching `sabotage.file` is cut off or stalled
// after `sabotage.after` bytes of its body, `sabotage.times` times.
const target = new URL(args.url);
const sabotage = {file: null, how: null, after: 0, times: Infinity};
function proxy() {
  const server = http.createServer((req, res) => {
    const up = http.request({host: target.hostname, port: target.port, path: req.url, method: req.method,
                             headers: req.headers}, answer => {
      res.writeHead(answer.statusCode, answer.headers);
      const spoil = sabotage.file && sabotage.file.test(req.url) && sabotage.times-- > 0 ? sabotage.how : null;
      let sent = 0;
      answer.on('data', chunk => {
        if (!spoil || sent + chunk.length <= sabotage.after) {
          sent += chunk.length;
          res.write(chunk);
          return;
        }
        if (sent < sabotage.after) res.write(chunk.subarray(0, sabotage.after - sent));
        sent = sabotage.after;
        answer.destroy();
        if (spoil === 'cut') res.socket.destroy();  // what a server closing early looks like
      });
      answer.on('end', () => res.end());
    });
    up.on('error', () => res.destroy());
    req.pipe(up);
  });
  return new Promise(ok => server.listen(0, '127.0.0.1', () => ok(server)));
}

(async () => {
  const relay = await proxy();
  const url = 'http://127.0.0.1:' + relay.address().port + target.pathname + '?stall=' + kStallMs;
  const browser = await launchBrowser(args);
  const figures = {};
  try {
    const cases = [
      {name: 'dataCut', file: /\/veltrano\.[0-9a-f]{16}\.data$/, how: 'cut', after: 100 << 10},
      {name: 'wasmStalled', file: /\/veltrano\.[0-9a-f]{16}\.wasm$/, how: 'stall', after: 200 << 10},
      {name: 'scriptRefused', file: /\/veltrano\.[0-9a-f]{16}\.js$/, how: 'devtools'},
    ];
    for (const c of cases) {
      // Each case in a fresh profile of its own: nothing kept from the one before.
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({width: 540, height: 960, deviceScaleFactor: 1, isMobile: true, hasTouch: true});
      pageLog = [];
      page.on('console', m => pageLog.push(m.text()));
      page.on('pageerror', e => pageLog.push('pageerror: ' + e.message));
      const cdp = await page.createCDPSession();
      let refused = 0;
      if (c.how === 'devtools') {
        await cdp.send('Fetch.enable', {patterns: [{urlPattern: '*/veltrano.*.js'}]});
        cdp.on('Fetch.requestPaused', e => {
          if (refused === 0 && c.file.test(new URL(e.request.url).pathname)) {
            refused++;
            cdp.send('Fetch.failRequest', {requestId: e.requestId, errorReason: 'ConnectionReset'}).catch(() => {});
          } else {
            cdp.send('Fetch.continueRequest', {requestId: e.requestId}).catch(() => {});
          }
        });
      } else {
        Object.assign(sabotage, {file: c.file, how: c.how, after: c.after, times: Infinity});
      }
      const start = Date.now();
      await page.goto(url, {waitUntil: 'domcontentloaded'});
      const shown = await page.waitForFunction(() => {
        const f = document.getElementById('failure');
        return f && !f.hidden && f.offsetHeight > 0;
      }, {timeout: kStallMs + 20000, polling: 100}).then(() => true, () => false);
      if (!shown) {
        const notice = await page.evaluate(() => document.getElementById('notice').textContent);
        fail(c.name + ': no message with a button; the page says "' + notice + '"');
      }
      const seen = await page.evaluate(() => {
        const f = document.getElementById('failure'), b = document.getElementById('retry');
        return {text: document.getElementById('failure-text').textContent, notice: document.getElementById('notice').textContent,
                background: getComputedStyle(f).backgroundColor, colour: getComputedStyle(f).color,
                button: b.textContent, buttonColour: getComputedStyle(b).color};
      });
      await page.screenshot({path: path.join(out, c.name + '.png')});
      const figure = {messageAfterMs: Date.now() - start, text: seen.text};
      if (!/could not be downloaded/.test(seen.text)) fail(c.name + ': the message says "' + seen.text + '"');
      if (/Downloading/.test(seen.notice)) fail(c.name + ': the progress line stays beside the message: ' + seen.notice);
      // The skin of the delivered content: its background and its label and button text.
      if (seen.background !== 'rgb(28, 23, 61)' || seen.colour !== 'rgb(240, 237, 255)' ||
          seen.buttonColour !== 'rgb(255, 255, 255)')
        fail(c.name + ': the message is not in the skin\'s colours: ' + JSON.stringify(seen));
      if (c.how === 'devtools' && refused !== 1) fail(c.name + ': DevTools refused ' + refused + ' requests');

      // The connection is back: the button starts the program.
      sabotage.file = null;
      const retried = Date.now();
      const box = await (await page.$('#retry')).boundingBox();
      await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
      await page.waitForFunction(() => window.Module && Module.veltranoStats && Module.veltranoStats.frames >= 1,
                                 {timeout: 30000, polling: 100}).catch(() => fail(c.name + ': no first frame after trying again'));
      figure.firstFrameAfterRetryMs = Date.now() - retried;
      const after = await page.evaluate(() => ({hidden: document.getElementById('failure').hidden,
                                                notice: document.getElementById('notice').textContent}));
      if (!after.hidden) fail(c.name + ': the message stays after the program started');
      if (/Downloading/.test(after.notice)) fail(c.name + ': the page still says ' + after.notice);
      figures[c.name] = figure;
      await context.close();
    }

    // A bundle that stops moving after the start: given up after the stall time, fetched
    // again, and there.
    {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({width: 540, height: 960, deviceScaleFactor: 1, isMobile: true, hasTouch: true});
      pageLog = [];
      page.on('console', m => pageLog.push(m.text()));
      Object.assign(sabotage, {file: /\/[^/]*\.[0-9a-f]{16}\.bundle$/, how: 'stall', after: 4 << 10, times: 1});
      const start = Date.now();
      await page.goto(url, {waitUntil: 'domcontentloaded'});
      const all = await page.waitForFunction(() => {
        const want = Object.keys(veltranoFiles).filter(n => /^pictures-.*\.bundle$/.test(n)).length;
        const s = window.Module && Module.veltranoStats;
        return want > 0 && s && s.bundles && s.bundles.length >= want ? s.bundles.length : 0;
      }, {timeout: 60000, polling: 200}).then(h => h.jsonValue(), () => 0);
      if (sabotage.times > 0) fail('no bundle was fetched to stall');
      if (!all) fail('the bundles did not all come after one stalled: ' + JSON.stringify(await page.evaluate(() => Module.veltranoStats)));
      const warned = pageLog.find(l => /later files: cannot fetch .*nothing came/.test(l));
      if (!warned) fail('the stalled bundle was not given up');
      figures.bundleStalled = {bundles: all, allHereMs: Date.now() - start, warning: warned};
      await context.close();
    }
  } finally {
    await browser.close();
    relay.close();
  }
  console.log(JSON.stringify(figures));
  process.exit(0);
})().catch(e => fail(String(e && e.stack || e)));
