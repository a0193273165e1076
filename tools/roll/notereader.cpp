// Notes paired track by track: a track ends at its endtrack, at the next track's begintrack (a
// track cut short by a large pause has no endtrack) or at the end of the reading.
#include "notereader.h"

#include <algorithm>
#include <limits>

NoteReader::NoteReader(const char* name, FILE* stream, uint32_t track)
    : MidiReader(name, stream, READWHOLE), chosen_(track),
      pairs_([this](const tobrin::Note& n) { note(n, track_); }) {
    takestream();
}

int NoteReader::readfile() {
    const int whole = MidiReader::readfile();
    closetrack();
    return whole;
}

void NoteReader::begintrack(int16_t, int32_t, int16_t) {
    closetrack();
    ++track_;
    start_ = format_ == 2 ? sequencestart(track_) : 0;
    trackopen_ = true;
}

void NoteReader::endtrack(int16_t) {
    closetrack();
}

uint32_t NoteReader::axistick() const {
    const uint64_t tick = uint64_t{start_} + static_cast<uint32_t>(units_);
    return static_cast<uint32_t>(std::min<uint64_t>(tick, std::numeric_limits<uint32_t>::max()));
}

void NoteReader::noteon(int16_t channel, int16_t note, int16_t velocity) {
    if (chosen()) pairs_.noteon(channel, note, velocity, axistick());
}

void NoteReader::noteoff(int16_t channel, int16_t note, int16_t) {
    if (chosen()) pairs_.noteoff(channel, note, axistick());
}

void NoteReader::trackdone(uint32_t) {}

void NoteReader::closetrack() {
    if (!trackopen_) return;
    trackopen_ = false;
    pairs_.endtrack(openend(track_));
    trackdone(track_);
}
