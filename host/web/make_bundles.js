// Packs the browser build's pictures into one file per screen, so that a screen's pictures
// come in one request and the first screens' before the first frame:
//   node make_bundles.js CONTENT OUT [FONT_FILE FONT_PATH]
// CONTENT is the staged content folder (veltrano.json and its pictures). The pictures of the
// first bundle stay in CONTENT (they go into the preloaded package); those of every other
// bundle are moved out of it into OUT/pictures-NAME.bundle, their bytes one after another.
// CONTENT/bundles.json names each bundle with its files: path, offset, size and the
// picture's size, which the page needs before the bytes arrive. FONT_FILE in OUT is the
// whole font, a bundle of its own written to FONT_PATH, fetched only when a text needs a
// glyph the first download's font lacks.
'use strict';
const fs = require('fs');
const path = require('path');

const [content, out, fontFile, fontPath] = process.argv.slice(2);
if (!content || !out) {
  console.error('usage: node make_bundles.js CONTENT OUT');
  process.exit(2);
}

// Which screen's pictures go into which bundle (screen_bundles.json, checked against what the
// screens draw by a unit test). A picture in a later bundle than its screen's still comes:
// the screen asks for it, which brings its bundle forward.
const all = 'all';
const kBundles = JSON.parse(fs.readFileSync(path.join(__dirname, 'screen_bundles.json'), 'utf8'))
                     .bundles.map(b => [b.name, b.pictures]);
const kRest = 'rest';  // pictures no screen above names

// The picture's size from its WebP or PNG header.
function pictureSize(b) {
  if (b.length >= 24 && b.readUInt32BE(0) === 0x89504e47) return [b.readUInt32BE(16), b.readUInt32BE(20)];
  if (b.length < 30 || b.toString('latin1', 0, 4) !== 'RIFF' || b.toString('latin1', 8, 12) !== 'WEBP') return null;
  const chunk = b.toString('latin1', 12, 16);
  if (chunk === 'VP8X') return [b.readUIntLE(24, 3) + 1, b.readUIntLE(27, 3) + 1];
  if (chunk === 'VP8L') {
    const bits = b.readUInt32LE(21);
    return [(bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1];
  }
  if (chunk === 'VP8 ') return [b.readUInt16LE(26) & 0x3fff, b.readUInt16LE(28) & 0x3fff];
  return null;
}

const doc = JSON.parse(fs.readFileSync(path.join(content, 'veltrano.json'), 'utf8'));
const bundleOf = new Map();  // file -> bundle name
for (const [name, lists] of kBundles) {
  for (const [list, items] of Object.entries(lists)) {
    const files = doc[list];
    if (!Array.isArray(files)) continue;
    (items === all ? files.map((_, k) => k) : items).forEach(k => {
      const f = files[k];
      if (typeof f === 'string' && !bundleOf.has(f)) bundleOf.set(f, name);
    });
  }
}
const pictures = [];
(function walk(dir) {
  for (const e of fs.readdirSync(path.join(content, dir), {withFileTypes: true})) {
    const rel = dir + '/' + e.name;
    if (e.isDirectory()) walk(rel);
    else if (/\.(webp|png)$/.test(e.name)) pictures.push(rel);
  }
})('pictures');
pictures.sort();

const order = kBundles.map(b => b[0]).concat([kRest]);
const index = {bundles: []};
for (const name of order) {
  const files = pictures.filter(f => (bundleOf.get(f) || kRest) === name);
  if (files.length === 0) continue;
  const entry = {name, file: name === 'start' ? null : 'pictures-' + name + '.bundle', files: []};
  const parts = [];
  let offset = 0;
  for (const f of files) {
    const bytes = fs.readFileSync(path.join(content, f));
    const size = pictureSize(bytes);
    if (!size) {
      console.error('make_bundles: ' + f + ' is neither a WebP nor a PNG picture');
      process.exit(1);
    }
    entry.files.push([f, offset, bytes.length, size[0], size[1]]);
    offset += bytes.length;
    parts.push(bytes);
  }
  entry.bytes = offset;
  if (entry.file) {
    fs.writeFileSync(path.join(out, entry.file), Buffer.concat(parts));
    for (const f of files) fs.unlinkSync(path.join(content, f));
  }
  index.bundles.push(entry);
  console.log(name + ': ' + files.length + ' pictures, ' + offset + ' bytes');
}
if (fontFile) {
  const size = fs.statSync(path.join(out, fontFile)).size;
  index.bundles.push({name: 'font', file: fontFile, bytes: size, demand: true, files: [[fontPath, 0, size, 0, 0]]});
  index.font = fontPath;
}
fs.writeFileSync(path.join(content, 'bundles.json'), JSON.stringify(index));
