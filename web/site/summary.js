// What happened to each opened file and to the whole run, summed up in words: a line for each
// file ("3 songs converted, 1 failed (song 4), 6 empty"; a MIDI file "listed and drawn"; "refused:
// not a korg file") and one for the run ("3 files: 9 songs converted, 2 failed; 1 file refused").
// A file's outcome is told here as the worker's answers come in, so that both lines are true at
// every moment: while files wait, while one is worked on, and after one is refused, cancelled or
// lost with a worker that failed.
import { counted, form, listed, number } from './words.js';

// What a program's message says went wrong with file `name`, without the program's and the
// file's names ("sngdump: notes.sng: not a korg file" gives "not a korg file"): its last line
// that is no warning, since the reason a program stopped comes after the warnings before it.
export function messagetext(stderr, name) {
  const texts = stderr.split('\n').filter(line => line !== '').map(line => {
    const text = line.replace(/^[a-z]+: /, '');
    const named = [`${name}: `, `./${name}: `].find(prefix => text.startsWith(prefix));
    return named ? text.slice(named.length) : text;
  });
  return texts.filter(text => !text.startsWith('warning: ')).pop() || texts.pop() || 'the program gave no reason';
}

function convertedtext(n) {
  return n ? `${counted(n, 'song')} converted` : 'no songs converted';
}

export class FileOutcome {
  constructor(name) {
    this.name = name;
    this.state = 'waiting'; // then working, and at the end done, refused, cancelled or lost
    this.kind = null; // 'sng' once listed, 'midi' once read
    this.songs = 0; // an SNG file's songs that hold data
    this.empty = 0; // and those that hold none
    this.converted = 0;
    this.failed = []; // the numbers of the songs that failed, in order
    this.why = null; // why a file was refused, or a MIDI file not drawn, or the worker lost
    this.drawn = false; // a MIDI file's roll was drawn
  }

  working() {
    this.state = 'working';
  }

  // The page refused the file, or the program that reads it did; `why` is in plain words.
  refuse(why) {
    this.state = 'refused';
    this.why = why;
  }

  listed(listing) {
    this.kind = 'sng';
    this.songs = listing.songs.filter(s => !s.empty).length;
    this.empty = listing.songs.length - this.songs;
  }

  song(songno, converted) {
    if (converted) ++this.converted;
    else this.failed.push(songno);
  }

  // A MIDI file: refused when mididump could not read it whole; drawn unless midiroll drew no
  // picture.
  midi(result) {
    this.kind = 'midi';
    this.drawn = Boolean(result.svg);
    if (result.status !== 0) this.refuse(messagetext(result.stderr, this.name));
    else if (!this.drawn) {
      this.why = result.rollnotes === null ? messagetext(result.rollerror, this.name)
        : `it has ${number(result.rollnotes)} notes, more than the ${number(result.rollbound)} that this page draws`;
    }
  }

  finish() {
    if (this.state === 'working') this.state = 'done';
  }

  cancel() {
    this.state = 'cancelled';
  }

  lose(reason) {
    this.state = 'lost';
    this.why = reason;
  }

  // The state the page shows: waiting, working, cancelled, or at the end done when nothing of
  // the file went wrong, error when a song failed or the file was refused or lost.
  shownstate() {
    if (this.state === 'done') return this.failed.length ? 'error' : 'done';
    return this.state === 'refused' || this.state === 'lost' ? 'error' : this.state;
  }

  // The file's line, without its name.
  text() {
    switch (this.state) {
    case 'waiting': return 'waiting…';
    case 'working': return 'working…';
    case 'refused': return `refused: ${this.why}`;
    case 'cancelled': return this.kind === 'sng' ? this.songparts('cancelled') : 'cancelled';
    case 'lost': {
      const lost = `not finished: the converter stopped unexpectedly (${this.why})`;
      return this.kind === 'sng' ? `${this.songparts('not converted')}; ${lost}` : lost;
    }
    }
    if (this.kind === 'midi') return this.drawn ? 'listed and drawn' : `listed; not drawn: ${this.why}`;
    if (this.songs === 0) return `nothing to convert: all ${counted(this.empty, 'song')} are empty`;
    return this.songparts(null);
  }

  // "1 song converted, 1 failed (song 4), 2 cancelled, 6 empty": the songs still to be
  // converted when the file ended are `left`.
  songparts(left) {
    const parts = [convertedtext(this.converted)];
    const failed = this.failed.length;
    if (failed) parts.push(`${number(failed)} failed (${form(failed, 'song')} ${listed(this.failed)})`);
    const rest = this.songs - this.converted - failed;
    if (left && rest) parts.push(`${number(rest)} ${left}`);
    if (this.empty) parts.push(`${number(this.empty)} empty`);
    return parts.join(', ');
  }
}

// The run's line: how many files, the songs of the SNG files converted and failed, then the
// files by what became of them.
export function runsummary(outcomes) {
  const parts = [];
  const withsongs = outcomes.filter(o => o.kind === 'sng' && o.songs > 0);
  if (withsongs.length) {
    const converted = withsongs.reduce((n, o) => n + o.converted, 0);
    const failed = withsongs.reduce((n, o) => n + o.failed.length, 0);
    parts.push(`${convertedtext(converted)}${failed ? `, ${number(failed)} failed` : ''}`);
  }
  const count = test => outcomes.filter(test).length;
  const add = (n, one, many) => { if (n) parts.push(counted(n, one, many)); };
  add(count(o => o.kind === 'midi' && o.state === 'done'), 'MIDI file listed', 'MIDI files listed');
  add(count(o => o.kind === 'sng' && o.songs === 0 && o.state === 'done'), 'file empty', 'files empty');
  for (const [state, what] of [['refused', 'refused'], ['cancelled', 'cancelled'], ['lost', 'not finished'],
                               ['working', 'in progress'], ['waiting', 'waiting']]) {
    add(count(o => o.state === state), `file ${what}`, `files ${what}`);
  }
  return `${counted(outcomes.length, 'file')}: ${parts.join('; ')}.`;
}
