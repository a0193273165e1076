// What the page shows of an opened file, built as DOM nodes from what the programs gave: the
// song listing of `sngdump --json`, each song's converted file and its piano roll (the SVG of
// `midiroll`), the messages of a refused file or a failed conversion, and a MIDI file's roll and
// `mididump` listing. Texts from the files always go in as text, never as markup.
import { stoppedsong } from './checks.js';
import { counted, form, number } from './words.js';

const LISTINGLINES = 5000; // a longer mididump listing is shown cut, and offered whole
const DRAWNBYTES = 4 * 1024 * 1024; // a larger roll is drawn only when asked: it would hold up the page

// A new element with attributes and children; `text`, `dataset` and `hidden` go in as properties,
// attributes whose value is null, undefined or false are left out.
function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (value === null || value === undefined || value === false) continue;
    if (key === 'text') node.textContent = value;
    else if (key === 'dataset') Object.assign(node.dataset, value);
    else if (key === 'hidden') node.hidden = Boolean(value);
    else node.setAttribute(key, value === true ? '' : String(value));
  }
  node.append(...children.filter(c => c !== null && c !== undefined));
  return node;
}

function bytesof(n) {
  return counted(n, 'byte');
}

// A download link for bytes held by the page (a Blob URL, kept for the page's life).
function downloadlink(bytes, filename, type, text, label) {
  const href = URL.createObjectURL(new Blob([bytes], { type }));
  return el('a', { class: 'button', href, download: filename, 'aria-label': label, text });
}

// The section of one opened file, with its heading and a line that says how far it is.
export function filesection(id, name, size) {
  const titleid = `${id}-title`;
  const section = el('section', { class: 'file', id, 'aria-labelledby': titleid, dataset: { name, state: 'waiting' } },
    el('h2', { id: titleid, text: name }),
    el('p', { class: 'facts', text: bytesof(size) }),
    el('div', { class: 'body' }));
  return section;
}

export function setfilestate(section, state, text) {
  section.dataset.state = state;
  let line = section.querySelector(':scope > .state');
  if (!line) {
    line = el('p', { class: 'state' });
    section.querySelector(':scope > .facts').after(line);
  }
  line.textContent = text;
  line.hidden = !text;
}

// The songs of a file that were still to be converted when it ended (cancelled, or lost with
// its worker): each takes `state` and says `text`.
export function unfinishedsongs(section, state, text) {
  for (const article of section.querySelectorAll('article.song[data-state="working"]')) {
    article.dataset.state = state;
    article.querySelector('.result').textContent = text;
  }
}

// A message of the programs, shown as they print it, under a heading and the sentences that
// say what it means.
export function errorbox(heading, text, ...sentences) {
  return el('div', { class: 'error', role: 'alert' },
    el('p', { text: heading }),
    ...sentences.map(sentence => el('p', { class: 'meaning', text: sentence })),
    text ? el('pre', { text: text.replace(/\n$/, '') }) : null);
}

function channeltext(track) {
  return track.channel === null ? `${track.channelbyte} (invalid)` : String(track.channel);
}

function programtext(track) {
  return track.programname === null ? String(track.program) : `${track.program} ${track.programname}`;
}

function patterntext(patterns) {
  return patterns.length ? patterns.join(' ') : 'none';
}

function tracktable(song) {
  const headings = ['Track', 'Channel', 'Program', 'Bank', 'Size', 'Patterns'];
  return el('div', { class: 'table' },
    el('table', {},
      el('caption', { class: 'visually-hidden', text: `Tracks of song ${song.song}` }),
      el('thead', {}, el('tr', {}, ...headings.map(h => el('th', { scope: 'col', text: h })))),
      el('tbody', {}, ...song.tracks.map(t => el('tr', {},
        el('th', { scope: 'row', text: String(t.track) }),
        el('td', { text: channeltext(t) }),
        el('td', { text: programtext(t) }),
        el('td', { text: `${t.bank.msb}/${t.bank.lsb}` }),
        el('td', { class: 'number', text: `${bytesof(t.size)}${t.cut ? ' (cut off by the end of the file)' : ''}` }),
        el('td', { text: patterntext(t.patterns) }))))));
}

function songtitle(song) {
  return song.name === '' ? `Song ${song.song}` : `Song ${song.song}: ${song.name}`;
}

function metertext(meter) {
  return meter === null ? 'no meter' : `meter ${meter.numerator}/${meter.denominator}`;
}

// The songs of an SNG file as sngdump lists them: an article for each song that holds data
// (its result comes later), one line for each that holds none.
export function renderlisting(section, fileid, listing) {
  const body = section.querySelector('.body');
  const empty = listing.songs.filter(s => s.empty);
  const full = listing.songs.filter(s => !s.empty);
  section.querySelector('.facts').textContent +=
    ` · ${full.length} of ${counted(listing.songs.length, 'song')} ${form(full.length, 'holds', 'hold')} data`;
  for (const song of full) {
    const id = `${fileid}-song${song.song}`;
    body.append(el('article', { class: 'song', id, 'aria-labelledby': `${id}-title`, dataset: { song: song.song, state: 'working' } },
      el('h3', { id: `${id}-title`, class: 'song-title', text: songtitle(song) }),
      el('p', { class: 'facts' },
        el('span', { class: 'song-tempo', text: `tempo ${song.tempo}` }), ' · ',
        el('span', { class: 'song-meter', text: metertext(song.meter) }), ' · ',
        counted(song.tracks.length, 'track')),
      tracktable(song),
      el('div', { class: 'result', text: 'Converting…' })));
  }
  if (empty.length) {
    body.append(el('details', { class: 'empty-songs' },
      el('summary', { text: `${counted(empty.length, 'song')} ${form(empty.length, 'holds', 'hold')} no data` }),
      el('ul', {}, ...empty.map(s => el('li', { dataset: { song: s.song },
        text: `${songtitle(s)} · tempo ${s.tempo} · ${metertext(s.meter)}` })))));
  }
}

