// The page's memory and time on the crafted inputs that once held it up (bench/boundsinputs
// writes them): runaway-1mb.sng, whose song asks for some 5 x 10^11 bytes of MIDI and stops at
// the converter's bound; runaway-12kb.sng, which converts to 32 MB of control changes; and
// tracks256.mid, a 16 MB MIDI file of 1.2 million notes, whose listing takes 272 MB and whose
// whole roll would take 243 MB. Each opens in a browser of its own with the demo after it, as
// the demo alone does for comparison: both files finish, and the peak memory of the browser's
// renderer processes together (the page and its worker run in one of them), read from the
// system after the run, stays under MEMORYBOUND.
//
// MEMORYBOUND, 1 GiB: the renderers take some 350 MB with the page loaded (the page's, a spare
// one and the browser's own), and a song at the converter's bound adds its 64 MiB a few times
// over (the growing file in the module's file system, the copy handed to the page, the page's
// download and the archive's copy), some 700 MB in all; before the page's bounds the 16 MB file
// took 2.8 GB, and before the converter's bound the 1 MB song 5 GB without finishing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import * as h from './harness.mjs';

const MEMORYBOUND = 1024 * 1024 * 1024;
const MODULEBOUND = 64 * 1024 * 1024; // the module's own memory: it starts at 16 MiB

const dir = h.tempdir('memory');
for (const maker of ['benchinputs', 'boundsinputs']) {
  const made = h.native(maker, dir);
  assert.equal(made.status, 0, made.stderr);
}

// The peak resident memory of each renderer process of the browser, in bytes; null where the
// system does not tell it.
async function rendererpeaks(browser) {
  const session = await browser.newBrowserCDPSession();
  const { processInfo } = await session.send('SystemInfo.getProcessInfo');
  return processInfo.filter(p => p.type === 'renderer').map(p => {
    try {
      const status = fs.readFileSync(`/proc/${p.id}/status`, 'utf8');
      return Number(/^VmHWM:\s+(\d+) kB$/m.exec(status)[1]) * 1024;
    } catch {
      return null;
    }
  });
}

const megabytes = n => `${(n / 1024 / 1024).toFixed(0)} MiB`;

// What each input must have given, besides finishing; the demo alone, for comparison.
const INPUTS = [
  { name: 'demo.sng', file: h.demo, alone: true, check: async () => {} },
  { name: 'runaway-1mb.sng', file: path.join(dir, 'runaway-1mb.sng'), check: async section => {
    assert.equal(await section.getAttribute('data-state'), 'error');
    assert.match(await section.locator('article.song .error p').textContent(), /would be larger than 64 MiB/);
  } },
  { name: 'runaway-12kb.sng', file: path.join(dir, 'runaway-12kb.sng'), check: async (section, page) => {
    assert.equal(await section.getAttribute('data-state'), 'done');
    const got = await h.download(page, section.getByRole('link', { name: /^Download MIDI/ }));
    assert.ok(got.bytes.equals(h.nativeconvert(path.join(dir, 'runaway-12kb.sng'), 0).bytes));
  } },
  { name: 'tracks256.mid', file: path.join(dir, 'tracks256.mid'), check: async section => {
    assert.equal(await section.getAttribute('data-state'), 'done');
    assert.match(await section.locator('.error p').textContent(), /^No piano roll: this file has 1,196,112 notes/);
    assert.match(await section.locator('.listing p').textContent(), /is too long for this page/);
  } },
];

for (const input of INPUTS) {
  const what = input.alone ? 'the demo alone finishes' : `${input.name}, then the demo: both finish`;
  test(`${what}, in less than ${megabytes(MEMORYBOUND)} of the browser's renderers`, async t => {
    const p = await h.openpage();
    try {
      if ((await rendererpeaks(p.browser)).some(peak => peak === null)) {
        t.skip('the system does not tell the memory of the browser\'s processes (no /proc/PID/status)');
        return;
      }
      const start = Date.now();
      await p.page.setInputFiles('#file', input.alone ? [input.file] : [input.file, h.demo]);
      const sections = p.page.locator('section.file');
      await p.page.waitForFunction(() => [...document.querySelectorAll('section.file')].every(s =>
        s.dataset.state === 'done' || s.dataset.state === 'error'), null, { timeout: 60000 });
      const took = Date.now() - start;
      const peaks = await rendererpeaks(p.browser);
      const total = peaks.reduce((sum, peak) => sum + peak, 0);
      const module = await p.page.workers()[0].evaluate(() => loading.then(M => M.HEAP8.buffer.byteLength));
      console.log(`${what} in ${took} ms; the renderers' peaks ` +
                  `${peaks.map(megabytes).join(' + ')} = ${megabytes(total)}; the module's memory ${megabytes(module)}`);
      assert.ok(total < MEMORYBOUND, `the renderers took ${megabytes(total)}`);
      assert.ok(module <= MODULEBOUND, `the module took ${megabytes(module)}`);
      await input.check(sections.first(), p.page);
      assert.equal(await sections.last().getAttribute('data-state'), 'done');
      assert.deepEqual(p.problems, []);
    } finally {
      await p.close();
    }
  });
}
