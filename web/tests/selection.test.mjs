// Choosing the songs of the ZIP: each converted song has a check box, ticked at first; the ZIP
// of "Download selected" holds exactly the ticked songs, each byte for byte the file that
// varnel --all writes for it, under its name; its size is shown; with none ticked there is no ZIP.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { unzipSync } from 'fflate';
import * as h from './harness.mjs';

let p, all;
const pick = n => p.page.locator(`article.song[data-song="${n}"] input.pick`);

before(async () => {
  p = await h.openpage();
  await h.openfiles(p.page, h.demo);
  const dir = h.tempdir('selection');
  const run = h.native('varnel', '--all', h.demo, dir);
  assert.equal(run.status, 0, run.stderr);
  all = Object.fromEntries(fs.readdirSync(dir).map(n => [n, fs.readFileSync(path.join(dir, n))]));
});
after(async () => {
  if (p) await p.close();
});

// The ZIP once it holds `count` songs: its entries and the size the page shows.
async function zipof(count) {
  await p.page.waitForSelector(`#download-all[data-songs="${count}"]`);
  const got = await h.download(p.page, p.page.locator('#download-all'));
  assert.equal(got.name, 'varnel-songs.zip');
  const hint = await p.page.locator('#download-all-hint').textContent();
  assert.equal(hint, `varnel-songs.zip: ${count} ${count === 1 ? 'song' : 'songs'}, ${new Intl.NumberFormat('en').format(got.bytes.length)} bytes`);
  return unzipSync(new Uint8Array(got.bytes));
}

const CASES = [
  { ticked: [0, 1, 2], names: ['demo-0-DEMO_SONG.mid', 'demo-1-WALTZ.mid', 'demo-2-GROOVE.mid'] },
  { ticked: [0, 2], names: ['demo-0-DEMO_SONG.mid', 'demo-2-GROOVE.mid'] },
  { ticked: [1], names: ['demo-1-WALTZ.mid'] },
];

test('every song is ticked at first, and the ZIP holds exactly the ticked songs, as varnel --all writes them', async () => {
  assert.deepEqual(await p.page.locator('input.pick').evaluateAll(b => b.map(x => x.checked)), [true, true, true]);
  assert.equal(await p.page.locator('#download-all').textContent(), 'Download selected');
  for (const { ticked, names } of CASES) {
    for (const n of [0, 1, 2]) await pick(n).setChecked(ticked.includes(n));
    const entries = await zipof(ticked.length);
    assert.deepEqual(Object.keys(entries), names);
    for (const name of names) assert.ok(Buffer.from(entries[name]).equals(all[name]), name);
  }
});

test('with no song ticked there is no ZIP to download, and ticking one brings it back', async () => {
  for (const n of [0, 1, 2]) await pick(n).uncheck();
  await p.page.waitForSelector('#download-all[data-songs="0"]', { state: 'attached' });
  assert.ok(await p.page.locator('#download-all').isHidden());
  assert.equal(await p.page.locator('#download-all-hint').textContent(), 'No song is ticked for the ZIP.');
  await pick(2).check();
  assert.deepEqual(Object.keys(await zipof(1)), ['demo-2-GROOVE.mid']);
  assert.deepEqual(p.problems, []);
});
