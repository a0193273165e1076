// What the page says happened to every file and song: a line for each file in the list at the
// top and in its own section, the run's line on the status line, and for a song stopped at a
// check a sentence chosen by the check beside the converter's own message. The song files are
// composed at test time (webinputs: good songs and songs stopped at each check a file reaches,
// an empty file, a file of one song); the others are a file that is no SNG file and two MIDI
// files, one whole and one cut. Cancelling a file and losing the worker on one change the lines
// too.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import * as h from './harness.mjs';

const dir = h.tempdir('summary');
assert.equal(h.native('webinputs', dir).status, 0);
fs.writeFileSync(path.join(dir, 'notes.sng'), 'These are not the songs you are looking for.\n');
fs.writeFileSync(path.join(dir, 'demo-0.mid'), h.nativeconvert(h.demo, 0).bytes);
// A header of format 0 for two tracks (mididump warns of it), then a track whose length runs past
// the end of the file (which stops mididump).
fs.writeFileSync(path.join(dir, 'broken.mid'), Buffer.from([
  0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 2, 0, 96,
  0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, 0x20, 0, 0x90, 60, 100, 0x60, 0x80, 60, 0]));
const FILES = ['checks.sng', 'cut.sng', 'empty.sng', 'notes.sng', 'broken.mid', 'demo-0.mid'];

// Each file's line, as the list at the top shows it.
const LINES = [
  'checks.sng: 1 song converted, 7 failed (songs 1, 2, 3, 4, 5, 6 and 7), 2 empty.',
  'cut.sng: 1 song converted, 1 failed (song 1), 8 empty.',
  'empty.sng: nothing to convert: all 10 songs are empty.',
  'notes.sng: refused: not a korg file.',
  'broken.mid: refused: unexpected end of file.',
  'demo-0.mid: listed and drawn.',
];
const RUN = '6 files: 2 songs converted, 8 failed; 1 MIDI file listed; 1 file empty; 2 files refused.';

// The songs that stop at a check, each told as far as the listing shows what stopped it: the
// heading and the sentence of each.
const DAMAGED = 'was not converted: the file is damaged at this song.';
const CUT = 'was not converted: the file ends in the middle of this song.';
const STOPPED = [
  { file: 'checks.sng', song: 1, heading: `Song 1: PATTERN ${DAMAGED}`,
    sentence: 'It calls pattern 120, and a song file holds patterns 0 to 99 only.' },
  { file: 'checks.sng', song: 2, heading: 'Song 2: CROWD was not converted: it has more notes at once than the converter can hold.',
    sentence: 'One of its tracks has more than 50 notes sounding at the same time, and the converter holds 50 at most.' },
  { file: 'checks.sng', song: 3, heading: `Song 3: CHANNEL ${DAMAGED}`,
    sentence: 'Track 1 is set to a channel that does not exist (its channel byte is 20; MIDI has channels 1 to 16, stored as 0 to 15).' },
  { file: 'checks.sng', song: 4, heading: `Song 4: NESTED ${DAMAGED}`,
    sentence: 'It calls a pattern numbered above 99, and a song file holds patterns 0 to 99 only.' },
  { file: 'checks.sng', song: 5, heading: `Song 5: CHANNELS ${DAMAGED}`,
    sentence: 'Tracks 2 and 3 are set to channels that do not exist (their channel bytes are 16 and 31; ' +
              'MIDI has channels 1 to 16, stored as 0 to 15).' },
  { file: 'checks.sng', song: 6, heading: `Song 6: PATTERNS ${DAMAGED}`,
    sentence: 'It calls patterns 100 and 255, and a song file holds patterns 0 to 99 only.' },
  { file: 'checks.sng', song: 7, heading: `Song 7: CUTPATTERN ${CUT}`,
    sentence: 'Its data runs past the end of the file, so the file is cut short or damaged.' },
  { file: 'cut.sng', song: 1, heading: `Song 1: CUT ${CUT}`,
    sentence: 'Its data runs past the end of the file (track 0 is cut off there), so the file is cut short or damaged.' },
];

// The page's lines: the status line, each file's line in the list, and each section's own.
async function lines(page) {
  return {
    run: await page.textContent('#status'),
    files: await page.locator('#summary li').allTextContents(),
    sections: await page.locator('section.file > .state').allTextContents(),
  };
}

// A file's line as its section shows it: without its name, from a capital.
function ownline(line, name) {
  const text = line.slice(name.length + 2);
  return text[0].toUpperCase() + text.slice(1);
}

// The heading and the sentences of the message box of a song, and the message itself.
async function stoppedbox(article) {
  const box = article.locator('.error');
  return { words: await box.locator('p').allTextContents(), message: h.withoutline(await box.locator('pre').textContent()) };
}

