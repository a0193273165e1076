// The players of the page, live in headless Chromium: the SoundFont is fetched only when Play
// is first pressed (the test's server logs every request) and comes from the browser's cache
// after a reload; play moves the play-head at the song's pace from where it started, pause holds
// it, a click or a drag on the roll and the slider move it to the time the tempo map gives
// (mididump's times, the roll's seconds marks), each within 50 ms; the space bar plays and
// pauses; one song sounds at a time; on a narrow window the roll scrolls with the head.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as h from './harness.mjs';

const SLACK = 0.05; // seconds
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

let p, tempo;
const article = n => p.page.locator(`article.song[data-song="${n}"]`);
const sf2requests = () => p.server.requests.filter(r => r.includes('.sf2')).length;

// Song 0's seconds at a tick, from mididump's tempo events (their ticks, milliseconds and
// microseconds per quarter note) at 96 ticks per quarter note.
function songtempo() {
  const dir = h.tempdir('player');
  fs.writeFileSync(path.join(dir, 'song0.mid'), h.nativeconvert(h.demo, 0).bytes);
  const run = h.nativein(dir, 'mididump', 'song0.mid');
  assert.equal(run.status, 0, run.stderr);
  const changes = run.stdout.split('\n').filter(l => / tempo microseconds=/.test(l)).map(l => {
    const [, tick, ms] = l.split(' ').map(Number);
    return { tick, ms, micros: Number(/microseconds=(\d+)/.exec(l)[1]) };
  });
  return tick => {
    const c = changes.filter(c => c.tick <= tick).pop();
    return c.ms / 1000 + (tick - c.tick) * c.micros / 96 / 1e6;
  };
}

// What the page shows of a player now: its state, the time it says (seconds), the head's tick
// and whether the head sits at that tick's x on the roll (within a pixel), with the page's clock.
function shown(n) {
  return p.page.evaluate(n => {
    const a = document.querySelector(`article.song[data-song="${n}"]`);
    const controls = a.querySelector('.player');
    const head = a.querySelector('.playhead');
    const svg = a.querySelector('figure.roll svg');
    const bars = [...svg.querySelectorAll('line.bar')];
    const [b0, b1] = [bars[0], bars[bars.length - 1]];
    const t0 = Number(b0.dataset.tick), t1 = Number(b1.dataset.tick);
    const x0 = Number(b0.getAttribute('x1')), x1 = Number(b1.getAttribute('x1'));
    const tick = Number(head.dataset.tick);
    // The head's middle and the tick's x on the screen.
    const drawn = head.getBoundingClientRect();
    const x = new DOMPoint(x0 + (tick - t0) * (x1 - x0) / (t1 - t0), 0).matrixTransform(svg.getScreenCTM()).x;
    return { state: controls.dataset.state, seconds: Number(controls.dataset.seconds), tick,
             placed: Math.abs(drawn.left + drawn.width / 2 - x) <= 1, hidden: head.hidden,
             now: performance.now() / 1000, text: controls.querySelector('.time').textContent };
  }, n);
}

// The output's latency that the browser reports, in seconds.
function outputlatency() {
  return p.page.evaluate(async () => (await import('./player.js')).outputlatency());
}

// Whether a song that has played for `played` seconds shows `seconds`: the time heard, which
// the browser reports somewhere between what the synthesizer rendered (`played`) and that less
// the output's latency, within SLACK.
function heard(seconds, played, latency) {
  return seconds >= played - latency - SLACK && seconds <= played + SLACK;
}

// Song 0 paused, whatever a test before left.
async function paused() {
  if (await article(0).locator('.player').getAttribute('data-state') === 'playing') await press(0, 'Pause', 'paused');
}

// Presses a player's button and waits for the state it leads to; the page's clock then.
async function press(n, name, state) {
  await article(n).getByRole('button', { name: new RegExp(`^${name} `) }).click();
  await article(n).locator(`.player[data-state="${state}"]`).waitFor();
  return p.page.evaluate(() => performance.now() / 1000);
}

// The page's coordinates of a tick on the roll of song n (at a height within its notes).
async function clickroll(n, tick) {
  return article(n).locator('figure.roll svg').evaluate((svg, tick) => {
    const bars = [...svg.querySelectorAll('line.bar')];
    const [b0, b1] = [bars[0], bars[bars.length - 1]];
    const t0 = Number(b0.dataset.tick), t1 = Number(b1.dataset.tick);
    const x0 = Number(b0.getAttribute('x1')), x1 = Number(b1.getAttribute('x1'));
    const x = x0 + (tick - t0) * (x1 - x0) / (t1 - t0);
    const point = new DOMPoint(x, 300).matrixTransform(svg.getScreenCTM());
    return { x: point.x, y: point.y };
  }, tick);
}

before(async () => {
  tempo = songtempo();
  p = await h.openpage();
  await h.openfiles(p.page, h.demo);
});
after(async () => {
  if (p) await p.close();
});

