// The pending note-off table. A note's note on is written at once; its note off waits here,
// with the tick at which it falls due, until the conversion is about to write something later.
// A note tied over a bar line is held: its note off waits for the continuation in the next bar
// to tell how much longer it sounds.
#ifndef NOTEOFFS_H
#define NOTEOFFS_H

#include "output.h"
#include "sng.h"
#include "songindex.h"
#include "varnelcheck.h"

#include <bit>
#include <cstdint>

// An entry's fields mean something while it is in use (its bit in noteoffsused); a free
// entry keeps what it last held, which nothing reads.
struct NoteOff {
    int32_t time = 0; // due tick from the start of the MIDI track
    SngNote note;     // the note whose note on was written; its key is switched off
    // Waits for a continuation: set when a note tied over the bar line is added, cleared when a
    // continuation gives the rest of its length.
    bool held = false;
};

constexpr int16_t MAXNOTEOFFS = 50;
static_assert(MAXNOTEOFFS < 64, "one bit of a 64-bit set for each entry, and the top one free");
// A flush limit that admits every entry, held ones included.
constexpr uint32_t ALLNOTEOFFS = 0xFFFFFFFFu;

extern NoteOff noteoffs[MAXNOTEOFFS];
extern int32_t nextnoteofftime; // due tick of the earliest entry, 0 when none
extern int16_t nextnoteoff;     // index of the earliest entry, -1 when none
// The due tick of the earliest entry as a flush compares it (unsigned), or NOTEOFFSNONE when
// there is none: above every flush limit, so that the test before an event is one comparison.
extern uint64_t nextnoteoffdue;
constexpr uint64_t NOTEOFFSNONE = uint64_t{1} << 32;
// Bit i set: noteoffs[i] is in use. The searches for a free entry, for the end of the entries in
// use and for the earliest entry visit the entries in use only, never the free ones among them.
extern uint64_t noteoffsused;
// Entries in use lie below this index (with holes): the end of the last entry in use.
inline int16_t noteoffcount() {
    // The set shifted up with its lowest bit set is never empty, so that its width is found
    // without the test for an empty set (the table's 50 bits leave the top one free).
    return static_cast<int16_t>(std::bit_width(noteoffsused << 1 | 1) - 1);
}
// Whether noteoffs[i] is in use.
inline bool inuse(int16_t i) {
    return (noteoffsused >> i & 1) != 0;
}

// The first free entry of a table grown to its full count; none stops the run.
int16_t freeentryinfull();

namespace noteoffdetail {

// The earliest entry is i (-1 for none), due at time; the due tick a flush compares goes with it.
inline void setnext(int16_t i, int32_t time) {
    nextnoteoff = i;
    nextnoteofftime = time;
    nextnoteoffdue = i < 0 ? NOTEOFFSNONE : static_cast<uint32_t>(time);
}

// Frees entry i, one in use, without looking for the earliest again.
inline void freeentry(int16_t i) {
    noteoffsused &= ~(uint64_t{1} << i); // the free entries at the end leave the count
}

} // namespace noteoffdetail

// Stores the note off of note, due at time. A full table stops the run. Inline: every note
// converted adds one.
inline void addnoteoff(int32_t time, const SngNote& note) {
    // Below the full count the table grows at its end; holes are reused only once it is full.
    const int16_t end = noteoffcount();
    const int16_t i = end < MAXNOTEOFFS ? end : freeentryinfull();
    NoteOff& entry = noteoffs[i];
    entry.time = time;
    entry.note = note;
    entry.held = note.len == TIE;
    noteoffsused |= uint64_t{1} << i;
    // The earliest entry stays unless the new one is strictly earlier.
    if (nextnoteoff < 0 || time < nextnoteofftime) noteoffdetail::setnext(i, time);
}
// Recomputes the earliest entry (lowest index among equal times); gives its due time. Inline:
// every note off written looks for the next.
[[gnu::always_inline]] inline int32_t findnextnoteoff() {
    // The entries in use in index order: the first of the earliest due time wins.
    int16_t earliest = -1;
    int32_t time = 0;
    for (uint64_t left = noteoffsused; left != 0; left &= left - 1) {
        const int16_t i = static_cast<int16_t>(std::countr_zero(left));
        if (earliest < 0 || noteoffs[i].time < time) {
            earliest = i;
            time = noteoffs[i].time;
        }
    }
    noteoffdetail::setnext(earliest, time);
    return time;
}
// Extends the note off of the note that a continuation (time TIE) continues; barlength is the
// continuation's bar. A continuation whose key has no entry is dropped.
void tienoteoff(const SngNote& note, int16_t barlength);
// Applies run (songindex.h) to the note off that tienoteoff would extend for key, if there is one;
// true when there is. The caller recomputes the earliest entry (findnextnoteoff) once it has
// applied the runs of every key.
bool tienoteoffs(int16_t key, const TieRun& run, int16_t barlength);
// Frees entry i (below noteoffcount()).
inline void removenoteoff(int16_t i) {
    VARNEL_CHECK(i < noteoffcount(), "i < noteoffcount");
    noteoffdetail::freeentry(i);
    if (i == nextnoteoff) findnextnoteoff();
}
// Writes the note offs due by limit on channel, in time order, the earliest being due by limit.
// Inline: the conversion's own loop takes it without a call. With attime the limit is a time of
// the walk, never ALLNOTEOFFS.
template <bool attime = false>
[[gnu::always_inline]] inline void writedueoffs(SongCursor& out, int16_t channel, uint32_t limit) {
    while (nextnoteoffdue <= limit) {
        const int16_t i = nextnoteoff;
        const NoteOff& entry = noteoffs[i];
        // A held note waits for its continuation, and everything due after it waits too, until
        // the writer has passed its time without a continuation releasing it.
        const bool takesall = !attime && limit == ALLNOTEOFFS;
        if (entry.held && !takesall && out.now() <= entry.time) break;
        if constexpr (attime)
            advancewithin(out, entry.time); // due by the limit, a time of the walk
        else
            advanceto(out, entry.time);
        out.noteoff(channel, entry.note.key);
        noteoffdetail::freeentry(i); // the earliest, in use: below the count
        findnextnoteoff();
    }
}
// Writes every note off due by limit on channel (the track's, 0 to 15), in time order, and
// brings the writer to limit (unless limit is ALLNOTEOFFS). Inline: the conversion flushes
// before nearly every event it writes, and mostly finds nothing due.
[[gnu::always_inline]] inline void flushnoteoffs(SongCursor& out, int16_t channel, uint32_t limit) {
    if (nextnoteoffdue <= limit) writedueoffs(out, channel, limit);
    if (limit != ALLNOTEOFFS) advanceto(out, static_cast<int32_t>(limit));
}
// The same for a time within a bar of the walk (an event's, a bar's end), which lies far below
// ALLNOTEOFFS: a track's bars, of 24 to 3072 ticks each, end by TRACKTICKS from its start, and a
// pattern's bar lies within its caller's.
[[gnu::always_inline]] inline void flushnoteoffsto(SongCursor& out, int16_t channel,
                                                   uint32_t time) {
    if (nextnoteoffdue <= time) writedueoffs<true>(out, channel, time);
    advancewithin(out, static_cast<int32_t>(time));
}
// The same through the run's writer.
inline void flushnoteoffs(int16_t channel, uint32_t limit) {
    midi->throughcursor([&](SongCursor& out) { flushnoteoffs(out, channel, limit); });
}
// Frees every entry: the table as at program start.
void clearnoteoffs();

#endif
