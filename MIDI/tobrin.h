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

#endif
