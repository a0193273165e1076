// Errors in the page as on the command line: a file that is not an SNG file, one too short to be
// one, a song that stops at a check (the others of its file still convert), a file too large for
// the page; and after all of them the next file converts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as h from './harness.mjs';

const dir = h.tempdir('errors');
const demo = fs.readFileSync(h.demo);

// Song 1's parameters start at 16 + 296; their first byte is track 0's channel, which the
// converter checks to be 15 at most (sngdump lists it as invalid).
const damaged = Buffer.from(demo);
damaged[16 + 296 * 1 + 0] = 0x20;

const FILES = {
  'notes.sng': Buffer.from('These are not the songs you are looking for.\n'),
  'short.sng': demo.subarray(0, 3000),
  'damaged.sng': damaged,
};
for (const [name, bytes] of Object.entries(FILES)) fs.writeFileSync(path.join(dir, name), bytes);
// Larger than the page takes (16 MiB), without writing its bytes: the page must refuse it unread.
const big = path.join(dir, 'big.sng');
fs.closeSync(fs.openSync(big, 'w'));
fs.truncateSync(big, 16 * 1024 * 1024 + 1);

let p;
before(async () => {
  p = await h.openpage();
  await h.openfiles(p.page, [...Object.keys(FILES).map(n => path.join(dir, n)), big]);
});
after(async () => {
  if (p) await p.close();
});

function file(name) {
  return p.page.locator(`section.file[data-name="${name}"]`);
}

async function errortext(locator) {
  return locator.locator('.error pre').textContent();
}

test('a file that is not an SNG file, and one too short, are refused with sngdump\'s message', async () => {
  for (const name of ['notes.sng', 'short.sng']) {
    const want = h.nativein(dir, 'sngdump', '--json', name);
    assert.equal(want.status, 1);
    assert.equal(await file(name).getAttribute('data-state'), 'error');
    assert.equal(await file(name).locator('.error[role="alert"] p').textContent(), 'This file was not opened:');
    assert.equal(await errortext(file(name)), want.stderr.replace(/\n$/, ''));
    assert.equal(await file(name).locator('article.song').count(), 0);
  }
  assert.equal(h.nativein(dir, 'sngdump', 'notes.sng').stderr, 'sngdump: notes.sng: not a korg file\n');
});

test('a song that stops at a check shows varnel\'s diagnostic; the other songs convert', async () => {
  const section = file('damaged.sng');
  assert.equal(await section.getAttribute('data-state'), 'error');
  const song1 = section.locator('article.song[data-song="1"]');
  assert.equal(await song1.getAttribute('data-state'), 'error');
  const want = h.nativein(dir, 'varnel', '-song', '1', 'damaged.sng', 'out.mid');
  assert.equal(want.status, 3);
  assert.match(want.stderr, /\nAssertion failed: .*, line \d+\nAbnormal program termination\n$/);
  assert.equal(h.withoutline(await errortext(song1)), h.withoutline(want.stderr.replace(/\n$/, '')));
  assert.deepEqual(await song1.locator('.error p').allTextContents(), [
    'Song 1: WALTZ was not converted: the file is damaged at this song.',
    'Track 0 is set to a channel that does not exist (its channel byte is 32; MIDI has channels 1 to 16, stored as 0 to 15).']);
  assert.equal(await song1.getByRole('link', { name: /^Download MIDI/ }).count(), 0);
  assert.equal(await song1.locator('tbody tr').first().locator('td').first().textContent(), '32 (invalid)');
  for (const song of [0, 2]) {
    const got = await h.download(p.page, section.locator(`article.song[data-song="${song}"]`).getByRole('link', { name: /^Download MIDI/ }));
    assert.ok(got.bytes.equals(h.nativeconvert(path.join(dir, 'damaged.sng'), song).bytes), `song ${song}`);
  }
});

test('a file too large for the page is refused without being read', async () => {
  assert.equal(await file('big.sng').getAttribute('data-state'), 'error');
  assert.equal(await file('big.sng').locator('.error p').textContent(),
    'big.sng: too large (16,777,217 bytes); this page opens files of up to 16 MiB.');
});

test('after the errors the next file converts, and the archive holds only converted songs', async () => {
  await h.screenshot(p.page, 'errors');
  const demosection = await h.openfiles(p.page, h.demo);
  assert.equal(await demosection.getAttribute('data-state'), 'done');
  assert.equal(await demosection.getByRole('link', { name: /^Download MIDI/ }).count(), 3);
  await p.page.waitForSelector('#download-all[data-songs="5"]'); // songs 0 and 2 of damaged.sng, 0 to 2 of demo.sng
  assert.equal(await p.page.textContent('#status'), '5 files: 5 songs converted, 1 failed; 3 files refused.');
  assert.deepEqual(p.problems, []);
});
