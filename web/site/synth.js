// The page's side of its synthesizer (synth-worklet.js): the General MIDI SoundFont, fetched
// from the site the first time something is played (never before), kept by the browser in its
// cache storage; one audio context, made on that first play (a browser lets a page start
// sound only from a user's action); and one song loaded at a time into the worklet.
//
// The song's time comes from the worklet, as a time in seconds at a time of the audio
// context's clock: the position at any moment is reckoned from that anchor and the clock that
// the sound itself runs on (at the output, when the browser tells the output's time), never
// from a timer of the page.
//
// renderoffline() renders a song through the same worklet in an OfflineAudioContext.

export const SOUNDFONT = 'TimGM6mb.sf2';
const CACHE = 'varnel-soundfont';
const WORKLET = 'synth-worklet.js';
const PROCESSOR = 'varnel-synth';

let soundfont = null; // the promise of its bytes, once asked for

// The SoundFont's bytes; `progress(received, total)` is told while it downloads (total 0 when
// the server does not say).
export function loadsoundfont(progress = () => {}) {
  if (!soundfont) {
    soundfont = fetchsoundfont(progress);
    soundfont.catch(() => { soundfont = null; }); // a failed download may be tried again
  }
  return soundfont;
}

async function fetchsoundfont(progress) {
  const url = new URL(SOUNDFONT, document.baseURI).href;
  // Cache storage is there in secure contexts (https, or this computer); elsewhere the
  // browser's HTTP cache keeps the file as the server allows.
  const cache = 'caches' in self ? await caches.open(CACHE).catch(() => null) : null;
  const kept = cache && await cache.match(url);
  if (kept) return kept.arrayBuffer();
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${SOUNDFONT}: HTTP status ${response.status}`);
  const total = Number(response.headers.get('Content-Length')) || 0;
  const chunks = [];
  let received = 0;
  progress(0, total);
  for (const reader = response.body.getReader(); ;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    received += value.length;
    progress(received, total);
  }
  const bytes = await new Blob(chunks).arrayBuffer();
  if (cache) await cache.put(url, new Response(bytes, { headers: { 'Content-Type': 'application/octet-stream' } })).catch(() => {});
  return bytes;
}

// The synthesizer of the page: one worklet node in one live audio context.
export class Synth {
  // Made when the user first asks to play, from that action (see above).
  static async start(progress) {
    const context = new AudioContext({ latencyHint: 'playback' });
    const [bytes] = await Promise.all([loadsoundfont(progress), context.audioWorklet.addModule(WORKLET)]);
    const node = new AudioWorkletNode(context, PROCESSOR, {
      numberOfInputs: 0, outputChannelCount: [2], processorOptions: { soundfont: bytes },
    });
    node.connect(context.destination);
    return new Synth(context, node);
  }

  constructor(context, node) {
    this.context = context;
    this.node = node;
    this.anchor = { playing: false, seconds: 0, context: 0 };
    this.song = null; // what 'loaded' told of the song loaded
    this.waiting = []; // answers awaited, in order
    this.onended = () => {};
    this.onstate = () => {};
    node.port.onmessage = ({ data }) => this.heard(data);
  }

  heard(message) {
    this.anchor = { playing: message.playing, seconds: message.seconds, context: message.context };
    if (message.kind === 'loaded') this.song = message;
    if (message.kind === 'ended') this.onended();
    else this.waiting.shift()?.(message);
    this.onstate(this.anchor);
  }

  // Sends a message; resolves with the worklet's answer.
  ask(message, transfer = []) {
    return new Promise(resolve => {
      this.waiting.push(resolve);
      this.node.port.postMessage(message, transfer);
    });
  }

  // The audio context's time of what is heard now.
  heardtime() {
    const stamp = this.context.getOutputTimestamp ? this.context.getOutputTimestamp() : null;
    return stamp && stamp.contextTime > 0 ? stamp.contextTime : this.context.currentTime;
  }

  // The song's time now, in seconds.
  position() {
    const { playing, seconds, context } = this.anchor;
    if (!playing) return seconds;
    const now = seconds + Math.max(0, this.heardtime() - context);
    return this.song ? Math.min(now, this.song.duration) : now;
  }

  async load(midibytes) {
    const copy = midibytes.slice().buffer;
    await this.ask({ kind: 'load', midi: copy }, [copy]);
    return this.song;
  }

  async play() {
    if (this.context.state !== 'running') await this.context.resume();
    return this.ask({ kind: 'play' });
  }

  pause() {
    return this.ask({ kind: 'pause' });
  }

  seek(seconds) {
    return this.ask({ kind: 'seek', seconds });
  }

  mute(tracks) {
    return this.ask({ kind: 'mute', tracks });
  }
}

// A song rendered offline by the page's synthesizer from its start: `seconds` of stereo at
// `rate`, with the tracks in `muted` (indexes of the file's tracks, from 0) silent. The two
// channels' samples.
export async function renderoffline(midibytes, { seconds, rate = 44100, muted = [] }) {
  const context = new OfflineAudioContext(2, Math.ceil(seconds * rate), rate);
  const [bytes] = await Promise.all([loadsoundfont(), context.audioWorklet.addModule(WORKLET)]);
  const node = new AudioWorkletNode(context, PROCESSOR, {
    numberOfInputs: 0, outputChannelCount: [2],
    processorOptions: { soundfont: bytes, midi: midibytes.slice().buffer, muted, play: true },
  });
  node.connect(context.destination);
  const buffer = await context.startRendering();
  return [buffer.getChannelData(0), buffer.getChannelData(1)];
}
