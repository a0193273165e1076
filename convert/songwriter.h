// The converter's writer: a MidiWriter that gathers its windows into blocks, and the cursor
// through which the conversion's walk writes the note ons, note offs and other channel events
// that make up nearly all of a song's events.
#ifndef SONGWRITER_H
#define SONGWRITER_H

#include "tobrin.h"

#include <cstdint>
#include <cstdio>

// The run's writer gathers its windows into blocks, so that a song reaches the file in a few
// large writes. Its write errors still come one for each window that failed, where window
// writes would put them among the report's lines: every report line writes the gathered blocks
// first (see report.cpp).
class SongWriter final : public MidiWriter {
  public:
    SongWriter(const char* name, FILE* stream) : MidiWriter(name, stream) {}
    void startblocks() { writeinblocks(); }

    // writenoteon and writenoteoff (velocity 0) of a note of a track, whose setup events have
    // already checked the channel (a channel above 15 stops the run at the first of them).
    inline void noteon(int16_t channel, int16_t key, int16_t velocity);
    inline void noteoff(int16_t channel, int16_t key);
    // writecontrol, writechannelpressure, writeprogram and writepitchbend of a track's event
    // (its channel checked by the setup as above).
    inline void control(int16_t channel, int16_t controller, int16_t value);
    inline void channelpressure(int16_t channel, int16_t pressure);
    inline void program(int16_t channel, int16_t program);
    inline void pitchbend(int16_t channel, int16_t value);

    // step(cursor) through a cursor of its own, settled after it: for a step or two of the
    // conversion outside a block's walk.
    template <class Step> void throughcursor(Step step);
};

// The cursor through which the conversion's walk writes (see midiwritercursor.h): the writer's
// state in the walk's own variables, so that the bytes it stores into the window are not taken
// for any of the writer's members. Anything else that uses the writer (its general step, a
// report line, a pattern's conversion) comes after a settle() and is followed by a take().
using SongCursor = tobrin::WriterCursor;

// The steps through a cursor of their own.
template <class Step> inline void SongWriter::throughcursor(Step step) {
    tobrin::WriterCursor c(*this);
    step(c);
    c.settle();
}
inline void SongWriter::noteon(int16_t channel, int16_t key, int16_t velocity) {
    throughcursor([&](SongCursor& c) { c.noteon(channel, key, velocity); });
}
inline void SongWriter::noteoff(int16_t channel, int16_t key) {
    throughcursor([&](SongCursor& c) { c.noteoff(channel, key); });
}
inline void SongWriter::control(int16_t channel, int16_t controller, int16_t value) {
    throughcursor([&](SongCursor& c) { c.control(channel, controller, value); });
}
inline void SongWriter::channelpressure(int16_t channel, int16_t pressure) {
    throughcursor([&](SongCursor& c) { c.channelpressure(channel, pressure); });
}
inline void SongWriter::program(int16_t channel, int16_t program) {
    throughcursor([&](SongCursor& c) { c.program(channel, program); });
}
inline void SongWriter::pitchbend(int16_t channel, int16_t value) {
    throughcursor([&](SongCursor& c) { c.pitchbend(channel, value); });
}

#endif