describe('a set of files, each with its own outcome', () => {
  const pages = [];
  before(async () => {
    for (const [name, size] of [['wide', h.WIDE], ['narrow', h.NARROW]]) {
      const p = await h.openpage(size);
      pages.push(p);
      await h.openfiles(p.page, FILES.map(f => path.join(dir, f)));
      await h.screenshot(p.page, `summary-${name}`);
      await h.screenshot(p.page, `summary-${name}-top`, p.page.locator('#open'));
      await h.screenshot(p.page, `summary-${name}-channel`, p.page.locator('section.file[data-name="checks.sng"] article.song[data-song="3"]'));
    }
  });
  after(async () => {
    for (const p of pages) await p.close();
  });

  test('each file has its line, in the list and in its section, and the run has one, on a wide and a narrow page', async () => {
    for (const p of pages) {
      assert.deepEqual(await lines(p.page), { run: RUN, files: LINES, sections: LINES.map((l, i) => ownline(l, FILES[i])) });
      assert.deepEqual(await p.page.locator('#summary li').evaluateAll(l => l.map(n => n.dataset.state)),
        ['error', 'error', 'done', 'error', 'error', 'done']);
      const widths = await p.page.evaluate(() => ({ page: document.documentElement.scrollWidth, window: window.innerWidth }));
      assert.ok(widths.page <= widths.window, JSON.stringify(widths));
    }
  });

  test('a song stopped at a check says why in plain words, beside the converter\'s message', async () => {
    const file = name => pages[0].page.locator(`section.file[data-name="${name}"]`);
    for (const s of STOPPED) {
      const want = h.nativein(dir, 'varnel', '-song', String(s.song), s.file, 'out.mid');
      assert.equal(want.status, 3, `${s.file} song ${s.song}`);
      assert.deepEqual(await stoppedbox(file(s.file).locator(`article.song[data-song="${s.song}"]`)),
        { words: [s.heading, s.sentence], message: h.withoutline(want.stderr.replace(/\n$/, '')) }, `${s.file} song ${s.song}`);
    }
    for (const name of ['checks.sng', 'cut.sng']) {
      const good = await h.download(pages[0].page, file(name).locator('article.song[data-song="0"]').getByRole('link', { name: /^Download MIDI/ }));
      assert.ok(good.bytes.equals(h.nativeconvert(path.join(dir, name), 0).bytes), name);
    }
    for (const p of pages) assert.deepEqual(p.problems, []);
  });
});

// The checks that no file the listing takes reaches in the page, and one the page does not know,
// each brought about by the worker's run of `varnel -song N` giving status 3 with its message:
// the records before the event data are read by sngdump first, which refuses a file too short
// for them; the converter reads every meter's code as 2, 4, 8 or 16.
const FAKED = [
  { song: 0, check: 'fread(&snghead, 1, sizeof(snghead), sngf) == sizeof(snghead)', module: 'VARNEL',
    heading: 'Song 0: DEMO SONG was not converted: the file is cut short.',
    sentence: 'It ends before the table that tells where its songs and patterns lie, so none of its songs can be read.' },
  { song: 1, check: '(1 << log2denom) == denom', module: '..\\MIDI\\TOBRIN',
    heading: 'Song 1: WALTZ was not converted: one of its meters cannot be written in a MIDI file.',
    sentence: 'A bar of it is in a meter whose lower number is not 1, 2, 4, 8, 16 or another power of two, ' +
              'and a MIDI file holds no such meter.' },
  { song: 2, check: 'value <= 0x0FFFFFFF', module: '..\\MIDI\\TOBRIN',
    heading: 'Song 2: GROOVE was not converted: the converter stopped at a check in the song data.',
    sentence: 'The file may be damaged at this song; the converter\'s message below names the check.' },
];

test('the checks no opened file reaches, and an unknown one, have their words too', async () => {
  const p = await h.openpage();
  try {
    const messages = Object.fromEntries(FAKED.map(f => [f.song,
      `extracting song ${f.song}\npos: 00000E86\nAssertion failed: ${f.check}, file ${f.module}, line 7\nAbnormal program termination\n`]));
    await p.page.workers()[0].evaluate(messages => loading.then(M => {
      const callMain = M.callMain;
      M.callMain = args => {
        if (args[2] !== 'varnel' || !(args[4] in messages)) return callMain(args);
        const bytes = new TextEncoder().encode(messages[args[4]]);
        streams[args[1]].write(bytes, 0, bytes.length);
        return 3;
      };
    }), messages);
    const section = await h.openfiles(p.page, h.demo);
    for (const f of FAKED) {
      assert.deepEqual(await stoppedbox(section.locator(`article.song[data-song="${f.song}"]`)),
        { words: [f.heading, f.sentence], message: h.withoutline(messages[f.song].replace(/\n$/, '')) }, f.check);
    }
    assert.deepEqual(await lines(p.page), { run: '1 file: no songs converted, 3 failed.',
      files: ['demo.sng: no songs converted, 3 failed (songs 0, 1 and 2), 7 empty.'],
      sections: ['No songs converted, 3 failed (songs 0, 1 and 2), 7 empty.'] });
    assert.deepEqual(p.problems, []);
  } finally {
    await p.close();
  }
});

