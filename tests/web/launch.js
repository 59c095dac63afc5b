// What every browser test starts with: its options and headless Chromium as the tests run it.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

// `--name value`, or `--name` alone for true.
function parseArgs(argv = process.argv.slice(2)) {
  const args = {};
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (!a.startsWith('--')) continue;
    const next = argv[i + 1];
    if (next === undefined || next.startsWith('--')) args[a.slice(2)] = true;
    else args[a.slice(2)] = argv[++i];
  }
  return args;
}

// A fresh profile (or `profile`, the folder of an earlier one: its `profile` property),
// WebGL drawn in software unless `gl` is false, nothing of the browser's own on the network;
// `flags` adds to the command line, `options` to puppeteer's.
async function launchBrowser(args, {gl = true, flags = [], options = {}, profile = null} = {}) {
  const puppeteer = require(args.puppeteer || 'puppeteer-core');
  const dir = profile || fs.mkdtempSync(path.join(os.tmpdir(), 'veltrano-chromium-'));
  const all = ['--headless=new', ...(gl ? ['--use-gl=swiftshader', '--enable-unsafe-swiftshader'] : []),
               '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync', '--user-data-dir=' + dir, ...flags];
  if (process.getuid && process.getuid() === 0) all.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: args.chromium || '/usr/bin/chromium', headless: true,
                                          args: all, defaultViewport: null, ...options});
  browser.profile = dir;
  return browser;
}

const sleep = ms => new Promise(r => setTimeout(r, ms));

module.exports = {parseArgs, launchBrowser, sleep};
