// The page: files opened by the file input or dropped on the page go one at a time to the
// worker (worker.js), which runs the converter and the tools; what comes back is drawn by
// render.js. The worker's state never matters to the page: a worker whose module failed is
// replaced by a new one, and the file it was working on says so. Cancel (or Escape) stops the
// file being worked on at once, in the only way a running call into the module stops: its
// worker is ended and a new one started; what the file gave so far stays, and the queue goes on.
// "Download selected" is rebuilt after each file, and after each tick of a song's check box,
// from the songs the page holds. Each song and MIDI file gets a player (player.js). Each file's
// outcome (summary.js) is kept from the first answer to the last, and told in three places that
// agree: the file's own line, its line in the list of every file opened, and the run's line,
// which the status line shows whenever no file's progress is on it.
import * as player from './player.js';
import * as render from './render.js';
import * as selection from './selection.js';
import { FileOutcome, messagetext, runsummary } from './summary.js';
import { counted } from './words.js';

const MAXBYTES = 16 * 1024 * 1024; // larger files are refused before they are read
const PROGRESSDELAY = 300; // ms before a file's progress is shown
const ZIPNAME = 'varnel-songs.zip';

const $ = id => document.getElementById(id);
const queue = []; // files waiting for the worker: {id, file, section, item, outcome, listing, timer}
const opened = []; // every file opened, in order, the one being worked on and those waiting included
// Every song that holds data of every SNG file opened so far, in order: {input, song, namebytes,
// bytes, article}; bytes is null for a song whose conversion failed, which still takes its name
// in the archive, as in the folder varnel --all fills (and so does a song not ticked for it).
const songs = [];
let worker = null;
let ready = false;
let current = null; // the entry of the file the worker has
let nextid = 1;
let zips = 0; // the archive requests made; only the latest answer counts
let rollpending = false; // the first roll since the last opening is still to be drawn
let loaded = false; // a worker has been ready once
let restarted = null; // why the worker was last replaced after a failure, until the new one is ready

function setstatus(state, text) {
  $('status').dataset.state = state;
  $('status').textContent = text;
}

// The status line: `before`, if given, then the run's line once a file is opened.
function setrunstatus(state, before = null) {
  const run = opened.length ? runsummary(opened.map(f => f.outcome)) : null;
  setstatus(state, [before, run].filter(Boolean).join(' '));
}

// A file's outcome where it is told: the section's own line and its line in the list of files.
function showfile(entry) {
  const { outcome } = entry;
  const text = outcome.text();
  const sentence = text.endsWith('…') ? text : `${text}.`;
  const state = outcome.shownstate();
  render.setfilestate(entry.section, state, sentence[0].toUpperCase() + sentence.slice(1));
  entry.item.textContent = `${entry.file.name}: ${sentence}`;
  entry.item.dataset.state = state;
}

function showprogress(done, total) {
  const bar = $('progress');
  bar.max = total;
  bar.value = done;
}

// ---- the worker ---------------------------------------------------------------------------

function startworker() {
  ready = false;
  const started = new Worker('worker.js');
  worker = started;
  // What a replaced worker still had on its way is not heard.
  started.onmessage = ({ data }) => {
    if (worker === started) handlers[data.kind](data);
  };
  started.onerror = e => {
    e.preventDefault();
    if (worker === started) replaceworker(e.message || 'the worker failed');
  };
}

// Ends the worker, whatever it is doing, and starts a new one, which takes the next file and is
// asked for the archive again once it is ready.
function restartworker() {
  worker.terminate();
  current = null;
  zips = 0;
  startworker();
}

// After a failure of the module: the file it had is marked, a new worker takes the rest.
function replaceworker(reason) {
  if (current) {
    current.outcome.lose(reason);
    render.unfinishedsongs(current.section, 'error', 'Not converted: the converter stopped unexpectedly.');
    finishfile();
    current.section.querySelector('.body').append(render.errorbox(
      `The converter stopped unexpectedly (${reason}) and was restarted; this file was not finished.`, null));
  }
  restarted = reason;
  setrunstatus('restarting', `The converter stopped unexpectedly (${reason}); it is being restarted.`);
  restartworker();
}

// Cancel: the file being worked on stops at once; the songs it converted stay.
function cancel() {
  if (!current) return;
  current.outcome.cancel();
  render.unfinishedsongs(current.section, 'cancelled', 'Not converted: cancelled.');
  finishfile();
  restartworker();
}