test('the lines stay true as files are added, cancelled and lost with the worker; one song is one', async () => {
  const p = await h.openpage();
  try {
    const { page } = p;
    const single = path.join(dir, 'single.sng');
    await h.openfiles(page, single);
    assert.equal(await page.locator('section.file > .facts').textContent(),
      `${new Intl.NumberFormat('en').format(fs.statSync(single).size)} bytes · 1 of 10 songs holds data`);
    await page.waitForSelector('#download-all[data-songs="1"]');
    assert.equal(await page.getAttribute('#download-all', 'aria-label'), 'Download the selected song as one ZIP file');
    assert.match(await page.textContent('#download-all-hint'), /^varnel-songs\.zip: 1 song, [\d,]+ bytes$/);
    assert.deepEqual(await lines(page), { run: '1 file: 1 song converted.', files: ['single.sng: 1 song converted, 9 empty.'],
      sections: ['1 song converted, 9 empty.'] });

    // Song 1 of the demo never ends, until the file is cancelled.
    const [held] = page.workers();
    await held.evaluate(() => loading.then(M => {
      const callMain = M.callMain;
      M.callMain = args => {
        if (args[2] === 'varnel' && args[4] === '1') for (;;);
        return callMain(args);
      };
    }));
    const next = path.join(dir, 'next.sng');
    fs.copyFileSync(h.demo, next);
    await page.setInputFiles('#file', [h.demo, next]);
    await page.locator('section.file[data-name="demo.sng"] article.song[data-song="0"] a', { hasText: 'Download MIDI' }).waitFor();
    await page.getByRole('button', { name: 'Cancel' }).waitFor();
    assert.deepEqual((await lines(page)).files,
      ['single.sng: 1 song converted, 9 empty.', 'demo.sng: working…', 'next.sng: waiting…']);
    await page.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await page.textContent('#status'), '3 files: 2 songs converted; 1 file cancelled; 1 file waiting.');
    await page.waitForSelector('section.file[data-name="next.sng"][data-state="done"]');
    const cancelled = {
      run: '3 files: 5 songs converted; 1 file cancelled.',
      files: ['single.sng: 1 song converted, 9 empty.', 'demo.sng: 1 song converted, 2 cancelled, 7 empty.',
              'next.sng: 3 songs converted, 7 empty.'],
      sections: ['1 song converted, 9 empty.', '1 song converted, 2 cancelled, 7 empty.', '3 songs converted, 7 empty.'],
    };
    assert.deepEqual(await lines(page), cancelled);

    // The new worker traps in song 1 of the file opened next: the file is lost, the worker replaced.
    // (Chromium may still list the ended one for a while.)
    await page.workers().find(w => w !== held).evaluate(() => loading.then(M => {
      const callMain = M.callMain;
      M.callMain = args => {
        if (args[2] === 'varnel' && args[4] === '1') throw new WebAssembly.RuntimeError('unreachable');
        return callMain(args);
      };
    }));
    await page.setInputFiles('#file', path.join(dir, 'cut.sng'));
    await page.waitForSelector('section.file[data-name="cut.sng"][data-state="error"]');
    await page.waitForSelector('#status[data-state="ready"]');
    assert.deepEqual(await lines(page), {
      run: 'The converter was restarted after it stopped unexpectedly (unreachable). ' +
           '4 files: 6 songs converted; 1 file cancelled; 1 file not finished.',
      files: [...cancelled.files, 'cut.sng: 1 song converted, 1 not converted, 8 empty; ' +
                                  'not finished: the converter stopped unexpectedly (unreachable).'],
      sections: [...cancelled.sections, '1 song converted, 1 not converted, 8 empty; ' +
                                        'not finished: the converter stopped unexpectedly (unreachable).'],
    });
    assert.equal(await page.locator('section.file[data-name="cut.sng"] article.song[data-song="1"] .result').textContent(),
      'Not converted: the converter stopped unexpectedly.');
    await h.screenshot(page, 'summary-cancelled-lost', page.locator('#open'));
    assert.deepEqual(p.problems, []);
  } finally {
    await p.close();
  }
});
