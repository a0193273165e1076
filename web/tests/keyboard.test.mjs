// The page by keyboard and for screen readers: the file input comes first, Tab reaches every
// download and every roll (whose frame scrolls by keyboard), Enter downloads, focus is drawn, and
// the controls, rolls and the status line carry names and roles.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import * as h from './harness.mjs';

let p;
before(async () => {
  p = await h.openpage();
});
after(async () => {
  if (p) await p.close();
});

// What has the focus, in words: its id, or its role and name.
function focused(page) {
  return page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return 'body';
    if (e.id) return `#${e.id}`;
    return `${e.tagName.toLowerCase()}: ${e.getAttribute('aria-label') || e.textContent.trim()}`;
  });
}

test('the file input is the first stop of Tab and is named by its label', async () => {
  await p.page.keyboard.press('Tab');
  assert.equal(await focused(p.page), '#file');
  assert.equal(await p.page.getByLabel('Song or MIDI files').getAttribute('id'), 'file');
  assert.equal(await p.page.getByRole('status').getAttribute('aria-live'), 'polite');
});

test('Tab goes through "Download selected", then each song\'s track switches, player, roll, download and check box, in order', async () => {
  await h.openfiles(p.page, h.demo);
  await p.page.waitForSelector('#download-all[data-songs="3"]');
  await p.page.locator('#file').focus();
  const stops = [];
  for (let i = 0; i < 60; ++i) {
    await p.page.keyboard.press('Tab');
    const now = await focused(p.page);
    if (now === 'body' || now === '#file') break;
    stops.push(now);
  }
  const songs = ['Song 0: DEMO SONG', 'Song 1: WALTZ', 'Song 2: GROOVE'];
  const files = ['demo-0-DEMO_SONG.mid', 'demo-1-WALTZ.mid', 'demo-2-GROOVE.mid'];
  const tracks = [[0, 1, 2, 3], [0, 1, 9], [0]];
  assert.deepEqual(stops, [
    '#download-all',
    ...songs.flatMap((s, i) => [
      ...tracks[i].flatMap(t => [`input: Mute track ${t} of ${s}`, `input: Solo track ${t} of ${s}`]),
      `button: Play ${s}`,
      `button: Stop ${s}`, // the position's slider takes the focus once the song has been played
      `div: Piano roll of ${s}, scrolls sideways`,
      `a: Download MIDI of ${s} (${files[i]})`,
      `input: Put ${s} into the ZIP`,
      'summary: Converter report']),
    'summary: 7 songs hold no data',
  ]);
});

test('Enter on a focused "Download MIDI" downloads the song, and the focus is drawn', async () => {
  const link = p.page.getByRole('link', { name: 'Download MIDI of Song 1: WALTZ (demo-1-WALTZ.mid)' });
  await link.focus();
  await p.page.keyboard.press('Shift+Tab');
  await p.page.keyboard.press('Tab'); // focus by keyboard, so that it is drawn
  assert.equal(await focused(p.page), 'a: Download MIDI of Song 1: WALTZ (demo-1-WALTZ.mid)');
  assert.equal(await link.evaluate(e => getComputedStyle(e).outlineStyle), 'solid');
  const [d] = await Promise.all([p.page.waitForEvent('download'), p.page.keyboard.press('Enter')]);
  assert.equal(d.suggestedFilename(), 'demo-1-WALTZ.mid');
});

test('each roll is an image named for its song and its notes, each table has a caption', async () => {
  for (const name of ['Song 0: DEMO SONG', 'Song 1: WALTZ', 'Song 2: GROOVE']) {
    const roll = p.page.getByRole('img', { name: new RegExp(`^Piano roll of ${name}: \\d+ notes$`) });
    assert.equal(await roll.count(), 1, name);
  }
  assert.deepEqual(await p.page.locator('table caption').allTextContents(),
    ['Tracks of song 0', 'Tracks of song 1', 'Tracks of song 2']);
  assert.equal(await p.page.getByRole('region', { name: 'demo.sng' }).count(), 1);
  assert.deepEqual(p.problems, []);
});
