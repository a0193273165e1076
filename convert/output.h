// The output side of a run: its one MidiWriter, the order of the MIDI file, and completing the
// file so that only a finished conversion creates or replaces the output.
#ifndef OUTPUT_H
#define OUTPUT_H

#include "songwriter.h"

#include <cstdint>

class OutputFile;
class SongRun;

// Gives the run its writer on the output named midname, bounded to `bound` bytes; 0 when it is
// ready, else the exit status after the message that names the output.
int createwriter(SongRun& run, OutputFile& out, const char* midname, int32_t bound);
// The MIDI file of song songno: the header, the master track, one track per non-empty track.
// Once the writer's bound is passed, no more tracks are written.
void writesong(SongRun& run, int16_t songno);
// Completes the file and releases the run's writer. A converted song is moved into place; a run
// that converted nothing, met a write error or passed the writer's bound leaves no output
// (status 1; the bound's message names song songno). Gives the exit status.
int finishwriter(SongRun& run, OutputFile& out, const char* midname, bool converted,
                 int16_t songno);

// Brings the writer forward to an absolute tick of the open track. When the writer is already
// at or past it, nothing happens: time never runs backwards in a track. Inline: the conversion
// brings the writer to the time of nearly every event it writes.
[[gnu::always_inline]] inline void advanceto(SongCursor& out, int32_t time) {
    const int32_t now = out.now();
    if (time > now) out.addtime(static_cast<uint32_t>(time) - static_cast<uint32_t>(now));
}
// The same to a time of the walk (see NoteOffTable::flushto): a track's bars end by TRACKTICKS and
// a pattern's bar lies within its caller's, at most MAXPATTERNDEPTH deep, so that such a time lies
// within some 8.5 million ticks of the track's start, and the pause to it never needs the warning
// of a pause beyond LARGESTDELTA (16.7 million ticks).
[[gnu::always_inline]] inline void advancewithin(SongCursor& out, int32_t time) {
    const int32_t now = out.now();
    if (time > now) out.addshorttime(static_cast<uint32_t>(time) - static_cast<uint32_t>(now));
}
inline void advanceto(SongWriter& writer, int32_t time) {
    writer.throughcursor([&](SongCursor& out) { advanceto(out, time); });
}

#endif
