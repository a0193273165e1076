// tobrin: a Standard MIDI File library. This is the one header a program includes; it brings in
// one header for each part, and each of those opens with what a user of its classes must know:
//
//   midistream.h   MidiFile         the byte stream under every class, over a file or memory
//   midiwriter.h   MidiWriter       writes a Standard MIDI File
//   midiwritercursor.h  tobrin::WriterCursor  appends channel events without a call
//   midisysex.h                     the stored reset messages, measuring and matching messages
//   midibytes.h                     the names of status bytes, meta types and controllers
//   midinames.h                     General MIDI names of notes, drum sounds and programs
//   midireader.h   MidiReader       push parser: one virtual handler per chunk, delta time, event
//   midimerger.h   MidiMerger       a reader that delivers the events of all tracks in time order
//   midihandlersonly.h  tobrin::HandlersOnly  the base of a reader or merger that only handles
//   miditrackevents.h   tobrin::TrackEvents   a track's events one by one, without handlers
//   midicopiers.h  MidiCopier       a reader that copies what it reads into a writer
//                  MidiMergeCopier  a merger that writes what it reads as a format 0 file
//
// And the layer in namespace tobrin over the same core, for a program that wants a file as
// values (tobrin/, each header says more):
//
//   tobrin/file.h     tobrin::File, read()  a whole file in memory, tracks of events at
//                                           absolute ticks; merged(), tempomap(), notes(),
//                                           save() to a path without a partial file, bytes()
//   tobrin/input.h    tobrin::Input         a file read event by event (TrackEvents), streaming
//   tobrin/output.h   tobrin::Output        a file written event by event, to a path or memory
//   tobrin/event.h    tobrin::Event, Track  typed events; tobrin/channel.h tobrin::Channel, 1 to 16
//   tobrin/result.h   tobrin::Result, Error damage and its offset as values; tobrin::Policy
//   tobrin/tempomap.h tobrin::TempoMap      seconds at any tick; tobrin/notepairs.h the notes
//
// Time in seconds. A format 0 or 1 file's song time (the time every track shares, on the file's
// tempo map) comes from MidiMerger, whose handlers see the events of all tracks in time order
// with the clock of the whole file. A plain MidiReader times each track on the tempi met so far
// in the file (track time: in format 1, a track read after another starts at that one's last
// tempo), which is right for format 2 and for reading one track. In an event handler the clock
// is millis_ whole milliseconds and millifrac_ parts of fracpermilli_ in one. Every note-on's
// start in seconds (examples/noteseconds.cpp in the sources is this program with its checks):
//
//   struct NoteSeconds : MidiMerger {
//       using MidiMerger::MidiMerger;
//       void noteon(int16_t channel, int16_t note, int16_t velocity) override {
//           double millis = millis_ + (fracpermilli_ ? double(millifrac_) / fracpermilli_ : 0);
//           std::printf("%.6f %d %d %d\n", millis / 1000, channel + 1, note, velocity);
//       }
//   };
//   int main(int, char** argv) {
//       NoteSeconds notes(argv[1], nullptr, MidiFile::READWINDOW);
//       return notes.isopen() && notes.readfile() ? 0 : 1;
//   }
//
// The headers named *_detail.h hold the library's inline fast paths and private state; nothing in
// them is needed to use the library.
//
// All arithmetic is on fixed-width 16-bit and 32-bit integers. Data bytes travel as 16-bit
// integers holding 0 to 255. Everything the library writes is big-endian.
//
// The data members and the virtual operations of every class are declared in a fixed order, and
// that order is part of the interface, not of the layout of the text: it is the order in which
// the members lie in an object and the operations in its virtual table, which classes derived by
// users and programs built against these headers depend on. Members and operations are only ever
// added after the existing ones.
#ifndef TOBRIN_H
#define TOBRIN_H

#include "midibytes.h"
#include "midicopiers.h"
#include "midihandlersonly.h"
#include "midimerger.h"
#include "midinames.h"
#include "midireader.h"
#include "midistream.h"
#include "midisysex.h"
#include "miditrackevents.h"
#include "midiwriter.h"
#include "midiwritercursor.h"
#include "tobrin/file.h"
#include "tobrin/input.h"
#include "tobrin/output.h"

#endif
