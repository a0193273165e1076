// The page's worker: holds the converter module (varnel.js + varnel.wasm) and runs the programs'
// own entries on the files the page hands over, so that a long conversion never holds up the
// page. One request at a time, answered in order:
//
//   {kind: 'open', id, name, bytes}   an opened file. An SNG file is listed by `sngdump --json`
//       ('listing'), then each song that holds data is converted by `varnel -song N` and drawn
//       by `midiroll` ('song', one message per song, with the file's and the SVG's bytes); a MIDI
//       file is drawn and listed by
//       `midiroll` and `mididump` ('midi'). A file the listing refuses gets 'refused' with the
//       program's message. 'progress' messages tell how far the work is; 'done' ends it.
//   {kind: 'zip', entries: [{input, song, namebytes, bytes}]}   the archive of every converted
//       song, named as varnel --all names them in one folder ('zip'); an entry without bytes (a
//       song that failed) takes its name but adds no file, as with varnel --all.
//
// A failed check comes back from the module as status 3 with its diagnostic. Anything else that
// escapes the module (an abort, a trap) leaves it unusable: the worker reports 'crashed' and the
// page starts a new worker. The page may also end the worker at any time (to cancel a file).
//
// What a request takes is bounded whatever the file asks for, so that the next one never waits
// long: varnel ends a song at its bound of 64 MiB of MIDI ('song' carries the bound as `bound`
// when the song passed it); midiroll is asked for no picture of more than ROLLNOTES notes and
// gives its message instead ('song' and 'midi' carry the file's notes as `rollnotes` then);
// a program's standard streams are kept up to KEPTBYTES each and only counted beyond ('midi'
// carries the listing as far as kept, with its lines and bytes in all and whether it is whole).
'use strict';
importScripts('varnel.js', 'fflate.js'); // createVarnel; self.fflate

// Some 200 bytes of SVG a note: a roll of 50 MB at most, drawn in seconds when asked (a 4 MB
// song can hold 640,000 notes, a roll of 130 MB).
const ROLLNOTES = 250000;
// A listing of a 16 MiB MIDI file runs to some 270 MB; 32 MiB lists a file of about 2 MB whole.
const KEPTBYTES = 32 * 1024 * 1024;
const STREAMS = '/streams', OUT = '/streams/stdout', ERR = '/streams/stderr'; // a program's output
// The working folder: the opened file is there under its own name while it is worked on, and so
// are the outputs, under the names the page offers them by (midiroll writes the name it is given
// into the picture).
const HOME = '/opened';
const ZIPDATE = new Date(2000, 0, 1); // every entry's date: the same bytes for the same songs

const decoder = new TextDecoder();

// What a program writes on one of its standard streams: the first KEPTBYTES bytes are kept,
// and every byte and line is counted.
class Stream {
  constructor() {
    this.clear();
  }
  clear() {
    this.chunks = [];
    this.kept = 0;
    this.bytes = 0;
    this.lines = 0;
  }
  write(heap, offset, length) {
    const bytes = new Uint8Array(heap.buffer, heap.byteOffset + offset, length);
    for (let at = bytes.indexOf(10); at >= 0; at = bytes.indexOf(10, at + 1)) ++this.lines;
    const keep = Math.min(length, KEPTBYTES - this.kept);
    if (keep > 0) {
      this.chunks.push(bytes.slice(0, keep));
      this.kept += keep;
    }
    this.bytes += length;
    return length;
  }
  whole() {
    return this.kept === this.bytes;
  }
  text() {
    const all = new Uint8Array(this.kept);
    let at = 0;
    for (const chunk of this.chunks) {
      all.set(chunk, at);
      at += chunk.length;
    }
    return decoder.decode(all);
  }
}

const streams = { [OUT]: new Stream(), [ERR]: new Stream() };

// Each stream as a device of the module's file system, which the bridge opens for the run.
function makestreams(M) {
  M.FS.mkdir(STREAMS);
  let major = 64;
  for (const [path, stream] of Object.entries(streams)) {
    const device = M.FS.makedev(major++, 0);
    M.FS.registerDevice(device, {
      read: () => 0,
      write: (file, heap, offset, length) => stream.write(heap, offset, length),
    });
    M.FS.mkdev(path, device);
  }
}

let unexpected = []; // lines printed outside a program run (none expected)
const loading = createVarnel({ print: s => unexpected.push(s), printErr: s => unexpected.push(s) })
  .then(M => {
    makestreams(M);
    M.FS.mkdir(HOME);
    M.FS.chdir(HOME);
    postMessage({ kind: 'ready' });
    return M;
  });
loading.catch(e => postMessage({ kind: 'failed', text: String(e && e.message || e) }));

// Runs one program: its exit status and what it printed on each stream (as far as kept), with
// the bytes and lines of its standard output and whether all of it was kept.
function run(M, program, ...args) {
  const out = streams[OUT], err = streams[ERR];
  out.clear();
  err.clear();
  const sp = M.stackSave(); // callMain leaves its arguments on the stack
  let status;
  try {
    status = M.callMain([OUT, ERR, program, ...args]);
  } finally {
    M.stackRestore(sp);
  }
  const result = { status, stdout: out.text(), stderr: err.text(), outbytes: out.bytes, outlines: out.lines,
                   outwhole: out.whole() };
  out.clear();
  err.clear();
  return result;
}