const handlers = {
  ready() {
    ready = true;
    $('file').disabled = false;
    if (restarted !== null) setrunstatus('ready', `The converter was restarted after it stopped unexpectedly (${restarted}).`);
    else if (!loaded) setstatus('ready', 'Ready. Nothing is uploaded: the files stay on this computer.');
    loaded = true;
    restarted = null;
    requestzip();
    next();
  },
  failed({ text }) {
    setstatus('failed', `The converter could not be loaded (${text}). Reload the page to try again.`);
  },
  crashed({ text }) {
    replaceworker(text);
  },
  progress({ id, done, total, text }) {
    if (!current || current.id !== id) return;
    showprogress(done, total);
    if (!$('progress').hidden) setstatus('working', `${current.file.name}: ${text} (${done + 1} of ${total})`);
  },
  refused({ id, stderr }) {
    if (!current || current.id !== id) return;
    current.outcome.refuse(messagetext(stderr, current.file.name));
    current.section.querySelector('.body').append(render.errorbox('This file was not opened:', stderr));
  },
  listing({ id, listing }) {
    if (!current || current.id !== id) return;
    current.listing = listing;
    current.outcome.listed(listing);
    render.renderlisting(current.section, current.section.id, listing);
  },
  song(result) {
    if (!current || current.id !== result.id) return;
    const song = current.listing.songs[result.song];
    const article = current.section.querySelector(`article.song[data-song="${result.song}"]`);
    render.rendersong(article, song, result);
    songs.push({ input: current.file.name, song: result.song, namebytes: song.namebytes, bytes: result.midi, article });
    current.outcome.song(result.song, result.status === 0);
    if (result.status === 0) {
      const label = article.querySelector('h3').textContent;
      player.addsong(article, label, result.midi);
      selection.addpick(article, label, requestzip);
      if (result.svg) rolldrawn();
    }
  },
  midi(result) {
    if (!current || current.id !== result.id) return;
    render.rendermidi(current.section, result);
    current.outcome.midi(result);
    player.addmidi(current.section, current.file.name, current.file);
    if (result.svg) rolldrawn();
  },
  done({ id }) {
    if (!current || current.id !== id) return;
    current.outcome.finish();
    finishfile();
    if (current.outcome.converted) requestzip();
    current = null;
    next();
  },
  zip({ bytes, names }) {
    if (--zips > 0) return; // a later request is on its way
    const link = $('download-all');
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/zip' }));
    link.download = ZIPNAME;
    link.textContent = 'Download selected';
    link.dataset.songs = names.length;
    link.setAttribute('aria-label', names.length === 1 ? 'Download the selected song as one ZIP file'
      : `Download the ${counted(names.length, 'selected song')} as one ZIP file`);
    $('download-all-hint').textContent = names.length === 0 ? 'No song is ticked for the ZIP.'
      : `${ZIPNAME}: ${counted(names.length, 'song')}, ${counted(bytes.length, 'byte')}`;
    link.hidden = names.length === 0;
  },
};

// The archive of the songs ticked of those converted so far, made by the worker (the names by
// varnel's rule, given to every song in order).
function requestzip() {
  if (!ready || !songs.some(s => s.bytes)) return;
  ++zips;
  const entries = songs.map(({ article, ...s }) => ({ ...s, bytes: s.bytes && selection.picked(article) ? s.bytes.slice() : null }));
  worker.postMessage({ kind: 'zip', entries });
}

// ---- opening files --------------------------------------------------------------------------

function rolldrawn() {
  if (!rollpending) return;
  rollpending = false;
  requestAnimationFrame(() => {
    performance.mark('varnel-first-roll');
    performance.measure('varnel-open-to-first-roll', 'varnel-open', 'varnel-first-roll');
  });
}

function openfiles(files) {
  if (!files.length) return;
  performance.clearMarks('varnel-open');
  performance.mark('varnel-open');
  rollpending = true;
  for (const file of files) {
    const id = `file${nextid++}`;
    const entry = { id, file, section: render.filesection(id, file.name, file.size), item: document.createElement('li'),
                    outcome: new FileOutcome(file.name), listing: null, timer: 0 };
    showfile(entry);
    $('files').append(entry.section);
    $('summary').append(entry.item);
    opened.push(entry);
    queue.push(entry);
  }
  $('summary').hidden = false;
  next();
}

// The file being worked on has its outcome: it is told, and so is the run's.
function finishfile() {
  clearTimeout(current.timer);
  $('progress').hidden = true;
  $('cancel').hidden = true;
  showfile(current);
  setrunstatus(queue.length ? 'working' : 'idle');
}

async function next() {
  if (!ready || current || !queue.length) return;
  current = queue.shift();
  const job = current;
  job.outcome.working();
  showfile(job);
  if (job.file.size > MAXBYTES) {
    const size = counted(job.file.size, 'byte'), most = `${MAXBYTES / 1024 / 1024} MiB`;
    job.outcome.refuse(`too large (${size}; this page opens files of up to ${most})`);
    job.section.querySelector('.body').append(render.errorbox(
      `${job.file.name}: too large (${size}); this page opens files of up to ${most}.`, null));
    finishfile();
    current = null;
    next();
    return;
  }
  job.timer = setTimeout(() => {
    if (current !== job) return;
    $('progress').hidden = false;
    $('cancel').hidden = false;
    setstatus('working', `${job.file.name}: working…`);
  }, PROGRESSDELAY);
  let bytes;
  try {
    bytes = new Uint8Array(await job.file.arrayBuffer());
  } catch (e) {
    job.outcome.refuse(`the browser could not read it (${e.message})`);
    job.section.querySelector('.body').append(render.errorbox(`${job.file.name}: ${e.message}`, null));
    finishfile();
    current = null;
    next();
    return;
  }
  if (current !== job) return; // the worker was replaced meanwhile
  worker.postMessage({ kind: 'open', id: job.id, name: job.file.name, bytes }, [bytes.buffer]);
}

// ---- the file input, cancel, and drag and drop ----------------------------------------------

$('file').addEventListener('change', () => {
  openfiles([...$('file').files]);
  $('file').value = ''; // the same file can be opened again
});

$('cancel').addEventListener('click', cancel);
document.addEventListener('keydown', e => {
  if (e.key !== 'Escape' || !current) return;
  e.preventDefault();
  cancel();
});

let dragdepth = 0;
document.addEventListener('dragenter', e => {
  if (!e.dataTransfer.types.includes('Files')) return;
  e.preventDefault();
  if (dragdepth++ === 0) document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => {
  if (dragdepth > 0 && --dragdepth === 0) document.body.classList.remove('dragging');
});
document.addEventListener('dragover', e => {
  if (e.dataTransfer.types.includes('Files')) e.preventDefault();
});
document.addEventListener('drop', e => {
  e.preventDefault();
  dragdepth = 0;
  document.body.classList.remove('dragging');
  openfiles([...e.dataTransfer.files]); // they wait for the converter if it is still loading
});

startworker();