// The SVG that midiroll wrote, parsed as XML (never as HTML) and drawn in the page.
function svgnode(text) {
  const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
  const root = doc.documentElement;
  if (root.namespaceURI !== 'http://www.w3.org/2000/svg' || doc.querySelector('parsererror')) return null;
  return document.importNode(root, true);
}

// A piano roll (the SVG's bytes) in a frame that scrolls sideways, by keyboard too, when it is
// wider than the page. A very large one waits for a click, with its download beside.
function rollfigure(svgbytes, label, filename) {
  if (svgbytes.length <= DRAWNBYTES) return drawnroll(svgbytes, label);
  const megabytes = (svgbytes.length / 1e6).toFixed(1);
  const button = el('button', { type: 'button', class: 'button', text: 'Draw the piano roll' });
  const box = el('div', { class: 'roll-waiting' },
    el('p', { text: `The piano roll is large (${megabytes} MB of SVG): drawing it holds up the page for a while.` }),
    el('p', { class: 'download' }, button,
      downloadlink(svgbytes, filename, 'image/svg+xml', 'Download the piano roll', `Download the piano roll of ${label.replace(/^Piano roll of /, '')} as SVG`)));
  button.addEventListener('click', () => box.replaceWith(drawnroll(svgbytes, label)));
  return box;
}

function drawnroll(svgbytes, label) {
  const svg = svgnode(new TextDecoder().decode(svgbytes));
  if (!svg) return errorbox('The piano roll could not be read.', null);
  const notes = svg.querySelectorAll('.note').length;
  svg.setAttribute('role', 'img');
  svg.setAttribute('aria-label', `${label}: ${counted(notes, 'note')}`);
  return el('figure', { class: 'roll' },
    el('div', { class: 'scroll', tabindex: '0', role: 'group', 'aria-label': `${label}, scrolls sideways` }, svg),
    el('figcaption', { text: `Piano roll (midiroll): ${counted(notes, 'note')}` }));
}

// Where midiroll drew no picture: its message, beside why when it was the page's bound on notes.
function norollbox(result, what) {
  const heading = result.rollnotes === null
    ? 'No piano roll: midiroll could not draw this file.'
    : `No piano roll: ${what} has ${number(result.rollnotes)} notes, more than the ` +
      `${number(result.rollbound)} that this page draws.`;
  return errorbox(heading, result.rollerror);
}

function reportdetails(result) {
  const report = result.stderr + result.stdout;
  if (!report) return null;
  return el('details', { class: 'report' },
    el('summary', { text: 'Converter report' }),
    el('pre', { text: report.replace(/\n$/, '') }));
}

// One song's conversion: its roll and its download, or what stopped it.
export function rendersong(article, song, result) {
  const box = article.querySelector('.result');
  box.replaceChildren();
  if (result.status !== 0) {
    article.dataset.state = 'error';
    if (result.status === 3) {
      const { reason, sentence } = stoppedsong(result.stderr, song);
      box.append(errorbox(`${songtitle(song)} was not converted: ${reason}.`, result.stderr, sentence));
      return;
    }
    const why = result.bound !== null ? `its patterns repeat inside one another so often that its MIDI file ` +
                                        `would be larger than ${result.bound} MiB, the most one song may take`
      : `the converter ended with status ${result.status}`;
    box.append(errorbox(`${songtitle(song)} was not converted: ${why}.`, result.stderr));
    return;
  }
  article.dataset.state = 'done';
  box.append(result.svg ? rollfigure(result.svg, `Piano roll of ${songtitle(song)}`, result.svgname)
                        : norollbox(result, 'this song'),
    el('p', { class: 'download' },
      downloadlink(result.midi, result.filename, 'audio/midi', 'Download MIDI',
                   `Download MIDI of ${songtitle(song)} (${result.filename})`),
      el('span', { class: 'filename', text: `${result.filename} · ${bytesof(result.midi.length)}` })),
    reportdetails(result));
}

// A MIDI file: its roll and its listing.
export function rendermidi(section, result) {
  const body = section.querySelector('.body');
  section.querySelector('.facts').textContent += ' · Standard MIDI File';
  if (result.svg) body.append(rollfigure(result.svg, `Piano roll of ${section.dataset.name}`, result.svgname));
  else body.append(norollbox(result, 'this file'));
  if (result.status !== 0) body.append(errorbox(`mididump could not read the whole file (status ${result.status}).`, result.stderr));
  // The lines of the listing as far as the worker kept it (a cut listing's last line may be cut).
  const lines = result.listing.split('\n');
  if (lines[lines.length - 1] === '' || !result.listingwhole) lines.pop();
  const shown = lines.length > LISTINGLINES ? lines.slice(0, LISTINGLINES) : lines;
  const listing = el('details', { class: 'listing', open: true },
    el('summary', { text: `Listing (mididump): ${counted(result.listingwhole ? lines.length : result.listinglines, 'line')}` }),
    el('pre', { tabindex: '0', text: shown.join('\n') }));
  if (!result.listingwhole) {
    listing.append(el('p', {},
      `The first ${counted(shown.length, 'line')} ${form(shown.length, 'is', 'are')} shown. The whole listing ` +
      `(${bytesof(result.listingbytes)}) is too long for this page: mididump on the command line prints it.`));
  } else if (shown.length < lines.length) {
    listing.append(el('p', {},
      `The first ${number(LISTINGLINES)} lines are shown. `,
      downloadlink(result.listing, `${section.dataset.name}.txt`, 'text/plain', 'Download the whole listing', null)));
  }
  body.append(listing);
}
