// Cancel, by its button or by Escape, stops the file being worked on at once, even inside a
// program run that never returns: the page lets go of it and starts a new worker, the song
// converted before stays (its download and its place in "Download all"), the songs after it say
// they were cancelled, and the next file converts in the new worker. The old worker's run ends
// too: Chromium stops a worker's running script 2 seconds after it is ended (its delay for a
// forced termination); the test allows 4.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as h from './harness.mjs';

const dir = h.tempdir('cancel');
const next = path.join(dir, 'next.sng');
fs.copyFileSync(h.demo, next);

let p;
before(async () => {
  p = await h.openpage();
});
after(async () => {
  if (p) await p.close();
});

// The page's worker, once the one given (ended by a cancel) is gone.
async function workerafter(old) {
  for (let tries = 0; tries < 100; ++tries) {
    const workers = p.page.workers().filter(w => w !== old);
    if (workers.length === 1 && !p.page.workers().includes(old)) return workers[0];
    await new Promise(resolve => setTimeout(resolve, 50));
  }
  throw new Error(`no new worker: ${p.page.workers().length} workers`);
}

// Each way, and the run's line on the status line after it: the file that is cancelled and the
// one after it are added to those of the rounds before.
const WAYS = [
  { what: 'the Cancel button', press: page => page.getByRole('button', { name: 'Cancel' }).click(),
    status: '2 files: 1 song converted; 1 file cancelled; 1 file waiting.' },
  { what: 'Escape', press: page => page.keyboard.press('Escape'),
    status: '4 files: 5 songs converted; 2 files cancelled; 1 file waiting.' },
];

let worker = null; // the worker of the last round, which its cancel ends
let converted = 0; // songs in "Download all" so far

for (const way of WAYS) {
  test(`${way.what} stops a conversion that never returns, keeps what it made, and the next file converts`, async () => {
    worker = await workerafter(worker);
    // Song 1's conversion never returns, as a runaway song would without the converter's bound;
    // every 20 ms it tells the page the time (on a channel of its own, which the page's code
    // does not hear), as long as it runs.
    await p.page.evaluate(() => {
      window.lastrun = 0;
      new BroadcastChannel('held').onmessage = ({ data }) => { window.lastrun = Math.max(window.lastrun, data); };
    });
    await worker.evaluate(() => loading.then(M => {
      const callMain = M.callMain;
      M.callMain = args => {
        if (args[2] !== 'varnel' || args[4] !== '1') return callMain(args);
        const channel = new BroadcastChannel('held');
        for (let told = 0; ;) {
          const now = performance.timeOrigin + performance.now();
          if (now - told >= 20) channel.postMessage(told = now);
        }
      };
    }));
    const before = await p.page.locator('section.file').count();
    await p.page.setInputFiles('#file', [h.demo, next]);
    const [section, nextsection] = [before, before + 1].map(i => p.page.locator('section.file').nth(i));
    const song = n => section.locator(`article.song[data-song="${n}"]`);
    await song(0).locator('a', { hasText: 'Download MIDI' }).waitFor();
    await p.page.getByRole('button', { name: 'Cancel' }).waitFor();
    await new Promise(resolve => setTimeout(resolve, 500));
    assert.equal(await section.getAttribute('data-state'), 'working', 'held in song 1');
    assert.equal(await song(1).getAttribute('data-state'), 'working');
    assert.equal(await nextsection.getAttribute('data-state'), 'waiting');
    await h.screenshot(p.page, `cancel-${WAYS.indexOf(way)}`);

    const start = Date.now();
    const pressed = await p.page.evaluate(() => performance.timeOrigin + performance.now());
    await way.press(p.page);
    const status = await p.page.waitForFunction(s => {
      const section = document.querySelectorAll('section.file')[s];
      return section.dataset.state === 'cancelled' && document.getElementById('status').textContent;
    }, before, { polling: 'raf' });
    const took = Date.now() - start;
    console.log(`${way.what}: the file was cancelled ${took} ms after the press`);
    assert.ok(took < 2000, `cancelled after ${took} ms`);
    assert.equal(await status.jsonValue(), way.status);
    assert.equal(await section.locator(':scope > .state').textContent(), '1 song converted, 2 cancelled, 7 empty.');
    for (const n of [1, 2]) {
      assert.equal(await song(n).getAttribute('data-state'), 'cancelled');
      assert.equal(await song(n).locator('.result').textContent(), 'Not converted: cancelled.');
    }
    const kept = await h.download(p.page, song(0).getByRole('link', { name: /^Download MIDI/ }));
    assert.ok(kept.bytes.equals(h.nativeconvert(h.demo, 0).bytes));

    await p.page.waitForFunction(s => document.querySelectorAll('section.file')[s].dataset.state !== 'waiting', before + 1,
                                 { polling: 'raf' });
    console.log(`${way.what}: the next file began ${Date.now() - start} ms after the press, in a new worker`);
    await p.page.waitForFunction(s => document.querySelectorAll('section.file')[s].dataset.state === 'done', before + 1);
    assert.ok(await p.page.getByRole('button', { name: 'Cancel' }).isHidden());
    await new Promise(resolve => setTimeout(resolve, Math.max(0, start + 5000 - Date.now())));
    const ran = await p.page.evaluate(pressed => window.lastrun - pressed, pressed);
    console.log(`${way.what}: the cancelled run last told the page it was running ${ran.toFixed(0)} ms after the press`);
    assert.ok(ran > 0 && ran < 4000, `the cancelled run went on ${ran} ms after the press`);
    for (const n of [0, 1, 2]) {
      const got = await h.download(p.page, nextsection.locator(`article.song[data-song="${n}"]`).getByRole('link', { name: /^Download MIDI/ }));
      assert.ok(got.bytes.equals(h.nativeconvert(next, n).bytes), `next.sng song ${n}`);
    }
    converted += 4; // song 0 of the cancelled file and the next file's three
    await p.page.waitForSelector(`#download-all[data-songs="${converted}"]`);
    assert.deepEqual(p.problems, []);
  });
}

test('Escape with no file being worked on changes nothing', async () => {
  const before = await p.page.locator('section.file').evaluateAll(s => s.map(n => n.dataset.state));
  const status = await p.page.textContent('#status');
  const current = p.page.workers();
  await p.page.keyboard.press('Escape');
  await new Promise(resolve => setTimeout(resolve, 300));
  assert.deepEqual(await p.page.locator('section.file').evaluateAll(s => s.map(n => n.dataset.state)), before);
  assert.equal(await p.page.textContent('#status'), status);
  assert.deepEqual(p.page.workers(), current);
});
