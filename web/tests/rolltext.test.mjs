// midiroll's words at every width it accepts, as Chromium lays them out: each text of the
// picture (title, scales, names, legend) lies inside the picture, the lines of the title and of
// the legend keep apart, every channel keeps its legend line, and long names end in an ellipsis
// where they are cut. The pictures are the native midiroll's, of a file with long names and
// many programs on every channel, of the demo song and of two files of the corpus.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as h from './harness.mjs';
import { filenotes } from './midinotes.mjs';

const dir = h.tempdir('rolltext');

// A variable-length quantity, a track chunk, a file.
const varlen = n => {
  const bytes = [n & 0x7f];
  for (n >>= 7; n > 0; n >>= 7) bytes.unshift(0x80 | (n & 0x7f));
  return bytes;
};
const chunk = (tag, body) => Buffer.concat([Buffer.from(tag, 'latin1'),
  Buffer.from([body.length >>> 24, (body.length >>> 16) & 255, (body.length >>> 8) & 255, body.length & 255]),
  Buffer.from(body)]);
const meta = (type, text) => { const b = [...Buffer.from(text, 'utf8')]; return [0, 0xff, type, ...varlen(b.length), ...b]; };

// Sixteen channels, each in a track of its own with a long name (UTF-8 beyond Latin) and
// fourteen programs, each playing a note; and a conductor track with a long name.
function longnames() {
  const tracks = [[...meta(3, 'Conductor with a name far longer than any line of a narrow picture'), 0, 0xff, 0x2f, 0]];
  for (let c = 0; c < 16; ++c) {
    const body = meta(3, `Track ${c + 1} \u2014 \u00dcn\u00efc\u00f6d\u00e9 \u540d\u524d with a long name`);
    for (let p = 0; p < 14; ++p) body.push(0, 0xc0 | c, (3 * p + c) % 128);
    body.push(0, 0x90 | c, 48 + 3 * c, 100, 0x60, 0x80 | c, 48 + 3 * c, 0, 0, 0xff, 0x2f, 0);
    tracks.push(body);
  }
  return Buffer.concat([chunk('MThd', [0, 1, 0, tracks.length, 0, 96]), ...tracks.map(t => chunk('MTrk', t))]);
}

const corpus = name => fs.readFileSync(path.join(h.source, '..', 'shared', 'midi', 'real', name));
const FILES = {
  'a-song-whose-file-name-runs-on-far-beyond-the-right-edge-of-any-narrow-picture.mid': longnames(),
  'demo-0.mid': h.nativeconvert(h.demo, 0).bytes,
  'bwv772.mid': corpus('deb-chuck-bwv772.mid'), // many bars
  'format2.mid': corpus('gh-nfro-midiokformat2.mid'), // eight sequences one after another
};
// The channels that play notes, as midi-file reads the file.
const channels = bytes => [...new Set(filenotes(bytes).map(n => Number(n.split(' ')[0])))].sort((a, b) => a - b);
const WIDTHS = [200, 230, 300, 399, 400, 640, 1200];

let browser, page;
before(async () => {
  for (const [name, bytes] of Object.entries(FILES)) fs.writeFileSync(path.join(dir, name), bytes);
  browser = await h.launchbrowser();
  page = await browser.newPage();
});
after(async () => {
  if (browser) await browser.close();
});

// The picture as Chromium lays it out: its size and each text's class, content and box.
async function layout(name, width) {
  const svg = path.join(dir, `${width}.svg`);
  const drawn = h.nativein(dir, 'midiroll', '--width', String(width), name, svg);
  assert.equal(drawn.status, 0, drawn.stderr);
  await page.goto(`data:image/svg+xml;base64,${fs.readFileSync(svg).toString('base64')}`);
  return page.evaluate(() => {
    const root = document.documentElement;
    const texts = [...document.querySelectorAll('text')].map(t => {
      const box = t.getBBox();
      return { cls: t.getAttribute('class'), text: t.textContent, x: box.x, y: box.y, w: box.width, h: box.height };
    });
    return { width: Number(root.getAttribute('width')), height: Number(root.getAttribute('height')), texts };
  });
}

const overlap = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

test('every text lies inside the picture at every width', async () => {
  for (const name of Object.keys(FILES)) {
    for (const width of WIDTHS) {
      const { width: w, height, texts } = await layout(name, width);
      assert.equal(w, width);
      for (const t of texts) {
        const where = `${name} at ${width}: ${t.cls} "${t.text}" from ${t.x.toFixed(1)} to ${(t.x + t.w).toFixed(1)}`;
        assert.ok(t.x >= 0 && t.x + t.w <= w, where);
        assert.ok(t.y >= 0 && t.y + t.h <= height, where);
      }
    }
  }
});

test('the title\'s and the legend\'s lines keep apart, and every channel keeps its line', async () => {
  for (const name of Object.keys(FILES)) {
    for (const width of WIDTHS) {
      const { texts } = await layout(name, width);
      const words = texts.filter(t => t.cls === 'title' || t.cls === 'legend');
      for (let i = 0; i < words.length; ++i)
        for (let j = i + 1; j < words.length; ++j)
          assert.ok(!overlap(words[i], words[j]), `${name} at ${width}: "${words[i].text}" and "${words[j].text}"`);
      const shown = words.filter(t => /^Channel \d+/.test(t.text)).map(t => Number(t.text.match(/^Channel (\d+)/)[1]));
      assert.deepEqual(shown.sort((a, b) => a - b), channels(FILES[name]), `${name} at ${width}`);
    }
  }
});

test('long names are cut with an ellipsis, and stand whole where there is room', async () => {
  const name = Object.keys(FILES)[0];
  const narrow = await layout(name, 200);
  const title = narrow.texts.filter(t => t.cls === 'title');
  assert.ok(title.length > 1, 'the title takes several lines');
  assert.ok(title[0].text.endsWith('\u2026'), title[0].text);
  assert.ok(name.startsWith(title[0].text.slice(0, -1)), title[0].text);
  const cut = narrow.texts.filter(t => t.cls === 'legend' && t.text.startsWith('track 2 \u201cTrack 1'));
  assert.equal(cut.length, 1);
  assert.ok(cut[0].text.endsWith('\u2026\u201d'), cut[0].text); // the name cut inside its quotes
  const wide = await layout(name, 1200);
  assert.ok(wide.texts.some(t => t.cls === 'title' && t.text.startsWith(`${name} \u2014 format 1, 17 tracks`)));
  assert.ok(wide.texts.some(t => t.cls === 'legend' &&
    t.text.startsWith('Channel 2 \u2014 track 3 \u201cTrack 2 \u2014 \u00dcn\u00efc\u00f6d\u00e9 \u540d\u524d with a long name\u201d')));
});
