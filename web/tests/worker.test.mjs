// The worker: a module that fails (a trap inside it, or an error the worker does not catch) is
// replaced, the file it had says so and the next file converts; a large song shows its progress
// while the page goes on answering; files dropped on the page open as chosen ones do, and the
// archive keeps songs of files with the same name apart as varnel --all does.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { unzipSync } from 'fflate';
import * as h from './harness.mjs';
import { filenotes } from './midinotes.mjs';

let p;
before(async () => {
  p = await h.openpage();
});
after(async () => {
  if (p) await p.close();
});

// How each failure is brought about inside the running worker.
const FAILURES = [
  { what: 'a trap inside the module', reason: 'unreachable',
    make: () => loading.then(M => { M.callMain = () => { throw new WebAssembly.RuntimeError('unreachable'); }; }) },
  { what: 'an error the worker does not catch', reason: 'Uncaught Error: lost',
    make: () => { self.onmessage = () => { throw new Error('lost'); }; } },
];

for (const failure of FAILURES) {
  test(`after ${failure.what} the page starts a new worker and the next file converts`, async () => {
    const [worker] = p.page.workers();
    await worker.evaluate(failure.make);
    const lost = await h.openfiles(p.page, h.demo);
    assert.equal(await lost.getAttribute('data-state'), 'error');
    assert.equal(await lost.locator('.error p').last().textContent(),
      `The converter stopped unexpectedly (${failure.reason}) and was restarted; this file was not finished.`);
    await p.page.waitForSelector('#status[data-state="ready"], #status[data-state="idle"]');
    assert.notEqual(p.page.workers()[0], worker);
    const next = await h.openfiles(p.page, h.demo);
    assert.equal(await next.getAttribute('data-state'), 'done');
    assert.equal(await next.getByRole('link', { name: /^Download MIDI/ }).count(), 3);
  });
}

test('a large song shows its progress, and the page answers while it is worked on', async () => {
  const dir = h.tempdir('large');
  assert.equal(h.native('benchinputs', dir).status, 0);
  const song = path.join(dir, 'song.sng');
  // As on a slow computer: every program run takes a quarter of a second more.
  await p.page.workers()[0].evaluate(() => loading.then(M => {
    const callMain = M.callMain;
    M.callMain = args => { const until = performance.now() + 250; while (performance.now() < until); return callMain(args); };
  }));
  // The page's own timer, every 20 ms: how late it comes, and what the page shows then.
  await p.page.evaluate(() => {
    window.ticks = [];
    let last = performance.now();
    window.ticker = setInterval(() => {
      const now = performance.now();
      const progress = document.getElementById('progress');
      window.ticks.push({ late: now - last - 20, progress: !progress.hidden, status: document.getElementById('status').textContent });
      last = now;
    }, 20);
  });
  await p.page.setInputFiles('#file', song);
  await p.page.waitForSelector('section.file[data-name="song.sng"][data-state="done"]', { timeout: 60000 });
  const ticks = await p.page.evaluate(() => { clearInterval(window.ticker); return window.ticks; });
  const shown = ticks.filter(t => t.progress);
  assert.ok(shown.length > 0, 'the progress was shown');
  assert.ok(shown.every(t => /^song\.sng: (working…|converting song 0 \(1 of 1\))$/.test(t.status)), JSON.stringify(shown));
  const latest = Math.max(...ticks.map(t => t.late));
  console.log(`large song: ${ticks.length} ticks of the page's timer, the latest ${latest.toFixed(0)} ms late; progress shown for ${shown.length}`);
  assert.ok(latest < 250, `the page's timer came ${latest} ms late`);
  assert.ok(await p.page.locator('#progress').isHidden());
  const section = p.page.locator('section.file[data-name="song.sng"]');
  const got = await h.download(p.page, section.getByRole('link', { name: /^Download MIDI/ }));
  assert.ok(got.bytes.equals(h.nativeconvert(song, 0).bytes));

  // Its roll is too large to draw unasked: it is offered as a file, and drawn on a click.
  fs.writeFileSync(path.join(dir, got.name), got.bytes);
  assert.equal(h.nativein(dir, 'midiroll', got.name, 'roll.svg').status, 0);
  const svg = await h.download(p.page, section.getByRole('link', { name: /^Download the piano roll/ }));
  assert.equal(svg.name, got.name.replace(/\.mid$/, '.svg'));
  assert.ok(svg.bytes.equals(fs.readFileSync(path.join(dir, 'roll.svg'))));
  await h.screenshot(p.page, 'large');
  const start = Date.now();
  await section.getByRole('button', { name: 'Draw the piano roll' }).click();
  const notes = await section.locator('figure.roll svg .note').count();
  console.log(`large song: ${notes} note shapes drawn in ${Date.now() - start} ms after the click`);
  assert.equal(notes, filenotes(got.bytes).length);
});

test('files dropped on the page open, and two files of one name get the names varnel --all gives', async () => {
  // The first is the demo with song 1 damaged (its track 0's channel byte above 15): the song
  // that fails still takes its name, so that the second file's song 1 gets -2 as well.
  const dir = h.tempdir('drop');
  const damaged = Buffer.from(fs.readFileSync(h.demo));
  damaged[16 + 296 * 1 + 0] = 0x20;
  const inputs = [damaged, fs.readFileSync(h.demo)];
  ['a', 'b'].forEach((sub, i) => {
    fs.mkdirSync(path.join(dir, sub));
    fs.writeFileSync(path.join(dir, sub, 'demo.sng'), inputs[i]);
  });
  const fresh = await h.openpage();
  try {
    const page = fresh.page;
    const transfer = await page.evaluateHandle(files => {
      const t = new DataTransfer();
      for (const bytes of files) t.items.add(new File([new Uint8Array(bytes)], 'demo.sng'));
      return t;
    }, inputs.map(b => [...b]));
    await page.dispatchEvent('#drop', 'dragenter', { dataTransfer: transfer });
    assert.ok(await page.evaluate(() => document.body.classList.contains('dragging')));
    await page.dispatchEvent('#drop', 'drop', { dataTransfer: transfer });
    await page.waitForFunction(() => {
      const sections = [...document.querySelectorAll('section.file')];
      return sections.length === 2 && sections.every(s => s.dataset.state === 'done' || s.dataset.state === 'error');
    });
    assert.ok(!await page.evaluate(() => document.body.classList.contains('dragging')));
    await page.waitForSelector('#download-all[data-songs="5"]');
    const got = await h.download(page, page.locator('#download-all'));
    const entries = unzipSync(new Uint8Array(got.bytes));
    const out = h.tempdir('all');
    const run = h.native('varnel', '--all', path.join(dir, 'a', 'demo.sng'), path.join(dir, 'b', 'demo.sng'), out);
    assert.equal(run.status, 1, run.stderr); // one song failed
    assert.deepEqual(Object.keys(entries), ['demo-0-DEMO_SONG.mid', 'demo-2-GROOVE.mid',
      'demo-0-DEMO_SONG-2.mid', 'demo-1-WALTZ-2.mid', 'demo-2-GROOVE-2.mid']);
    assert.deepEqual(fs.readdirSync(out).sort(), Object.keys(entries).sort());
    for (const name of Object.keys(entries)) assert.ok(Buffer.from(entries[name]).equals(fs.readFileSync(path.join(out, name))), name);
    assert.deepEqual(fresh.problems, []);
  } finally {
    await fresh.close();
  }
});