// The number in a program's message, or null when the message is not there.
function numberin(text, pattern) {
  const found = pattern.exec(text);
  return found ? Number(found[1]) : null;
}

// Removes every file of the working folder but the opened one.
function removeoutputs(M, opened) {
  for (const name of M.FS.readdir(HOME)) if (name !== '.' && name !== '..' && name !== opened) M.FS.unlink(name);
}

// The name under which a program is given the file: its own name, so that messages read as on
// the command line, unless it would be taken for an option.
function argumentname(name) {
  return name.startsWith('-') ? `./${name}` : name;
}

function ismidi(name, bytes) {
  const mthd = bytes.length >= 4 && bytes[0] === 0x4d && bytes[1] === 0x54 && bytes[2] === 0x68 && bytes[3] === 0x64;
  return mthd || /\.(mid|midi|smf|kar)$/i.test(name);
}

// midiroll's picture of a MIDI file of the working folder, written beside it as NAME.svg (its
// messages then read as on the command line): the SVG's name and bytes, or its failure.
function roll(M, midiname) {
  const stem = midiname.replace(/\.[^.]*$/, '');
  const svgname = `${stem}.svg` === midiname ? `${midiname}.svg` : `${stem}.svg`;
  const r = run(M, 'midiroll', '--max-notes', String(ROLLNOTES), argumentname(midiname), argumentname(svgname));
  if (r.status !== 0) {
    const rollnotes = numberin(r.stderr, /: (\d+) notes, more than --max-notes \d+ allows; /);
    return { svg: null, svgname, rollerror: r.stderr, rollnotes, rollbound: ROLLNOTES };
  }
  return { svg: M.FS.readFile(svgname), svgname, rollerror: null, rollnotes: null, rollbound: ROLLNOTES };
}

// What a message carries that can be handed over instead of copied.
function transferable(message) {
  return [message.midi, message.svg].filter(Boolean).map(b => b.buffer);
}

function opensng(M, id, name, file) {
  const listed = run(M, 'sngdump', '--json', file);
  if (listed.status !== 0) {
    postMessage({ kind: 'refused', id, status: listed.status, stderr: listed.stderr });
    return;
  }
  const listing = JSON.parse(listed.stdout);
  postMessage({ kind: 'listing', id, listing });
  const songs = listing.songs.filter(s => !s.empty);
  let done = 0;
  for (const s of songs) {
    postMessage({ kind: 'progress', id, done, total: songs.length, text: `converting song ${s.song}` });
    const namebytes = Uint8Array.from(s.namebytes);
    const filename = M.ccall('websongfilename', 'string', ['string', 'number', 'array', 'number'],
                             [name, s.song, namebytes, namebytes.length]);
    const converted = run(M, 'varnel', '-song', String(s.song), file, argumentname(filename));
    // A song that would pass varnel's bound: the bound in MiB, from its message.
    const bound = numberin(converted.stderr, /would take more than (\d+) MiB of MIDI, the bound of one song's output/);
    const message = { kind: 'song', id, song: s.song, filename, status: converted.status,
                      stdout: converted.stdout, stderr: converted.stderr, bound, midi: null, svg: null, rollerror: null };
    if (converted.status === 0) {
      message.midi = M.FS.readFile(filename);
      Object.assign(message, roll(M, filename));
    }
    removeoutputs(M, file);
    postMessage(message, transferable(message));
    ++done;
  }
}

function openmidi(M, id, name, file) {
  postMessage({ kind: 'progress', id, done: 0, total: 2, text: 'listing' });
  const listed = run(M, 'mididump', file);
  postMessage({ kind: 'progress', id, done: 1, total: 2, text: 'drawing' });
  const drawn = roll(M, name);
  removeoutputs(M, file);
  const message = { kind: 'midi', id, status: listed.status, listing: listed.stdout, listinglines: listed.outlines,
                    listingbytes: listed.outbytes, listingwhole: listed.outwhole, stderr: listed.stderr, ...drawn };
  postMessage(message, transferable(message));
}

function open(M, { id, name, bytes }) {
  const file = argumentname(name);
  M.FS.writeFile(file, bytes);
  try {
    if (ismidi(name, bytes)) openmidi(M, id, name, file);
    else opensng(M, id, name, file);
  } finally {
    M.FS.unlink(file);
  }
  postMessage({ kind: 'done', id });
}

function zip(M, { entries }) {
  M.ccall('webnamesbegin', null, [], []);
  const files = {};
  const names = [];
  for (const e of entries) {
    const namebytes = Uint8Array.from(e.namebytes);
    const plain = M.ccall('websongfilename', 'string', ['string', 'number', 'array', 'number'],
                          [e.input, e.song, namebytes, namebytes.length]);
    const name = M.ccall('webuniquename', 'string', ['string'], [plain]);
    if (!e.bytes) continue; // not converted: its name is taken all the same
    files[name] = [e.bytes, { mtime: ZIPDATE }];
    names.push(name);
  }
  const bytes = fflate.zipSync(files, { level: 6 });
  postMessage({ kind: 'zip', bytes, names }, [bytes.buffer]);
}

onmessage = async ({ data }) => {
  const M = await loading;
  unexpected = [];
  try {
    if (data.kind === 'open') open(M, data);
    else if (data.kind === 'zip') zip(M, data);
  } catch (e) {
    // The module is no longer usable after anything but a program's own return.
    postMessage({ kind: 'crashed', id: data.id, text: String(e && e.message || e) });
    close();
  }
};
