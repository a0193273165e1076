// Hearing the songs in the page: a player for each converted song and each opened MIDI file
// (play and pause, stop, a position slider, the time), a play-head over its piano roll that
// follows the music, a click or a drag on the roll to move there, and mute and solo for each
// track of a song's track table. The space bar plays and pauses (the song whose part of the
// page has the focus, else the one last played, else the first), and so do the media keys
// where the browser passes them on (Media Session).
//
// One song sounds at a time: the page has one synthesizer (synth.js), which holds the song of
// the player last started; another player keeps its position in ticks until it is played.
// The SoundFont is fetched on the first press of a Play button, with its progress shown in
// that player, and never before.
//
// Every position is the synthesizer's: while a song plays, its time comes from the audio
// clock (synth.js), is turned into ticks by the song's tempo map as the synthesizer parsed it,
// and into the roll's x by the roll's own tick axis (songclock.js).
import { SOUNDFONT, Synth } from './synth.js';
import { TempoMap, rollaxis } from './songclock.js';

const players = []; // every player of the page, in the page's order
let synth = null; // the promise of the synthesizer, once started
let current = null; // the player whose song the synthesizer holds
let lastplayed = null;
let frame = 0; // the animation frame that moves the play-head while a song plays
let queue = Promise.resolve(); // the players' actions, one after another

// Runs an action of a player after those asked for before it, so that two quick presses never
// load a song twice or pause one before it has started.
function inturn(action) {
  const next = queue.then(action);
  queue = next.catch(() => {});
  return next;
}

function el(tag, attributes = {}, text = null) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
  if (text !== null) node.textContent = text;
  return node;
}

// m:ss.s
export function clocktext(seconds) {
  const tenths = Math.max(0, Math.floor(seconds * 10 + 1e-6));
  const minutes = Math.floor(tenths / 600);
  const rest = ((tenths % 600) / 10).toFixed(1).padStart(4, '0');
  return `${minutes}:${rest}`;
}

class Player {
  // `box` holds the roll (figure.roll, drawn now or later) and, for a song, its track table;
  // `bytes()` gives the MIDI file's bytes (a promise).
  constructor(box, label, bytes) {
    this.box = box;
    this.label = label;
    this.bytes = bytes;
    this.info = null; // {duration, clock, tracks} once the synthesizer has parsed the song
    this.tick = 0; // the position while the synthesizer does not hold this song
    this.playing = false;
    this.controls = this.makecontrols();
    this.head = el('div', { class: 'playhead', 'aria-hidden': 'true' });
    this.head.hidden = true;
    this.roll = null; // {svg, axis} of the roll the head is on
    this.muted = new Set(); // rows of the track table
    this.soloed = new Set();
  }

  makecontrols() {
    const bar = el('div', { class: 'player', role: 'group', 'aria-label': `Player of ${this.label}` });
    this.playbutton = el('button', { type: 'button', class: 'button play', 'aria-label': `Play ${this.label}`,
                                     'aria-keyshortcuts': 'Space' }, 'Play');
    this.stopbutton = el('button', { type: 'button', class: 'button stop', 'aria-label': `Stop ${this.label}` }, 'Stop');
    this.slider = el('input', { type: 'range', class: 'position', min: '0', max: '0', step: '0.1', value: '0',
                                'aria-label': `Position in ${this.label}` });
    this.slider.disabled = true;
    this.timetext = el('span', { class: 'time' }, '0:00.0');
    this.loading = el('progress', { class: 'loading', 'aria-label': `Loading the sounds (${SOUNDFONT})` });
    this.loading.hidden = true;
    this.message = el('span', { class: 'player-message', role: 'status', 'aria-live': 'polite' });
    bar.append(this.playbutton, this.stopbutton, this.slider, this.timetext, this.loading, this.message);
    this.playbutton.addEventListener('click', () => this.toggle());
    this.stopbutton.addEventListener('click', () => inturn(() => this.stop()));
    this.slider.addEventListener('input', () => inturn(() => this.seekseconds(Number(this.slider.value))));
    return bar;
  }

