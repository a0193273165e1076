// Inputs whose runs last long enough to be interrupted mid-run: a song whose conversion writes
// tens of megabytes from a file of some 80 KB (every bar of every track calls a long pattern),
// and a MIDI file of tens of megabytes.
#ifndef LARGEINPUTS_H
#define LARGEINPUTS_H

#include "testutil.h"

namespace largeinputs {

// Sixteen tracks of `calls` bars, each bar calling pattern 0, whose one bar holds 2000
// controller events: about calls x 128 KB of MIDI.
testutil::Bytes longsong(int calls = 500);

// A format 1 file of sixteen tracks, each `notes` notes of one tick: about notes x 128 bytes.
testutil::Bytes longmidi(int notes = 200000);

} // namespace largeinputs

#endif
