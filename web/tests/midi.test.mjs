// MIDI files opened in the page: each shows its roll (one note shape per note that midi-file
// finds) and mididump's listing, the same text as the command line's; a broken file shows
// mididump's message with what it could read.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as h from './harness.mjs';
import { filenotes, rollnotes } from './midinotes.mjs';

const dir = h.tempdir('midi');
const bach = path.join(h.source, '..', 'shared', 'midi', 'real', 'deb-chuck-bwv772.mid');
fs.copyFileSync(bach, path.join(dir, 'bwv772.mid'));
fs.writeFileSync(path.join(dir, 'demo-0.mid'), h.nativeconvert(h.demo, 0).bytes);
// A header for two tracks, then a track whose length runs past the end of the file.
fs.writeFileSync(path.join(dir, 'cut.mid'), Buffer.from([
  0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, 0, 2, 0, 96,
  0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, 0x20, 0, 0x90, 60, 100, 0x60, 0x80, 60, 0]));
const NAMES = ['bwv772.mid', 'demo-0.mid', 'cut.mid'];

let p;
before(async () => {
  p = await h.openpage();
  await h.openfiles(p.page, NAMES.map(n => path.join(dir, n)));
  await h.screenshot(p.page, 'midi');
});
after(async () => {
  if (p) await p.close();
});

function file(name) {
  return p.page.locator(`section.file[data-name="${name}"]`);
}

test('each MIDI file shows its roll, one note shape per note of the file', async () => {
  for (const name of ['bwv772.mid', 'demo-0.mid']) {
    const notes = filenotes(fs.readFileSync(path.join(dir, name)));
    assert.ok(notes.length > 100, `${name}: ${notes.length} notes`);
    assert.deepEqual(await rollnotes(file(name).locator('figure.roll svg')), notes, name);
  }
});

test('each MIDI file shows mididump\'s listing as the command line prints it', async () => {
  for (const name of NAMES) {
    const want = h.nativein(dir, 'mididump', name);
    const shown = await file(name).locator('.listing pre').textContent();
    assert.equal(shown, want.stdout.replace(/\n$/, ''), name);
    assert.equal(await file(name).locator('.listing summary').textContent(),
      `Listing (mididump): ${new Intl.NumberFormat('en').format(want.stdout.split('\n').length - 1)} lines`);
  }
});

test('a MIDI file plays in its own player, its head moving over its roll', async () => {
  const player = file('bwv772.mid').locator('.player');
  await player.getByRole('button', { name: 'Play bwv772.mid' }).click();
  await file('bwv772.mid').locator('.player[data-state="playing"]').waitFor();
  await new Promise(resolve => setTimeout(resolve, 600));
  await player.getByRole('button', { name: 'Pause bwv772.mid' }).click();
  const seconds = Number(await player.getAttribute('data-seconds'));
  const tick = Number(await file('bwv772.mid').locator('.playhead').getAttribute('data-tick'));
  assert.ok(seconds > 0.3 && seconds < 1.5, `${seconds} s`);
  assert.ok(tick > 0, `tick ${tick}`);
});

test('a broken MIDI file shows mididump\'s message beside what it read', async () => {
  const want = h.nativein(dir, 'mididump', 'cut.mid');
  assert.equal(want.status, 1);
  assert.equal(await file('cut.mid').getAttribute('data-state'), 'error');
  assert.equal(await file('cut.mid').locator('.error', { hasText: 'mididump' }).locator('pre').textContent(),
    want.stderr.replace(/\n$/, ''));
  assert.equal(await file('bwv772.mid').getAttribute('data-state'), 'done');
  assert.deepEqual(p.problems, []);
});