  // The song's time now, in seconds (null while the synthesizer has not parsed it).
  seconds() {
    if (current === this && this.synth) return this.synth.position();
    return this.info ? this.info.clock.seconds(this.tick) : null;
  }

  ticknow() {
    if (current === this && this.synth && this.info) return this.info.clock.tick(this.synth.position());
    return this.tick;
  }

  toggle() {
    return inturn(() => this.playing ? this.pause() : this.play());
  }

  async play() {
    lastplayed = this;
    let s;
    try {
      s = await startsynth(this);
    } catch (e) {
      this.say(`The sounds could not be loaded (${e && e.message || e}). Press Play to try again.`);
      return;
    }
    this.synth = s;
    if (current !== this) {
      if (current) await current.leave();
      current = this;
      const song = await s.load(await this.bytes());
      this.info = { duration: song.duration, clock: new TempoMap(song.tempos, song.division), tracks: song.tracks };
      this.slider.max = String(song.duration);
      this.slider.disabled = false;
      await s.mute(this.mutedtracks());
      if (this.tick > 0) await s.seek(this.info.clock.seconds(this.tick));
    }
    await s.play();
    this.setplaying(true);
  }

  async pause() {
    if (current === this) await this.synth.pause();
    this.setplaying(false);
  }

  async stop() {
    if (current === this) {
      await this.synth.pause();
      await this.synth.seek(0);
    }
    this.tick = 0;
    this.setplaying(false);
  }

  // The synthesizer is taken by another player: this one keeps its place.
  async leave() {
    this.tick = this.ticknow();
    if (this.playing) await this.synth.pause();
    current = null;
    this.setplaying(false);
  }

  ended() {
    this.setplaying(false);
  }

  async seekseconds(seconds) {
    if (!this.info) return;
    if (current === this) await this.synth.seek(seconds);
    else this.tick = this.info.clock.tick(seconds);
    this.show();
  }

  async seektick(tick) {
    tick = Math.max(0, tick);
    if (current === this && this.info) await this.synth.seek(this.info.clock.seconds(tick));
    else this.tick = tick;
    this.show();
  }

  setplaying(playing) {
    this.playing = playing;
    this.playbutton.textContent = playing ? 'Pause' : 'Play';
    this.playbutton.setAttribute('aria-label', `${playing ? 'Pause' : 'Play'} ${this.label}`);
    this.controls.dataset.state = playing ? 'playing' : 'paused';
    mediasession(this);
    this.show();
    animate();
  }

  say(text) {
    this.message.textContent = text;
  }

  // ---- the roll -----------------------------------------------------------------------------

  // The roll the head goes on, once it is drawn (a large one only when asked).
  findroll() {
    const svg = this.box.querySelector('figure.roll svg');
    if (!svg) return null;
    if (this.roll && this.roll.svg === svg) return this.roll;
    const axis = rollaxis(svg);
    if (!axis) return null;
    const frame = svg.parentElement;
    frame.append(this.head);
    this.roll = { svg, axis, frame };
    this.hookroll();
    return this.roll;
  }

  // A click (or a tap) on the roll moves the position there; with a mouse or a pen, a drag
  // moves it along.
  hookroll() {
    const { svg, axis } = this.roll;
    const tickat = e => {
      const point = new DOMPoint(e.clientX, e.clientY).matrixTransform(svg.getScreenCTM().inverse());
      return Math.min(Math.max(axis.tick(point.x), 0), axis.to);
    };
    let dragging = false;
    svg.addEventListener('pointerdown', e => {
      if (e.pointerType === 'touch' || e.button !== 0) return;
      dragging = true;
      svg.setPointerCapture(e.pointerId);
      const tick = tickat(e);
      inturn(() => this.seektick(tick));
    });
    svg.addEventListener('pointermove', e => {
      if (!dragging) return;
      const tick = tickat(e);
      inturn(() => this.seektick(tick));
    });
    const end = () => { dragging = false; };
    svg.addEventListener('pointerup', end);
    svg.addEventListener('pointercancel', end);
    svg.addEventListener('click', e => {
      if (e.pointerType !== 'touch') return;
      const tick = tickat(e);
      inturn(() => this.seektick(tick));
    });
  }

