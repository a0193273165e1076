// The page with the demo song opened through the file input, on a wide and a narrow window: the
// songs as the command line lists them, each "Download MIDI" the exact bytes of
// `varnel -song N`, its roll the file's notes, midi-file reading every download with the
// listed tracks, and "Download all" the files that `varnel --all` writes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { unzipSync } from 'fflate';
import * as h from './harness.mjs';
import { filenotes, parseMidi, rollnotes } from './midinotes.mjs';

// The demo's songs that hold data (examples/makedemo.cpp composes them), with their file names.
const SONGS = [
  { song: 0, name: 'DEMO SONG', tempo: 112, meter: '4/4', file: 'demo-0-DEMO_SONG.mid' },
  { song: 1, name: 'WALTZ', tempo: 150, meter: '3/4', file: 'demo-1-WALTZ.mid' },
  { song: 2, name: 'GROOVE', tempo: 100, meter: '4/4', file: 'demo-2-GROOVE.mid' },
];

let wide, section, timing;

function article(song) {
  return section.locator(`article.song[data-song="${song}"]`);
}

// The track lines of the native listing (sngdump) for one song.
function nativetracklines(song) {
  const lines = h.native('sngdump', h.demo).stdout.split('\n');
  const start = lines.findIndex(l => l.startsWith(`song ${song} `));
  const tracks = [];
  for (let i = start + 1; i < lines.length && lines[i].startsWith('  track'); ++i) tracks.push(lines[i]);
  return tracks;
}

// A row of the page's track table written as the listing's line.
function aslistingline([track, channel, program, bank, size, patterns]) {
  return `  track ${track.padStart(2)}: channel ${channel}, bank ${bank}, program ${program}, ${size}, patterns ${patterns}`;
}

before(async () => {
  wide = await h.openpage(h.WIDE);
  section = await h.openfiles(wide.page, h.demo);
  timing = await wide.page.evaluate(() => performance.getEntriesByName('varnel-open-to-first-roll')[0]?.duration);
  await h.screenshot(wide.page, 'demo-wide');
});

after(async () => {
  if (wide) await wide.close();
});

