// The page's bounds, each with the program's own message: a song that would pass varnel's bound
// of one song's MIDI fails with varnel's message and a sentence that says why, while the other
// songs of its file convert and the next file opens; a song or a MIDI file of more notes than the
// page draws offers what it has and shows midiroll's message instead of its roll; a listing
// longer than the page keeps is shown in part, with its length. The songs are composed at test
// time (webinputs); the native programs give the messages.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as h from './harness.mjs';
import { filenotes } from './midinotes.mjs';

const dir = h.tempdir('bounds');
assert.equal(h.native('webinputs', dir).status, 0);
const bounds = path.join(dir, 'bounds.sng');
// Song 2 of bounds.sng as a MIDI file of its own, under the name the page gives it.
const CROWDED = 'bounds-2-CROWDED.mid';
const crowded = h.nativeconvert(bounds, 2).bytes;
fs.writeFileSync(path.join(dir, CROWDED), crowded);
const integer = new Intl.NumberFormat('en');
const ROLLNOTES = 250000; // the most notes the page draws

let p;
before(async () => {
  p = await h.openpage();
  await h.openfiles(p.page, [bounds, path.join(dir, CROWDED), h.demo]);
  await h.screenshot(p.page, 'bounds');
});
after(async () => {
  if (p) await p.close();
});

function file(name) {
  return p.page.locator(`section.file[data-name="${name}"]`);
}

function song(n) {
  return file('bounds.sng').locator(`article.song[data-song="${n}"]`);
}

test('a song past the bound of one song\'s MIDI fails with varnel\'s message and why; the others convert', async () => {
  const want = h.nativein(dir, 'varnel', '-song', '1', 'bounds.sng', 'bounds-1-RUNAWAY.mid');
  assert.equal(want.status, 1);
  assert.match(want.stderr, /\nbounds-1-RUNAWAY\.mid: song 1 would take more than 64 MiB of MIDI, the bound of one song's output; not written\n$/);
  assert.equal(await file('bounds.sng').getAttribute('data-state'), 'error');
  assert.equal(await song(1).getAttribute('data-state'), 'error');
  assert.equal(await song(1).locator('.error p').textContent(),
    'Song 1: RUNAWAY was not converted: its patterns repeat inside one another so often that its MIDI ' +
    'file would be larger than 64 MiB, the most one song may take.');
  assert.equal(await song(1).locator('.error pre').textContent(), want.stderr.replace(/\n$/, ''));
  assert.equal(await song(1).getByRole('link', { name: /^Download MIDI/ }).count(), 0);
  for (const n of [0, 2, 3]) {
    assert.equal(await song(n).getAttribute('data-state'), 'done', `song ${n}`);
    const got = await h.download(p.page, song(n).getByRole('link', { name: /^Download MIDI/ }));
    assert.ok(got.bytes.equals(h.nativeconvert(bounds, n).bytes), `song ${n}`);
  }
  assert.equal(await file('demo.sng').getAttribute('data-state'), 'done');
  assert.equal(await file('demo.sng').getByRole('link', { name: /^Download MIDI/ }).count(), 3);
  await p.page.waitForSelector('#download-all[data-songs="6"]');
});

test('a song and a MIDI file of more notes than the page draws show midiroll\'s message instead of the roll', async () => {
  const notes = filenotes(crowded).length;
  assert.ok(notes > ROLLNOTES, `${notes} notes`);
  const want = h.nativein(dir, 'midiroll', '--max-notes', String(ROLLNOTES), CROWDED, 'bounds-2-CROWDED.svg');
  assert.equal(want.status, 1);
  assert.equal(want.stderr, `midiroll: ${CROWDED}: ${notes} notes, more than --max-notes ${ROLLNOTES} allows; ` +
                            'bounds-2-CROWDED.svg not written\n');
  for (const [where, what] of [[song(2), 'this song'], [file(CROWDED), 'this file']]) {
    assert.equal(await where.locator('figure.roll').count(), 0, what);
    const box = where.locator('.error', { hasText: 'No piano roll' });
    assert.equal(await box.locator('p').textContent(),
      `No piano roll: ${what} has ${integer.format(notes)} notes, more than the ${integer.format(ROLLNOTES)} that this page draws.`);
    assert.equal(await box.locator('pre').textContent(), want.stderr.replace(/\n$/, ''));
  }
  // Drawn, without the page's bound, they would be of
  const drawn = h.nativein(dir, 'midiroll', CROWDED, 'whole.svg');
  assert.equal(drawn.status, 0);
  console.log(`${CROWDED}: ${crowded.length} bytes, ${notes} notes; its whole roll ${fs.statSync(path.join(dir, 'whole.svg')).size} bytes of SVG`);
});

test('a listing longer than the page keeps shows its first lines and its length, and is not offered whole', async () => {
  const want = h.nativein(dir, 'mididump', CROWDED);
  assert.equal(want.status, 0);
  const lines = want.stdout.split('\n').slice(0, -1);
  const section = file(CROWDED);
  assert.equal(await section.getAttribute('data-state'), 'done');
  assert.equal(await section.locator('.listing summary').textContent(), `Listing (mididump): ${integer.format(lines.length)} lines`);
  assert.equal(await section.locator('.listing pre').textContent(), lines.slice(0, 5000).join('\n'));
  assert.equal(await section.locator('.listing p').textContent(),
    `The first 5,000 lines are shown. The whole listing (${integer.format(Buffer.byteLength(want.stdout, 'latin1'))} bytes) ` +
    'is too long for this page: mididump on the command line prints it.');
  assert.equal(await section.getByRole('link', { name: 'Download the whole listing' }).count(), 0);
  assert.deepEqual(p.problems, []);
});
