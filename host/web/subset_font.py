#!/usr/bin/python3
# The font of the browser's first download: the glyphs of every text the program itself can
# show (the delivered content's strings and the characters of the sources' texts), every
# printable ASCII and Latin-1 character for what a person types, with the metrics, kerning
# and hinting of the whole font, so that these texts draw exactly as with it. Glyphs outside
# it come from the whole font, which the page fetches later.
#   subset_font.py FONT OUT CONTENT.json SOURCE_DIR...
import json
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont


def strings(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, list):
        for v in value:
            yield from strings(v)
    elif isinstance(value, dict):
        for k, v in value.items():
            yield k
            yield from strings(v)


def main():
    font, out, content, *sources = sys.argv[1:]
    chars = {chr(c) for c in range(0x20, 0x7F)} | {chr(c) for c in range(0xA0, 0x100)}
    with open(content, encoding='utf-8') as f:
        for s in strings(json.load(f)):
            chars.update(s)
    for top in sources:
        for root, _, files in os.walk(top):
            for name in files:
                if not name.endswith(('.cpp', '.h')):
                    continue
                with open(os.path.join(root, name), encoding='utf-8') as f:
                    chars.update(c for c in f.read() if ord(c) >= 0x80)
    cmap = TTFont(font).getBestCmap()
    text = ''.join(sorted(c for c in chars if ord(c) in cmap))
    options = subset.Options()
    options.layout_features = ['*']
    options.name_IDs = ['*']
    options.notdef_outline = True
    options.glyph_names = True
    options.legacy_kern = True
    options.hinting = True
    options.drop_tables = []  # nothing the renderer might read is left out
    f = subset.load_font(font, options)
    s = subset.Subsetter(options)
    s.populate(text=text)
    s.subset(f)
    subset.save_font(f, out, options)
    print('%s: %d characters, %d bytes' % (out, len(text), os.path.getsize(out)))


if __name__ == '__main__':
    main()
