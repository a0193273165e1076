// Why a song stopped at one of the converter's checks, in words a musician reads: a short reason
// that ends the sentence "Song N was not converted: ...", and a sentence saying what in the file
// stopped it. The check is the one the program's message names ("Assertion failed: TEXT, file
// MODULE, line N"); where the song's listing (sngdump --json) shows the track, pattern or channel
// at fault, the sentence names it. Every check that the data of a file can reach has its own
// words, and each sentence holds for every way the file reaches that check; any other check gets
// words that claim no more than that the converter stopped.
import { form, listed } from './words.js';

const DAMAGED = 'the file is damaged at this song';
const NOTEOFFS = 50; // the notes of one track the converter holds sounding at once
const PATTERNS = 100; // the patterns of a song file's pool, 0 to 99
const CHANNELS = 'MIDI has channels 1 to 16, stored as 0 to 15';

// A short read of the records before the event data: the file is shorter than they are, so
// every song of it stops there.
function fixedrecords() {
  return { reason: 'the file is cut short',
           sentence: 'It ends before the table that tells where its songs and patterns lie, so none of its songs can be read.' };
}

// A short read of an event: of a track, of the master track, or of a pattern a bar calls.
function events(song) {
  const cut = song.tracks.filter(t => t.cut).map(t => t.track);
  const where = cut.length ? ` (${form(cut.length, 'track')} ${listed(cut)} ${form(cut.length, 'is', 'are')} cut off there)` : '';
  return { reason: 'the file ends in the middle of this song',
           sentence: `Its data runs past the end of the file${where}, so the file is cut short or damaged.` };
}

// A bar calls a pattern the pool does not hold: from a track (the listing shows it) or from
// inside a pattern (it does not).
function pattern(song) {
  const outside = [...new Set(song.tracks.flatMap(t => t.patterns.filter(p => p >= PATTERNS)))].sort((a, b) => a - b);
  const called = outside.length ? `${form(outside.length, 'pattern')} ${listed(outside)}`
                                : `a pattern numbered above ${PATTERNS - 1}`;
  return { reason: DAMAGED, sentence: `It calls ${called}, and a song file holds patterns 0 to ${PATTERNS - 1} only.` };
}

function noteoffs() {
  return { reason: 'it has more notes at once than the converter can hold',
           sentence: `One of its tracks has more than ${NOTEOFFS} notes sounding at the same time, and the ` +
                     `converter holds ${NOTEOFFS} at most.` };
}

// A track's channel byte above 15 (the listing gives such a track no channel).
function channel(song) {
  const bad = song.tracks.filter(t => t.channel === null);
  if (!bad.length) return { reason: DAMAGED, sentence: `One of its tracks is set to a channel that does not exist (${CHANNELS}).` };
  const n = bad.length;
  return { reason: DAMAGED,
           sentence: `${form(n, 'Track', 'Tracks')} ${listed(bad.map(t => t.track))} ${form(n, 'is', 'are')} set to ` +
                     `${form(n, 'a channel that does', 'channels that do')} not exist (${form(n, 'its', 'their')} ` +
                     `${form(n, 'channel byte is', 'channel bytes are')} ${listed(bad.map(t => t.channelbyte))}; ${CHANNELS}).` };
}

function meter() {
  return { reason: 'one of its meters cannot be written in a MIDI file',
           sentence: 'A bar of it is in a meter whose lower number is not 1, 2, 4, 8, 16 or another power of two, ' +
                     'and a MIDI file holds no such meter.' };
}

function unknown() {
  return { reason: 'the converter stopped at a check in the song data',
           sentence: 'The file may be damaged at this song; the converter\'s message below names the check.' };
}

// Each check that file data can reach, by its text.
const CHECKS = new Map([
  ['fread(&snghead, 1, sizeof(snghead), sngf) == sizeof(snghead)', fixedrecords],
  ['fread(&sngparam, 1, sizeof(sngparam), sngf) == sizeof(sngparam)', fixedrecords],
  ['fread(&patparams, 1, sizeof(patparams), sngf) == sizeof(patparams)', fixedrecords],
  ['fread(&adr_, 1, sizeof(SNGADR), f) == sizeof(SNGADR)', fixedrecords],
  ['fread(event, sizeof(event), 1, sngf) == 1', events],
  ['patno >= 0 && patno < 100', pattern],
  ['i < noteoffcount', noteoffs],
  ['channel >= 0 && channel < 16', channel],
  ['(1 << log2denom) == denom', meter],
]);

// The text of the check that a program's message says failed, or null.
export function failedcheck(stderr) {
  const found = /^Assertion failed: (.*), file [^\n]*, line \d+$/m.exec(stderr);
  return found ? found[1] : null;
}

// The reason and the sentence for song `song` (its listing) stopped at a check with `stderr`.
export function stoppedsong(stderr, song) {
  return (CHECKS.get(failedcheck(stderr)) || unknown)(song);
}