  // The play-head, the slider and the time as they are now; while playing, the roll scrolls
  // so that the head stays in view.
  show() {
    const seconds = this.seconds();
    if (seconds !== null) {
      this.slider.value = String(seconds);
      const total = this.info ? clocktext(this.info.duration) : null;
      this.timetext.textContent = total ? `${clocktext(seconds)} / ${total}` : clocktext(seconds);
      this.slider.setAttribute('aria-valuetext', total ? `${clocktext(seconds)} of ${total}` : clocktext(seconds));
      this.controls.dataset.seconds = seconds.toFixed(3);
    }
    const roll = this.findroll();
    if (!roll) return;
    const tick = this.ticknow();
    const { svg, axis, frame } = roll;
    const box = svg.viewBox.baseVal;
    const drawn = svg.getBoundingClientRect(), within = frame.getBoundingClientRect();
    const scale = box && box.width ? drawn.width / box.width : 1;
    // The picture's left edge and top in the frame's content, which scrolls sideways.
    const left = drawn.left - within.left - frame.clientLeft + frame.scrollLeft;
    const top = drawn.top - within.top - frame.clientTop + frame.scrollTop;
    const x = left + axis.x(Math.min(tick, axis.to)) * scale;
    this.head.hidden = current !== this && tick === 0 && !this.info;
    this.head.style.left = `${x}px`;
    this.head.style.top = `${top + axis.top * scale}px`;
    this.head.style.height = `${(axis.bottom - axis.top) * scale}px`;
    this.head.dataset.tick = tick.toFixed(2);
    if (this.playing) keepinview(frame, x);
  }

  // ---- the tracks ---------------------------------------------------------------------------

  // Mute and solo for each row of the track table (row i is the file's track i + 1: varnel
  // writes the master track first, then one track for each listed track).
  addtrackswitches(table) {
    const head = table.querySelector('thead tr');
    head.append(el('th', { scope: 'col' }, 'Mute'), el('th', { scope: 'col' }, 'Solo'));
    table.querySelectorAll('tbody tr').forEach((row, i) => {
      const name = row.querySelector('th').textContent;
      for (const [what, set] of [['Mute', this.muted], ['Solo', this.soloed]]) {
        const box = el('input', { type: 'checkbox', class: what.toLowerCase(), 'aria-label': `${what} track ${name} of ${this.label}` });
        box.addEventListener('change', () => {
          if (box.checked) set.add(i);
          else set.delete(i);
          if (current === this) this.synth.mute(this.mutedtracks());
        });
        const cell = el('td', { class: 'switch' });
        cell.append(box);
        row.append(cell);
      }
    });
    this.rows = table.querySelectorAll('tbody tr').length;
  }

  // The file's tracks that are silent: the muted rows, and while any row is soloed every row
  // that is not.
  mutedtracks() {
    const silent = [];
    for (let i = 0; i < (this.rows || 0); ++i) {
      if (this.muted.has(i) || (this.soloed.size && !this.soloed.has(i))) silent.push(i + 1);
    }
    return silent;
  }
}

// Keeps x (pixels from the frame's content start) in view while the song plays: a head about
// to leave the frame brings the next stretch in, a quarter of the frame from its left edge.
function keepinview(frame, x) {
  const width = frame.clientWidth;
  if (frame.scrollWidth <= width) return;
  if (x < frame.scrollLeft + width * 0.05 || x > frame.scrollLeft + width * 0.9) frame.scrollLeft = x - width * 0.25;
}

// The synthesizer, started by the first player to play, which shows the SoundFont's download.
function startsynth(player) {
  if (!synth) {
    player.loading.hidden = false;
    player.loading.removeAttribute('value');
    player.say(`Loading the sounds (${SOUNDFONT})…`);
    synth = Synth.start((received, total) => {
      const megabytes = n => `${(n / 1e6).toFixed(1)} MB`;
      if (total) {
        player.loading.max = total;
        player.loading.value = received;
      }
      player.say(`Loading the sounds (${SOUNDFONT}): ` +
                 (total ? `${Math.floor(received / total * 100)}% of ${megabytes(total)}` : megabytes(received)));
    }).then(s => {
      s.onended = () => current && current.ended();
      s.onstate = () => current && current.show();
      player.say('');
      return s;
    }, e => {
      synth = null;
      throw e;
    }).finally(() => {
      player.loading.hidden = true;
    });
  }
  return synth;
}

