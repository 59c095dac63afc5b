// Gives the browser build's files names with their content's hash, so that the server can
// let browsers keep them for good, and points the page at them:
//   node stamp_site.js DIR FILE... [--on-demand FILE...]
// Each FILE in DIR is copied to NAME.HASH.EXT (with a gzip copy beside it unless it is a
// picture); copies of earlier builds are removed. DIR/veltrano.html loads the hashed script
// and maps every other name through its `veltranoFiles` table; DIR/sw.js is the service
// worker with the list of files to keep at its install (not those after --on-demand, which
// it keeps once the page fetched them). Run again on the same folder it gives the same
// result, so it can follow every build.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const [dir, ...named] = process.argv.slice(2);
const split = named.indexOf('--on-demand');
const files = split < 0 ? named : named.filter((_, k) => k !== split);
const onDemand = new Set(split < 0 ? [] : named.slice(split + 1));
if (!dir || files.length === 0) {
  console.error('usage: node stamp_site.js DIR FILE...');
  process.exit(2);
}
const hashed = /\.[0-9a-f]{16}(\.[a-z0-9]+)(\.gz)?$/;
const unpacked = /\.(png|webp|ico|bundle)$/;

const names = {};
const sizes = {};
for (const file of files) {
  const bytes = fs.readFileSync(path.join(dir, file));
  sizes[file] = bytes.length;
  const hash = crypto.createHash('sha256').update(bytes).digest('hex').slice(0, 16);
  const ext = path.extname(file);
  const name = file.slice(0, file.length - ext.length) + '.' + hash + ext;
  names[file] = name;
  const target = path.join(dir, name);
  if (!fs.existsSync(target)) fs.writeFileSync(target, bytes);
  if (!unpacked.test(file) && !fs.existsSync(target + '.gz'))
    fs.writeFileSync(target + '.gz', zlib.gzipSync(bytes, {level: 9}));
}
const current = new Set(Object.values(names));
for (const entry of fs.readdirSync(dir)) {
  const m = entry.match(hashed);
  if (!m) continue;
  const base = m[2] ? entry.slice(0, -3) : entry;
  if (!current.has(base)) fs.unlinkSync(path.join(dir, entry));
}

const pagePath = path.join(dir, 'veltrano.html');
let page = fs.readFileSync(pagePath, 'utf8');
const script = names['veltrano.js'];
if (!script) {
  console.error('stamp_site: veltrano.js is not among the files');
  process.exit(1);
}
page = page.replace(/src="veltrano(\.[0-9a-f]{16})?\.js"/, 'src="' + script + '"');
const table = 'var veltranoFiles = ' + JSON.stringify(names) + ';';
if (!/var veltranoFiles = \{[^}]*\};/.test(page)) {
  console.error('stamp_site: veltrano.html has no veltranoFiles table');
  process.exit(1);
}
page = page.replace(/var veltranoFiles = \{[^}]*\};/, () => table);
page = page.replace(/var veltranoSizes = \{[^}]*\};/, () => 'var veltranoSizes = ' + JSON.stringify(sizes) + ';');
// The skin's colours, for what the page shows before the program draws.
const contentFile = path.join(dir, 'content', 'veltrano.json');
if (fs.existsSync(contentFile)) {
  const style = JSON.parse(fs.readFileSync(contentFile, 'utf8')).customGuiStyle || {};
  const css = c => Array.isArray(c) && c.length >= 3
                       ? 'rgb(' + c.slice(0, 3).map(v => Math.round(255 * Math.min(1, Math.max(0, v)))).join(', ') + ')'
                       : null;
  const background = css(style.background), text = css((style.label || {}).text_color),
        button = css((style.button || {}).text_color);
  if (background && text && button)
    page = page.replace(/:root \{ --skin-background: [^;]*; --skin-text: [^;]*; --skin-button: [^;]*; \}/,
                        () => `:root { --skin-background: ${background}; --skin-text: ${text}; --skin-button: ${button}; }`);
}
fs.writeFileSync(pagePath, page);
fs.writeFileSync(pagePath + '.gz', zlib.gzipSync(Buffer.from(page), {level: 9}));

// The worker keeps the page's companions under their fixed names too (the manifest and
// the icons it names), and changes whenever any kept file does, which is how the browser
// learns of a new version.
const fixed = ['manifest.webmanifest', 'favicon.ico', 'apple-touch-icon.png'].concat(
    JSON.parse(fs.readFileSync(path.join(dir, 'manifest.webmanifest'), 'utf8')).icons.map(i => i.src));
const kept = Object.entries(names).filter(([file]) => !onDemand.has(file)).map(([, name]) => name)
                 .concat(fixed).sort();
const version = crypto.createHash('sha256').update(page).update(kept.join('\n')).digest('hex').slice(0, 16);
const worker = 'const kSite = ' + JSON.stringify({version, files: kept}) + ';\n' +
               fs.readFileSync(path.join(__dirname, 'service_worker.js'), 'utf8');
fs.writeFileSync(path.join(dir, 'sw.js'), worker);
fs.writeFileSync(path.join(dir, 'sw.js.gz'), zlib.gzipSync(Buffer.from(worker), {level: 9}));
console.log(Object.entries(names).map(([a, b]) => a + ' -> ' + b).join('\n'));