describe('the demo opened through the file input', () => {
  test('every song is listed, the three named ones with their names, tempos and meters', async () => {
    assert.equal(await section.getAttribute('data-state'), 'done');
    assert.equal(await section.locator('h2').textContent(), 'demo.sng');
    assert.deepEqual(await section.locator('article.song').evaluateAll(a => a.map(n => Number(n.dataset.song))), [0, 1, 2]);
    for (const s of SONGS) {
      assert.equal(await article(s.song).locator('h3').textContent(), `Song ${s.song}: ${s.name}`);
      assert.equal(await article(s.song).locator('.song-tempo').textContent(), `tempo ${s.tempo}`);
      assert.equal(await article(s.song).locator('.song-meter').textContent(), `meter ${s.meter}`);
    }
    const empty = await section.locator('.empty-songs li').evaluateAll(l => l.map(n => n.textContent));
    assert.deepEqual(empty, [3, 4, 5, 6, 7, 8, 9].map(n => `Song ${n} · tempo 120 · no meter`));
  });

  test('each song\'s tracks are those the command line lists', async () => {
    for (const s of SONGS) {
      const rows = await article(s.song).locator('tbody tr').evaluateAll(trs =>
        trs.map(tr => [...tr.children].map(c => c.textContent)));
      assert.deepEqual(rows.map(aslistingline), nativetracklines(s.song));
    }
  });

  test('each "Download MIDI" gives the bytes of varnel -song N, under the name varnel --all gives', async () => {
    for (const s of SONGS) {
      const got = await h.download(wide.page, article(s.song).getByRole('link', { name: /^Download MIDI/ }));
      assert.equal(got.name, s.file);
      const want = h.nativeconvert(h.demo, s.song);
      assert.equal(want.status, 0);
      assert.ok(got.bytes.equals(want.bytes), `song ${s.song}: the download differs from varnel's output`);
      fs.writeFileSync(path.join(h.output, got.name), got.bytes);
    }
  });

  test('midi-file reads each download: format 1 at 96 ticks, the name, the tempo and one track per listed track', async () => {
    for (const s of SONGS) {
      const midi = parseMidi(h.nativeconvert(h.demo, s.song).bytes);
      const listed = await article(s.song).locator('tbody tr').evaluateAll(trs =>
        trs.map(tr => ({ channel: Number(tr.children[1].textContent), program: Number(tr.children[2].textContent.split(' ')[0]) })));
      assert.equal(midi.header.format, 1);
      assert.equal(midi.header.ticksPerBeat, 96);
      assert.equal(midi.tracks.length, 1 + listed.length);
      const master = midi.tracks[0];
      assert.equal(master.find(e => e.type === 'trackName').text, s.name);
      assert.equal(Math.round(60e6 / master.find(e => e.type === 'setTempo').microsecondsPerBeat), s.tempo);
      listed.forEach(({ channel, program }, i) => {
        const events = midi.tracks[i + 1].filter(e => e.channel !== undefined);
        assert.ok(events.length > 0);
        assert.ok(events.every(e => e.channel === channel - 1), `track ${i + 1} stays on channel ${channel}`);
        assert.equal(events.find(e => e.type === 'programChange').programNumber, program);
      });
      assert.ok(midi.tracks.slice(1).some(t => t.some(e => e.type === 'noteOn')));
    }
  });

  test('each roll has one note shape per note of the downloaded file, at its channel, key and ticks', async () => {
    for (const s of SONGS) {
      const notes = filenotes(h.nativeconvert(h.demo, s.song).bytes);
      const svg = article(s.song).locator('figure.roll svg');
      assert.equal(await svg.count(), 1);
      assert.deepEqual(await rollnotes(svg), notes);
      assert.match(await article(s.song).locator('figcaption').textContent(), new RegExp(`: ${notes.length} notes$`));
    }
  });

  test('each roll is the SVG midiroll writes for the downloaded file', async () => {
    const dir = h.tempdir('rolls');
    for (const s of SONGS) {
      fs.writeFileSync(path.join(dir, s.file), h.nativeconvert(h.demo, s.song).bytes);
      const drawn = h.nativein(dir, 'midiroll', s.file, 'roll.svg');
      assert.equal(drawn.status, 0, drawn.stderr);
      const svg = fs.readFileSync(path.join(dir, 'roll.svg'), 'utf8');
      const same = await article(s.song).locator('figure.roll svg').evaluate((shown, text) => {
        const native = new DOMParser().parseFromString(text, 'image/svg+xml').documentElement;
        const copy = shown.cloneNode(true);
        copy.removeAttribute('role'); // the two attributes the page adds for screen readers
        copy.removeAttribute('aria-label');
        return copy.isEqualNode(native);
      }, svg);
      assert.ok(same, `song ${s.song}: the roll drawn differs from midiroll's`);
    }
  });

  test('"Download all" gives one ZIP of the files that varnel --all writes, names and bytes', async () => {
    await wide.page.waitForSelector('#download-all[data-songs="3"]');
    const got = await h.download(wide.page, wide.page.locator('#download-all'));
    assert.equal(got.name, 'varnel-songs.zip');
    fs.writeFileSync(path.join(h.output, got.name), got.bytes);
    const entries = unzipSync(new Uint8Array(got.bytes));
    const dir = h.tempdir('all');
    const run = h.native('varnel', '--all', h.demo, dir);
    assert.equal(run.status, 0, run.stderr);
    const written = fs.readdirSync(dir).sort();
    assert.deepEqual(Object.keys(entries), SONGS.map(s => s.file));
    assert.deepEqual([...written], SONGS.map(s => s.file));
    for (const name of written) assert.ok(Buffer.from(entries[name]).equals(fs.readFileSync(path.join(dir, name))), name);
  });

  test('the first roll is drawn soon after the file is opened, and the page asked nothing of any other site', async () => {
    assert.equal(typeof timing, 'number');
    console.log(`open to first roll: ${timing.toFixed(1)} ms`);
    fs.writeFileSync(path.join(h.output, 'first-roll-ms.txt'), `${timing.toFixed(1)}\n`);
    assert.ok(timing < 5000, `${timing} ms`);
    assert.deepEqual(wide.outside, []);
    assert.deepEqual(wide.problems, []);
    const files = fs.readdirSync(h.site);
    const bytes = files.reduce((n, f) => n + fs.statSync(path.join(h.site, f)).size, 0);
    console.log(`site: ${files.length} files, ${bytes} bytes (${files.join(' ')})`);
  });
});

describe('the demo on a narrow window', () => {
  test('nothing is wider than the window but the rolls and tables, which scroll inside it', async () => {
    const narrow = await h.openpage(h.NARROW);
    try {
      await h.openfiles(narrow.page, h.demo);
      await h.screenshot(narrow.page, 'demo-narrow');
      await h.screenshot(narrow.page, 'demo-narrow-top', narrow.page.locator('header'));
      await h.screenshot(narrow.page, 'demo-narrow-song0', narrow.page.locator('article.song').first());
      const widths = await narrow.page.evaluate(() => ({ page: document.documentElement.scrollWidth, window: window.innerWidth }));
      assert.ok(widths.page <= widths.window, JSON.stringify(widths));
      assert.equal(await narrow.page.locator('article.song figure.roll').count(), 3);
      assert.deepEqual(narrow.problems, []);
    } finally {
      await narrow.close();
    }
  });
});