// Moves the head of the playing song each frame, as long as one plays.
function animate() {
  if (frame || !current || !current.playing) return;
  const step = () => {
    frame = 0;
    if (!current || !current.playing) return;
    current.show();
    frame = requestAnimationFrame(step);
  };
  frame = requestAnimationFrame(step);
}

// ---- the keyboard and the media keys ----------------------------------------------------------

// The player the space bar means: the one of the part of the page that has the focus, else the
// one last played, else the first.
function chosenplayer(target) {
  const near = target instanceof Element ? players.find(p => p.box.contains(target) || p.controls.contains(target)) : null;
  return near || lastplayed || players[0] || null;
}

// Elements on which the space bar does what it always does (types, ticks, presses, opens).
function takesspace(target) {
  return target instanceof Element &&
    target.closest('input, textarea, select, button, a[href], summary, [contenteditable=""], [contenteditable="true"]');
}

document.addEventListener('keydown', e => {
  if (e.key !== ' ' || e.repeat || e.ctrlKey || e.altKey || e.metaKey || takesspace(e.target)) return;
  const player = chosenplayer(e.target);
  if (!player) return;
  e.preventDefault();
  player.toggle();
});

function mediasession(player) {
  if (!('mediaSession' in navigator)) return;
  const session = navigator.mediaSession;
  if (player.playing && typeof MediaMetadata === 'function') session.metadata = new MediaMetadata({ title: player.label, artist: 'varnel' });
  session.playbackState = player.playing ? 'playing' : 'paused';
  const handlers = {
    play: () => inturn(() => chosenplayer(null)?.play()),
    pause: () => inturn(() => current?.pause()),
    stop: () => inturn(() => current?.stop()),
    seekto: d => inturn(() => current?.seekseconds(d.seekTime)),
    seekbackward: d => inturn(() => current?.seekseconds(Math.max(0, current.seconds() - (d.seekOffset || 5)))),
    seekforward: d => inturn(() => current?.seekseconds(current.seconds() + (d.seekOffset || 5))),
  };
  for (const [action, handler] of Object.entries(handlers)) {
    try {
      session.setActionHandler(action, handler);
    } catch {
      // an action this browser does not know
    }
  }
}

window.addEventListener('resize', () => { for (const p of players) p.show(); });

// ---- the page's parts -------------------------------------------------------------------------

function addplayer(box, where, label, bytes) {
  const player = new Player(box, label, bytes);
  where(player.controls);
  players.push(player);
  players.sort((a, b) => a.controls.compareDocumentPosition(b.controls) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1);
  player.show();
  return player;
}

// A converted song: its article, with its roll and track table; its MIDI file's bytes.
export function addsong(article, label, midi) {
  const result = article.querySelector('.result');
  const player = addplayer(article, controls => result.prepend(controls), label, async () => midi);
  const table = article.querySelector('.table table');
  if (table) player.addtrackswitches(table);
  return player;
}

// An opened MIDI file: its section, whose roll is its own; the file itself.
export function addmidi(section, label, file) {
  const body = section.querySelector('.body');
  return addplayer(body, controls => body.prepend(controls), label, async () => new Uint8Array(await file.arrayBuffer()));
}

// The time from the synthesizer's output to the ear, as the browser tells it (0 before the
// synthesizer is started).
export async function outputlatency() {
  if (!synth) return 0;
  const { context } = await synth;
  return (context.baseLatency || 0) + (context.outputLatency || 0);
}

// The silent tracks of the player in `box` (for the tests: what the synthesizer is told).
export function mutedtracks(box) {
  const player = players.find(p => p.box === box);
  return player ? player.mutedtracks() : [];
}
