// The page's synthesizer, heard through an OfflineAudioContext with the page's own modules
// (synth.js and its worklet, the site's SoundFont): the demo's song 0 sounds in every second
// from its first note to its last note's end and is silent a second after; each track of the
// track table sounds alone when soloed (its bank 56, which the SoundFont lacks, falls back to
// its program's General MIDI sound) and is silent when muted; and a song of one note each
// second, across a tempo change, is heard within 20 ms of each note's time by the tempo map as
// mididump gives it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as h from './harness.mjs';

const RATE = 44100;
const SOUND = 0.005; // RMS of a second that sounds (the demo's quietest second is near 0.04)
const SILENCE = 0.001; // RMS of a silent second (-60 dBFS)
const NOTE = 0.002; // RMS of a note's first tenth of a second, of one track alone

// A Standard MIDI File of one track from [tick, ...event bytes] in ascending ticks.
function smf(division, events) {
  const data = [];
  let last = 0;
  for (const [tick, ...bytes] of events) {
    let delta = tick - last;
    last = tick;
    const vlq = [delta & 0x7f];
    while ((delta >>= 7) > 0) vlq.unshift(0x80 | (delta & 0x7f));
    data.push(...vlq, ...bytes);
  }
  const length = [24, 16, 8, 0].map(s => (data.length >> s) & 0xff);
  return Buffer.from([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, division,
                      0x4d, 0x54, 0x72, 0x6b, ...length, ...data]);
}

// One piano note (C4, then D4...) each second: four at 120 quarter notes a minute (192 ticks
// apart), then a tempo of 60 at tick 768 and four more 96 ticks apart.
const TICKS = [0, 192, 384, 576, 768, 864, 960, 1056];
const ONEPERSECOND = smf(96, [
  [0, 0xff, 0x51, 3, 0x07, 0xa1, 0x20], // tempo 500000 microseconds a quarter note
  [0, 0xc0, 0], // channel 1: program 0, Acoustic Grand Piano
  ...TICKS.flatMap((tick, i) => [
    ...(tick === 768 ? [[768, 0xff, 0x51, 3, 0x0f, 0x42, 0x40]] : []), // tempo 1000000
    [tick, 0x90, 60 + 2 * i, 100],
    [tick + (tick < 768 ? 48 : 24), 0x80, 60 + 2 * i, 0], // a quarter of a second
  ]),
  [1152, 0xff, 0x2f, 0],
]);

let p, song0, dump0;

// mididump's events of a file: {track, tick, ms, kind, data}.
function dumped(dir, name) {
  const run = h.nativein(dir, 'mididump', name);
  assert.equal(run.status, 0, run.stderr);
  return run.stdout.split('\n').filter(l => /^\d+ \d+ \d+ /.test(l)).map(l => {
    const [track, tick, ms, kind, ...rest] = l.split(' ');
    return { track: Number(track), tick: Number(tick), ms: Number(ms), kind, data: rest.join(' ') };
  });
}

// RMS of both channels over [from, to) seconds.
function rms([left, right], from, to) {
  const a = Math.max(0, Math.floor(from * RATE)), b = Math.min(left.length, Math.floor(to * RATE));
  let sum = 0;
  for (let i = a; i < b; ++i) sum += left[i] * left[i] + right[i] * right[i];
  return Math.sqrt(sum / (2 * Math.max(1, b - a)));
}

// Renders MIDI bytes through the page's synthesizer, with the tracks that the player of `box`
// (a song's article) has silent, or none.
async function render(bytes, seconds, box = null) {
  const channels = await p.page.evaluate(async ({ bytes, seconds, box }) => {
    const synth = await import('./synth.js');
    const player = await import('./player.js');
    const muted = box === null ? [] : player.mutedtracks(document.querySelector(box));
    const rendered = await synth.renderoffline(new Uint8Array(bytes), { seconds, muted });
    // The samples as base64 of their bytes: much less to hand over than numbers.
    return rendered.map(c => {
      const bytes = new Uint8Array(c.buffer, c.byteOffset, c.byteLength);
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    });
  }, { bytes: [...bytes], seconds, box });
  return channels.map(c => {
    const bytes = Buffer.from(c, 'base64');
    return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
  });
}

before(async () => {
  p = await h.openpage();
  await h.openfiles(p.page, h.demo);
  const dir = h.tempdir('synth');
  song0 = h.nativeconvert(h.demo, 0).bytes;
  fs.writeFileSync(path.join(dir, 'song0.mid'), song0);
  dump0 = dumped(dir, 'song0.mid');
});
after(async () => {
  if (p) await p.close();
});

test('the demo\'s song 0 sounds in every second from its first note to its last note\'s end, and is silent a second after', async () => {
  const ons = dump0.filter(e => e.kind === 'noteon');
  const first = Math.min(...ons.map(e => e.ms)) / 1000;
  const end = Math.max(...dump0.filter(e => e.kind === 'noteoff').map(e => e.ms)) / 1000;
  const sound = await render(song0, end + 3);
  const seconds = [];
  for (let s = first; s < end; s += 1) seconds.push(rms(sound, s, Math.min(s + 1, end)));
  console.log(`song 0: notes from ${first} s to ${end} s; RMS of each second ${seconds.map(r => r.toFixed(4)).join(' ')}`);
  seconds.forEach((r, i) => assert.ok(r > SOUND, `second ${i} after the first note: RMS ${r}`));
  const after = rms(sound, end + 1, end + 2);
  console.log(`song 0: RMS from 1 to 2 s after the last note's end ${after.toExponential(2)}`);
  assert.ok(after < SILENCE, `RMS ${after} a second after the end`);
});

