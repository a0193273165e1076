// Notes as the tests compare them: read from a MIDI file by midi-file (an independent parser from
// npm) and from a piano roll's note shapes, each as sorted "channel key start end" lines (channel
// 1 to 16, absolute ticks), so that the two can be compared whole.
import midifile from 'midi-file';

export const { parseMidi } = midifile;

// Pairs each note-on (velocity above 0) with the next note-off of its channel and key in the same
// track; a note never ended closes at the end of its track.
export function filenotes(bytes) {
  const midi = parseMidi(bytes);
  const notes = [];
  for (const track of midi.tracks) {
    let tick = 0;
    const sounding = new Map();
    for (const e of track) {
      tick += e.deltaTime;
      const key = `${e.channel} ${e.noteNumber}`;
      if (e.type === 'noteOn') {
        if (!sounding.has(key)) sounding.set(key, []);
        sounding.get(key).push(tick);
      } else if (e.type === 'noteOff' && sounding.get(key)?.length) {
        notes.push(`${e.channel + 1} ${e.noteNumber} ${sounding.get(key).shift()} ${tick}`);
      }
    }
    for (const [key, starts] of sounding) {
      const [channel, note] = key.split(' ').map(Number);
      for (const start of starts) notes.push(`${channel + 1} ${note} ${start} ${tick}`);
    }
  }
  return notes.sort();
}

// The same lines from the note shapes of a roll drawn in the page (a playwright locator of its svg).
export async function rollnotes(svg) {
  const notes = await svg.locator('.note').evaluateAll(shapes =>
    shapes.map(n => `${n.dataset.channel} ${n.dataset.key} ${n.dataset.start} ${n.dataset.end}`));
  return notes.sort();
}