test('the SoundFont is fetched only when Play is first pressed, with its progress shown, and then plays', async () => {
  // Everything but Play: the roll, the slider, the track switches, the ZIP's check boxes.
  await article(0).locator('figure.roll svg').click({ position: { x: 400, y: 300 } });
  await article(0).locator('input.mute').first().check();
  await article(0).locator('input.mute').first().uncheck();
  await article(1).locator('input.pick').uncheck();
  await article(1).locator('input.pick').check();
  await sleep(300);
  assert.equal(sf2requests(), 0, p.server.requests.join(' '));
  await p.page.evaluate(() => {
    window.said = [];
    const message = document.querySelector('article.song[data-song="0"] .player-message');
    new MutationObserver(() => window.said.push(message.textContent)).observe(message, { childList: true, characterData: true, subtree: true });
  });
  const clicked = await p.page.evaluate(() => performance.now() / 1000);
  const playing = await press(0, 'Play', 'playing');
  const first = playing - clicked;
  console.log(`play to the song's start, the SoundFont not cached: ${(first * 1000).toFixed(0)} ms`);
  fs.writeFileSync(path.join(h.output, 'play-to-sound-uncached-ms.txt'), `${(first * 1000).toFixed(0)}\n`);
  assert.equal(sf2requests(), 1);
  const said = await p.page.evaluate(() => window.said);
  assert.ok(said.some(t => /^Loading the sounds \(TimGM6mb\.sf2\): (\d+% of )?\d+\.\d MB$/.test(t)), said.join(' | '));
  await h.screenshot(p.page, 'player-wide');
  await h.screenshot(p.page, 'player-wide-song0', article(0));
  await press(0, 'Stop', 'paused');
});

test('play moves the play-head from the start at the song\'s pace; pause holds it', async () => {
  await paused();
  await press(0, 'Stop', 'paused');
  const start = shown(0);
  assert.equal((await start).seconds, 0);
  const playing = await press(0, 'Play', 'playing');
  // What is heard lags what the synthesizer renders by the output's latency.
  const latency = await outputlatency();
  const samples = [];
  for (let i = 0; i < 15; ++i) {
    await sleep(100);
    samples.push(await shown(0));
  }
  for (const s of samples) {
    assert.ok(s.placed, `the head at tick ${s.tick} sits at that tick's x`);
    assert.ok(Math.abs(tempo(s.tick) - s.seconds) <= SLACK, `the head's tick ${s.tick} is ${tempo(s.tick)} s, the time says ${s.seconds}`);
    assert.ok(heard(s.seconds, s.now - playing, latency), `${s.now - playing} s after play (latency ${latency} s) the time says ${s.seconds}`);
  }
  const pausedat = await press(0, 'Pause', 'paused');
  const held = await shown(0);
  // Paused, the song stands where the synthesizer stopped, which the sound reaches as the
  // output plays out what it holds.
  assert.ok(Math.abs(held.seconds - (pausedat - playing)) <= SLACK, `paused ${pausedat - playing} s after play at ${held.seconds}`);
  await sleep(400);
  const later = await shown(0);
  assert.equal(later.seconds, held.seconds);
  assert.equal(later.tick, held.tick);
  console.log(`played ${(pausedat - playing).toFixed(3)} s, paused at ${held.seconds} s (tick ${held.tick}), "${held.text}"`);
});

test('a click on the roll, a drag along it and the slider move the head to the time of the tempo map', async () => {
  await paused();
  // Bar 5 (tick 1536), and tick 2304, past the tempo change at tick 2112.
  for (const tick of [1536, 2304]) {
    const at = await clickroll(0, tick);
    await p.page.mouse.click(at.x, at.y);
    await p.page.waitForFunction(t => Math.abs(Number(document.querySelector('article.song[data-song="0"] .playhead').dataset.tick) - t) < 3, tick);
    const s = await shown(0);
    assert.ok(Math.abs(s.seconds - tempo(tick)) <= SLACK, `clicked at tick ${tick} (${tempo(tick)} s): ${s.seconds} s`);
    assert.ok(s.placed);
  }
  const from = await clickroll(0, 384), to = await clickroll(0, 1152);
  await p.page.mouse.move(from.x, from.y);
  await p.page.mouse.down();
  for (let i = 1; i <= 10; ++i) await p.page.mouse.move(from.x + (to.x - from.x) * i / 10, from.y);
  await p.page.mouse.up();
  await p.page.waitForFunction(() => Math.abs(Number(document.querySelector('article.song[data-song="0"] .playhead').dataset.tick) - 1152) < 3);
  assert.ok(Math.abs((await shown(0)).seconds - tempo(1152)) <= SLACK);
  // The slider at each of the roll's seconds marks puts the head on the mark's tick.
  const marks = await article(0).locator('line.second').evaluateAll(l => l.map(m => [Number(m.dataset.seconds), Number(m.dataset.tick)]));
  assert.ok(marks.length >= 16);
  for (const [seconds, tick] of marks) {
    await article(0).locator('input.position').evaluate((slider, s) => {
      slider.value = String(s);
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    }, seconds);
    await p.page.waitForFunction(s => Math.abs(Number(document.querySelector('article.song[data-song="0"] .player').dataset.seconds) - s) < 0.01, seconds);
    const s = await shown(0);
    assert.ok(Math.abs(s.tick - tick) <= 1, `the slider at ${seconds} s puts the head at tick ${s.tick}, the roll's mark at ${tick}`);
  }
  // Playing on from a position runs from there.
  await clickroll(0, 1536).then(at => p.page.mouse.click(at.x, at.y));
  await p.page.waitForFunction(() => Math.abs(Number(document.querySelector('article.song[data-song="0"] .playhead').dataset.tick) - 1536) < 3);
  const begun = (await shown(0)).seconds;
  const playing = await press(0, 'Play', 'playing');
  await sleep(700);
  const s = await shown(0);
  assert.ok(heard(s.seconds - begun, s.now - playing, await outputlatency()), `from ${begun} s, ${s.now - playing} s later at ${s.seconds} s`);
  await press(0, 'Pause', 'paused');
});