test('each track sounds alone when soloed in the track table, and muted it is silent', async () => {
  const article = 'section.file article.song[data-song="0"]';
  const rows = await p.page.locator(`${article} tbody tr`).count();
  assert.equal(rows, 4);
  const length = Math.max(...dump0.map(e => e.ms)) / 1000 + 3;
  const mix = await render(song0, length);
  const sum = [new Float32Array(mix[0].length), new Float32Array(mix[1].length)];
  for (let row = 0; row < rows; ++row) {
    const solo = p.page.locator(`${article} tbody tr`).nth(row).locator('input.solo');
    await solo.check();
    const alone = await render(song0, length, article);
    await solo.uncheck();
    // The seconds in which this track (the file's track row + 1, mididump's row + 2) holds a
    // note sounding, and those in which it held none for a second before.
    const notes = [];
    const open = new Map();
    for (const e of dump0.filter(e => e.track === row + 2)) {
      const key = e.data.replace(/ velocity=.*/, '');
      if (e.kind === 'noteon') open.set(key, e.ms / 1000);
      if (e.kind === 'noteoff' && open.has(key)) { notes.push([open.get(key), e.ms / 1000]); open.delete(key); }
    }
    assert.ok(notes.length > 0, `row ${row} has notes`);
    // Every note is heard in its first tenth of a second; every second with none of the
    // track's notes in it or in the second before is silent.
    const attacks = notes.map(([a, b]) => rms(alone, a, Math.min(b, a + 0.1)));
    const quiet = [];
    for (let s = 0; s + 1 <= length; s += 1) {
      if (!notes.some(([a, b]) => a < s + 1 && b > s - 1)) quiet.push(rms(alone, s, s + 1));
    }
    console.log(`row ${row} soloed: ${notes.length} notes, the softest heard at RMS ${Math.min(...attacks).toFixed(4)}; ` +
                `${quiet.length} seconds without its notes, the loudest at RMS ${Math.max(0, ...quiet).toExponential(2)}`);
    attacks.forEach((r, i) => assert.ok(r > NOTE, `row ${row} soloed, note ${i} at ${notes[i][0]} s: RMS ${r}`));
    quiet.forEach(r => assert.ok(r < SILENCE, `row ${row} soloed, a second without its notes: RMS ${r}`));
    alone.forEach((c, i) => c.forEach((x, j) => { sum[i][j] += x; }));

    const mute = p.page.locator(`${article} tbody tr`).nth(row).locator('input.mute');
    await mute.check();
    await solo.check(); // muted and soloed: the only soloed track is muted, nothing sounds
    const none = await render(song0, length, article);
    await solo.uncheck();
    await mute.uncheck();
    assert.ok(rms(none, 0, length) < SILENCE, `row ${row} muted: RMS ${rms(none, 0, length)}`);
  }
  // The synthesizer adds the tracks' sounds: the tracks heard alone add up to the whole song,
  // which they would not if a soloed track let another through or lost some of its own notes.
  const residual = [mix[0].map((x, j) => x - sum[0][j]), mix[1].map((x, j) => x - sum[1][j])];
  console.log(`the four tracks alone, added, differ from the song by RMS ${rms(residual, 0, length).toExponential(2)}` +
              ` (the song: ${rms(mix, 0, length).toFixed(4)})`);
  assert.ok(rms(residual, 0, length) < rms(mix, 0, length) / 100);
  assert.deepEqual(p.problems, []);
});

test('a song of one note each second is heard within 20 ms of each note\'s time, across a tempo change', async () => {
  const dir = h.tempdir('onsets');
  fs.writeFileSync(path.join(dir, 'onepersecond.mid'), ONEPERSECOND);
  const times = dumped(dir, 'onepersecond.mid').filter(e => e.kind === 'noteon').map(e => e.ms / 1000);
  assert.deepEqual(times, [0, 1, 2, 3, 4, 5, 6, 7]);
  const sound = await render(ONEPERSECOND, 9);
  // The energy envelope in windows of 1 ms; a note's onset is the first window that reaches a
  // tenth of the loudest window of the second that follows its time.
  const WINDOW = RATE / 1000;
  const envelope = [];
  for (let w = 0; (w + 1) * WINDOW <= sound[0].length; ++w) envelope.push(rms(sound, w / 1000, (w + 1) / 1000));
  const heard = times.map(t => {
    const from = Math.max(0, Math.round(t * 1000) - 200), to = Math.round(t * 1000) + 800;
    const peak = Math.max(...envelope.slice(from, to));
    return (from + envelope.slice(from, to).findIndex(e => e >= peak / 10)) / 1000;
  });
  console.log(`onsets heard at ${heard.map(t => t.toFixed(3)).join(' ')} s`);
  heard.forEach((t, i) => assert.ok(Math.abs(t - times[i]) <= 0.020, `note ${i} at ${times[i]} s heard at ${t} s`));
  const gaps = times.map(t => rms(sound, t + 0.6, t + 0.95));
  assert.ok(gaps.every(g => g < rms(sound, times[0], times[0] + 0.25) / 10), `the notes end: ${gaps}`);
  assert.deepEqual(p.problems, []);
});
