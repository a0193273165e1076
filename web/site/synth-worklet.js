// The page's synthesizer, an AudioWorklet processor: spessasynth's SoundFont synthesizer and its
// MIDI sequencer, playing one Standard MIDI File at a time through a General MIDI SoundFont.
// It runs in the audio rendering thread, so the sound never waits for the page; the same code
// renders live (AudioContext) and offline (OfflineAudioContext, for the tests).
//
// processorOptions: {soundfont: ArrayBuffer, midi?: ArrayBuffer, muted?: [track], play?: bool}
// (a song given here is loaded, muted and started before the first sample, as an offline render
// needs). Then messages on the port, each answered with the state as it is after it:
//
//   {kind: 'load', midi}      a new song, at its start, paused: 'loaded' {duration, division,
//                             tempos: [{tick, bpm}] in ascending ticks, tracks}
//   {kind: 'play'} {kind: 'pause'} {kind: 'seek', seconds} {kind: 'mute', tracks: [track]}
//
// 'state' {playing, seconds, context}: the song's time in seconds at the audio context's time
// `context`; while playing it runs on with the context's clock, so that the page derives every
// later position from these two. 'ended' comes when the song has played to its last note's
// end (it is then paused there).
//
// A bank the SoundFont lacks (the Korg's bank 56 that varnel selects) falls back to the General
// MIDI sound of the same program, the first preset of that program in the SoundFont, as a GM
// module does; channel 10 plays the drum kit of its program.
//
// A muted track's note-ons are not played, and the notes it holds when it is muted are ended;
// its other events (programs, controllers) still go to the synthesizer, so that it sounds right
// again the moment it is unmuted.
import { BasicMIDI, SoundBankLoader, SpessaLog, SpessaSynthProcessor, SpessaSynthSequencer } from './spessasynth_core.js';

const NOTEON = 0x90;
const NOTEOFF = 0x80;

// The tempo changes of a parsed song, ascending, as the page's clock wants them.
function tempolist(midi) {
  return midi.tempoChanges.map(t => ({ tick: t.ticks, bpm: t.tempo })).reverse();
}

class SynthProcessor extends AudioWorkletProcessor {
  constructor({ processorOptions }) {
    super();
    SpessaLog.setLogLevel(false, false, false);
    this.synth = new SpessaSynthProcessor(sampleRate, { initialTime: currentTime });
    this.synth.soundBankManager.addSoundBank(SoundBankLoader.fromArrayBuffer(processorOptions.soundfont), 'gm');
    this.sequencer = new SpessaSynthSequencer(this.synth);
    this.sequencer.skipToFirstNoteOn = false; // the song's time is the file's, from tick 0
    this.sequencer.retriggerPausedNotes = false; // a note held over a pause is not struck again
    this.muted = new Set();
    this.sounding = new Map(); // track -> Set of channel * 128 + key, the notes it holds
    this.hookevents();
    this.sequencer.onEventCall = ({ type }) => {
      if (type === 'songEnded') this.port.postMessage({ kind: 'ended', ...this.state() });
    };
    this.port.onmessage = ({ data }) => this.handle(data);
    const { midi, muted, play } = processorOptions;
    if (midi) {
      this.load(midi);
      this.mute(muted || []);
      if (play) this.sequencer.play();
    }
  }

  // Every event the sequencer plays passes here with its track: a muted track's note-ons stop.
  hookevents() {
    const deliver = this.sequencer.processEvent;
    this.sequencer.processEvent = (event, track) => {
      const status = event.statusByte & 0xf0;
      if (status === NOTEON || status === NOTEOFF) {
        const note = (event.statusByte & 0x0f) * 128 + event.data[0];
        const on = status === NOTEON && event.data[1] > 0;
        if (on && this.muted.has(track)) return;
        let notes = this.sounding.get(track);
        if (!notes) this.sounding.set(track, notes = new Set());
        if (on) notes.add(note);
        else notes.delete(note);
      }
      deliver(event, track);
    };
  }

  load(bytes) {
    const midi = BasicMIDI.fromArrayBuffer(bytes);
    this.sounding.clear();
    this.sequencer.loadNewSongList([midi]);
    this.sequencer.pause();
    this.sequencer.currentTime = 0;
    return { duration: midi.duration, division: midi.timeDivision, tempos: tempolist(midi), tracks: midi.tracks.length };
  }

  mute(tracks) {
    this.muted = new Set(tracks);
    for (const track of this.muted) {
      const notes = this.sounding.get(track);
      if (!notes) continue;
      for (const note of notes) this.synth.noteOff(Math.floor(note / 128), note % 128);
      notes.clear();
    }
  }

  state() {
    return { playing: !this.sequencer.paused, seconds: this.sequencer.currentTime, context: currentTime };
  }

  handle(message) {
    switch (message.kind) {
      case 'load':
        this.port.postMessage({ kind: 'loaded', ...this.load(message.midi), ...this.state() });
        return;
      case 'play':
        if (this.sequencer.isFinished || this.sequencer.currentTime >= this.sequencer.duration) this.seek(0);
        this.sequencer.play();
        break;
      case 'pause':
        this.sequencer.pause();
        break;
      case 'seek':
        this.seek(message.seconds);
        break;
      case 'mute':
        this.mute(message.tracks);
        break;
      default:
        return;
    }
    this.port.postMessage({ kind: 'state', ...this.state() });
  }

  seek(seconds) {
    for (const notes of this.sounding.values()) notes.clear();
    const time = Math.min(Math.max(seconds, 0), this.sequencer.duration);
    this.sequencer.currentTime = time;
    // Paused, the sequencer would stand at its next event's time; it stands where it was asked
    // to, and plays that event when its time comes.
    if (this.sequencer.paused) this.sequencer.pausedTime = time;
    this.sequencer.isFinished = false;
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    this.sequencer.processTick();
    this.synth.process(left, right);
    return true;
  }
}

registerProcessor('varnel-synth', SynthProcessor);
