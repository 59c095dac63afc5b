// A screen of the browser build at rest on an emulated phone: frames presented a second
// (counted from the page's WebGL draws, or its canvas puts without WebGL) and the CPU of
// chromium's GPU and page processes, measured over `--seconds` from `--from` seconds after
// the screen opens: the first screen a fresh page opens on, or the home screen's library.
//   node web_rest_cpu.js --url URL [--dpr 3] [--size 390x844] [--seconds 10] [--from 10]
//                        [--screen library|first-run] [--gl swiftshader|none]
// Prints one line of JSON.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const args = {dpr: '3', size: '390x844', seconds: '10', from: '10', screen: 'library', gl: 'swiftshader'};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].slice(2)] = process.argv[i + 1];
const [W, H] = args.size.split('x').map(Number);
const DPR = +args.dpr;
const sleep = ms => new Promise(r => setTimeout(r, ms));
const tick = 100;  // USER_HZ: the clock ticks a second of /proc/PID/stat on Linux

// The children of `root` whose command line names the process type, with their CPU ticks.
function processes(root) {
  const all = fs.readdirSync('/proc').filter(d => /^\d+$/.test(d)).map(pid => {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const type = (cmd.match(/--type=([a-z-]+)/) || [])[1] || 'browser';
      return {pid: +pid, ppid: +f[1], ticks: +f[11] + +f[12], type};
    } catch (e) {
      return null;
    }
  }).filter(Boolean);
  const mine = new Set([root]);
  for (let changed = true; changed;) {
    changed = false;
    for (const p of all)
      if (!mine.has(p.pid) && mine.has(p.ppid)) {
        mine.add(p.pid);
        changed = true;
      }
  }
  return all.filter(p => mine.has(p.pid));
}
const ticksOf = (list, type) => list.filter(p => p.type === type).reduce((n, p) => n + p.ticks, 0);

(async () => {
  const flags = ['--headless=new', '--no-first-run', '--disable-background-networking', '--disable-component-update',
                 '--disable-sync', '--user-data-dir=' + fs.mkdtempSync(path.join(os.tmpdir(), 'veltrano-chromium-'))];
  if (args.gl === 'swiftshader') flags.push('--use-gl=swiftshader', '--enable-unsafe-swiftshader', '--disable-gpu');
  if (args.gl === 'none') flags.push('--disable-gpu', '--disable-webgl');
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: args.chromium || '/usr/bin/chromium', headless: true,
                                          args: flags, defaultViewport: null});
  try {
    const page = await browser.newPage();
    await page.setViewport({width: W, height: H, deviceScaleFactor: DPR, isMobile: true, hasTouch: true});
    await page.evaluateOnNewDocument(() => {
      window.veltranoDraws = {frames: 0, marked: false};
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function(...a) {
        window.veltranoDraws.frames++;
        return put.apply(this, a);
      };
      for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
        for (const name of ['drawArrays', 'drawElements', 'clear']) {
          const real = proto[name];
          proto[name] = function(...a) {
            const d = window.veltranoDraws;
            if (!this.getParameter(this.FRAMEBUFFER_BINDING) && !d.marked) {
              d.marked = true;
              d.frames++;
              requestAnimationFrame(() => { d.marked = false; });
            }
            return real.apply(this, a);
          };
        }
      }
    });
    await page.goto(args.url + '?set=FreqfrencyDB.0=1000', {waitUntil: 'load'});
    const screen = () => page.evaluate(() => window.Module && Module.veltranoStats ? Module.veltranoStats : {});
    for (let k = 0; k < 600 && !((await screen()).frames > 5); k++) await sleep(100);
    const cdp = await page.createCDPSession();
    if (args.screen === 'library') {
      const fingers = [0, 1, 2, 3, 4].map(i => ({x: 40 + i * 60, y: H / 2, id: i}));
      await cdp.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: fingers});
      for (let k = 0; k < 8; k++) {
        await sleep(50);
        await cdp.send('Input.dispatchTouchEvent', {type: 'touchMove', touchPoints: fingers});
      }
      await cdp.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
      for (let k = 0; k < 100 && (await screen()).screen !== 1; k++) await sleep(100);
      if ((await screen()).screen !== 1) throw new Error('the library did not open');
    }
    await sleep(1000 * +args.from);
    const root = browser.process().pid;
    const seconds = +args.seconds;
    const before = processes(root), drawsBefore = await page.evaluate(() => window.veltranoDraws.frames);
    const framesBefore = (await screen()).frames;
    await sleep(seconds * 1000);
    const after = processes(root), drawsAfter = await page.evaluate(() => window.veltranoDraws.frames);
    const framesAfter = (await screen()).frames;
    const cpu = type => +(100 * (ticksOf(after, type) - ticksOf(before, type)) / tick / seconds).toFixed(1);
    console.log(JSON.stringify({url: args.url, screen: args.screen, viewport: `${W}x${H}@${DPR}`, gl: args.gl,
                                from: +args.from, seconds,
                                programFramesPerSecond: +((framesAfter - framesBefore) / seconds).toFixed(1),
                                presentedPerSecond: +((drawsAfter - drawsBefore) / seconds).toFixed(1),
                                gpuProcessCpuPercent: cpu('gpu-process'), pageProcessCpuPercent: cpu('renderer'),
                                browserProcessCpuPercent: cpu('browser')}));
  } finally {
    await browser.close();
  }
})().catch(e => {
  console.log('FAILED: ' + (e && e.stack || e));
  process.exit(1);
});
