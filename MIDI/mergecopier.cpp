// MidiMergeCopier: a merger whose handlers write the merged event stream into an attached
// writer as one track of a format 0 file (the handlers it shares with the copier are in
// copyingreader.cpp). The writer is not owned.
//
// The pitch-bend range is not handled here: the reader's default turns it back into the three
// control changes with zero delta times, which the writer writes as the same bytes.
#include "tobrin.h"

MidiMergeCopier::MidiMergeCopier(const char* name, FILE* stream, char mode) {
    // The merger's open reads the header (with no writer yet) and allocates the track tables.
    open(name, stream, mode);
}

MidiMergeCopier::~MidiMergeCopier() {
    writer_ = nullptr;
}

// The output is one track of a format 0 file at the input's division; the input's format,
// track count and extra header bytes are not carried over.
void MidiMergeCopier::header(int16_t, int16_t, int16_t division) {
    if (!writer_) return;
    writer_->writeheader(0, 1, division);
    writer_->begintrack();
}

// The input's track boundaries leave no trace in the single output track.
void MidiMergeCopier::begintrack(int16_t, int32_t, int16_t) {}

void MidiMergeCopier::endtrack(int16_t) {}

// The single end of track, at the latest time any input track reached.
void MidiMergeCopier::endoffile() {
    if (writer_) writer_->endtrack();
}
