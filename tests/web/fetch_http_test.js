// The browser's HTTP backend (platform/web/fetch_http.cpp) in headless Chromium against a
// real HTTP server on 127.0.0.1 run here, which also sees what the browser does with the
// connections: a body past its limit and a timed-out request end their transfers, the
// abandoned report holds no connection, and every request a closed backend leaves is
// hung up.
//   node fetch_http_test.js --pages DIR [--chromium PATH]
// Prints the checks as JSON on its last line; exits 1 with one line naming a failed check.
'use strict';
const fs = require('fs');
const http = require('http');
const net = require('net');
const path = require('path');
const {parseArgs, launchBrowser} = require('./launch');

const args = parseArgs();

function fail(what) {
  console.log('FAILED: ' + what);
  process.exit(1);
}

const BIG = 16 << 20, CHUNK = 64 << 10;
const seen = {bigSent: 0, bigHungUp: false, silentHungUp: false, reports: 0, reportsOpen: 0, firstReportOpen: false};
const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm'};

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (url.pathname === '/ok') {
    res.writeHead(200, {'Content-Type': 'text/plain'});
    res.end('hello');
  } else if (url.pathname === '/missing') {
    res.writeHead(404, {'Content-Type': 'text/plain'});
    res.end('no such thing');
  } else if (url.pathname === '/big') {
    // No length ahead: the limit can only be seen as the body arrives.
    res.writeHead(200, {'Content-Type': 'application/octet-stream'});
    const chunk = Buffer.alloc(CHUNK, 7);
    const timer = setInterval(() => {
      if (seen.bigSent >= BIG) {
        clearInterval(timer);
        res.end();
        return;
      }
      res.write(chunk);
      seen.bigSent += CHUNK;
    }, 10);
    res.on('close', () => {
      clearInterval(timer);
      if (!res.writableEnded) seen.bigHungUp = true;
    });
  } else if (url.pathname === '/silent') {
    res.on('close', () => { seen.silentHungUp = true; });
  } else if (url.pathname === '/report') {
    const n = +url.searchParams.get('n');
    seen.reports++;
    seen.reportsOpen++;
    if (n === 0) seen.firstReportOpen = true;
    res.on('close', () => {
      seen.reportsOpen--;
      if (n === 0) seen.firstReportOpen = false;
    });
  } else {
    const file = path.join(args.pages, path.basename(url.pathname));
    if (!fs.existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
    res.end(fs.readFileSync(file));
  }
});

function freePort() {
  return new Promise(ok => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const port = s.address().port;
      s.close(() => ok(port));
    });
  });
}

(async () => {
  await new Promise(ok => server.listen(0, '127.0.0.1', ok));
  const port = server.address().port;
  const refused = await freePort();
  // Without WebGL, at puppeteer's own viewport.
  const browser = await launchBrowser(args, {gl: false, options: {defaultViewport: {width: 800, height: 600}}});
  let results, firstReportOpen, reportsOpen;
  try {
    const page = await browser.newPage();
    const log = [];
    page.on('console', m => log.push(m.text()));
    page.on('pageerror', e => log.push('pageerror: ' + e.message));
    await page.goto(`http://127.0.0.1:${port}/veltrano-fetch-test.html?refused=${refused}`, {waitUntil: 'load'});
    // Right after the reports' check (the page waits a while before it goes on): the
    // abandoned report holds no connection while the others do.
    await page.waitForFunction(() => window.Module && Module.fetchResults && Module.fetchResults.length >= 5,
                               {timeout: 60000, polling: 20})
        .catch(() => fail('the checks did not reach the reports\n' + log.slice(-20).join('\n')));
    firstReportOpen = seen.firstReportOpen;
    reportsOpen = seen.reportsOpen;
    await page.waitForFunction(() => window.Module && Module.fetchDone, {timeout: 60000})
        .catch(() => fail('the checks did not end\n' + log.slice(-20).join('\n')));
    results = await page.evaluate(() => Module.fetchResults);
    await new Promise(r => setTimeout(r, 1000));  // hang-ups reach the server
  } finally {
    await browser.close();
  }
  server.close();
  for (const r of results) if (!r.ok) fail(r.name + ': ' + r.detail);
  if (!seen.bigHungUp || seen.bigSent >= BIG) fail('the body past its limit was sent whole (' + seen.bigSent + ' bytes)');
  if (!seen.silentHungUp) fail('the timed-out request was not hung up');
  if (firstReportOpen) fail('the abandoned report still holds its connection');
  if (reportsOpen === 0) fail('no report reached the server');
  if (seen.reportsOpen !== 0) fail(seen.reportsOpen + ' reports still open after the backend closed');
  console.log(JSON.stringify({checks: results.map(r => r.name), bigBytesSent: seen.bigSent, reportsSent: seen.reports}));
})().catch(e => fail(String(e && e.stack || e)));
