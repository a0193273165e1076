// Where a song's time lies on its piano roll: seconds to ticks by the song's tempo map, ticks
// to the roll's x by the roll's time axis (midiroll draws ticks at a constant scale between its
// bar lines, each of which carries its tick).

// The tempo map: [{tick, bpm}] in ascending ticks (of several at one tick the last counts) and
// the ticks per quarter note.
export class TempoMap {
  constructor(tempos, division) {
    this.spans = []; // {tick, seconds at that tick, seconds per tick}
    let tick = 0, seconds = 0, pertick = 60 / (120 * division);
    for (const t of tempos) {
      seconds += (t.tick - tick) * pertick;
      tick = t.tick;
      pertick = 60 / (t.bpm * division);
      if (this.spans.length && this.spans[this.spans.length - 1].tick === tick) this.spans.pop();
      this.spans.push({ tick, seconds, pertick });
    }
    if (!this.spans.length || this.spans[0].tick !== 0) this.spans.unshift({ tick: 0, seconds: 0, pertick: 60 / (120 * division) });
  }

  // The last span that begins at or before `ok(span)` holds.
  spanwhere(ok) {
    let span = this.spans[0];
    for (const s of this.spans) {
      if (!ok(s)) break;
      span = s;
    }
    return span;
  }

  seconds(tick) {
    const span = this.spanwhere(s => s.tick <= tick);
    return span.seconds + (tick - span.tick) * span.pertick;
  }

  tick(seconds) {
    const span = this.spanwhere(s => s.seconds <= seconds);
    return span.tick + (seconds - span.seconds) / span.pertick;
  }
}

// The roll's time axis: the x (in the SVG's own units) of a tick, and the tick at an x, from
// its first and last bar lines; null when it has fewer than two.
export function rollaxis(svg) {
  const bars = svg.querySelectorAll('line.bar');
  if (bars.length < 2) return null;
  const first = bars[0], last = bars[bars.length - 1];
  const t0 = Number(first.dataset.tick), t1 = Number(last.dataset.tick);
  const x0 = Number(first.getAttribute('x1')), x1 = Number(last.getAttribute('x1'));
  if (!(t1 > t0)) return null;
  const scale = (x1 - x0) / (t1 - t0);
  return {
    x: tick => x0 + (tick - t0) * scale,
    tick: x => t0 + (x - x0) / scale,
    from: t0,
    to: t1,
    top: Number(first.getAttribute('y1')),
    bottom: Number(first.getAttribute('y2')),
  };
}