test('the space bar plays and pauses, once for each press, on a Play button too', async () => {
  await paused();
  await p.page.locator('h2').first().click();
  await p.page.keyboard.press('Space');
  await article(0).locator('.player[data-state="playing"]').waitFor();
  await p.page.keyboard.press('Space');
  await article(0).locator('.player[data-state="paused"]').waitFor();
  await article(0).getByRole('button', { name: /^Play / }).focus();
  await p.page.keyboard.press('Space');
  await article(0).locator('.player[data-state="playing"]').waitFor();
  await sleep(300);
  assert.equal(await article(0).locator('.player').getAttribute('data-state'), 'playing');
  await p.page.keyboard.press('Space');
  await article(0).locator('.player[data-state="paused"]').waitFor();
});

test('one song sounds at a time: playing another pauses the first where it was', async () => {
  await press(0, 'Play', 'playing');
  await sleep(300);
  await press(1, 'Play', 'playing');
  const first = await shown(0);
  assert.equal(first.state, 'paused');
  await sleep(300);
  assert.equal((await shown(0)).seconds, first.seconds);
  assert.equal(await p.page.locator('.player[data-state="playing"]').count(), 1);
  await press(1, 'Stop', 'paused');
  assert.equal((await shown(1)).seconds, 0);
  assert.deepEqual(p.problems, []);
  assert.deepEqual(p.outside, []);
});

test('after a reload the SoundFont comes from the browser\'s cache', async () => {
  await p.page.reload();
  await p.page.waitForSelector('#status[data-state="ready"]');
  await h.openfiles(p.page, h.demo);
  const before = sf2requests();
  const clicked = await p.page.evaluate(() => performance.now() / 1000);
  const playing = await press(0, 'Play', 'playing');
  const latency = await outputlatency();
  console.log(`play to the song's start, the SoundFont cached: ${((playing - clicked) * 1000).toFixed(0)} ms, ` +
              `and the output's latency ${(latency * 1000).toFixed(0)} ms`);
  fs.writeFileSync(path.join(h.output, 'play-to-sound-cached-ms.txt'), `${((playing - clicked) * 1000).toFixed(0)}\n`);
  assert.equal(sf2requests(), before);
  await press(0, 'Pause', 'paused');
  assert.deepEqual(p.problems, []);
});

test('on a narrow window the roll scrolls to keep the playing head in view', async () => {
  const narrow = await h.openpage(h.NARROW);
  try {
    await h.openfiles(narrow.page, h.demo);
    const song = narrow.page.locator('article.song[data-song="0"]');
    await song.getByRole('button', { name: /^Play / }).click();
    await song.locator('.player[data-state="playing"]').waitFor();
    await song.locator('input.position').evaluate(slider => {
      slider.value = '12';
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await sleep(800);
    const view = await song.evaluate(a => {
      const frame = a.querySelector('figure.roll .scroll');
      const head = a.querySelector('.playhead');
      const [f, h] = [frame, head].map(e => e.getBoundingClientRect());
      return { scroll: frame.scrollLeft, width: frame.clientWidth, whole: frame.scrollWidth, head: h.left + h.width / 2 - f.left };
    });
    console.log(`narrow: the frame shows ${view.scroll} to ${view.scroll + view.width} of ${view.whole} px, the head at ${view.head}`);
    assert.ok(view.whole > view.width);
    assert.ok(view.scroll > 0 && view.head >= 0 && view.head <= view.width, JSON.stringify(view));
    await h.screenshot(narrow.page, 'player-narrow-song0', song);
    const widths = await narrow.page.evaluate(() => ({ page: document.documentElement.scrollWidth, window: window.innerWidth }));
    assert.ok(widths.page <= widths.window, JSON.stringify(widths));
    assert.deepEqual(narrow.problems, []);
  } finally {
    await narrow.close();
  }
});
