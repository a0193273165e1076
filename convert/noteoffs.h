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

// One pending note off.
struct NoteOff {
    int32_t time = 0; // due tick from the start of the MIDI track
    // The key of the note whose note on was written: it is switched off. Only the key: the
    // rest of the note is never read again, and copying it whole into each entry costs clang
    // (callgrind, make bench's varnel row: 40.2 against 36.7 instructions per SNG byte; g++
    // 33.8 against 33.6).
    int16_t key = 0;
    // Waits for a continuation: set when a note tied over the bar line is added, cleared when a
    // continuation gives the rest of its length.
    bool held = false;
};

constexpr int16_t MAXNOTEOFFS = 50;
static_assert(MAXNOTEOFFS < 64, "one bit of a 64-bit set for each entry, and the top one free");
// A flush limit that admits every entry, held ones included.
constexpr uint32_t ALLNOTEOFFS = 0xFFFFFFFFu;
// The due tick of no entry as a flush compares it: above every flush limit, so that the test
// before an event is one comparison.
constexpr uint64_t NOTEOFFSNONE = uint64_t{1} << 32;

// The table of a run (one track at a time), empty when made. Its invariants: an entry is in use
// exactly when its bit of the set is; entries in use lie below count() (with holes); the
// earliest entry is the one in use with the lowest due time, the lowest index among equal ones,
// and its due tick as a flush compares it (unsigned) is due(), NOTEOFFSNONE when none is in use.
// The searches for a free entry, for the end of the entries in use and for the earliest entry
// visit the entries in use only, never the free ones among them.
class NoteOffTable {
  public:
    // Entries in use lie below this index: the end of the last entry in use.
    int16_t count() const {
        // The set shifted up with its lowest bit set is never empty, so that its width is found
        // without the test for an empty set (the table's 50 bits leave the top one free).
        return static_cast<int16_t>(std::bit_width(used_ << 1 | 1) - 1);
    }
    bool inuse(int16_t i) const { return (used_ >> i & 1) != 0; }
    const NoteOff& entry(int16_t i) const { return entries_[i]; }
    // The earliest entry, -1 when none; its due tick (0 when none); that tick as a flush
    // compares it.
    int16_t earliest() const { return next_; }
    int32_t earliesttime() const {
        return next_ < 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(due_));
    }
    uint64_t due() const { return due_; }

    // Stores the note off of note, due at time. A full table stops the run. Inline: every note
    // converted adds one.
    inline void add(int32_t time, const SngNote& note);
    // Recomputes the earliest entry (lowest index among equal times); gives its due time.
    // Inline: every note off written looks for the next.
    [[gnu::always_inline]] inline int32_t findnext();
    // Extends the note off of the note that a continuation (time TIE) continues; barlength is
    // the continuation's bar. A continuation whose key has no entry is dropped.
    void tie(const SngNote& note, int16_t barlength);
    // Applies run (songindex.h) to the note off that tie would extend for key, if there is one;
    // true when there is. The caller recomputes the earliest entry (findnext) once it has
    // applied the runs of every key.
    bool tieruns(int16_t key, const TieRun& run, int16_t barlength);
    // Frees entry i (below count()).
    inline void remove(int16_t i);

    // Writes every note off due by limit on channel (the track's, 0 to 15), in time order, and
    // brings the writer to limit (unless limit is ALLNOTEOFFS). Inline: the conversion flushes
    // before nearly every event it writes, and mostly finds nothing due.
    [[gnu::always_inline]] inline void flush(SongCursor& out, int16_t channel, uint32_t limit);
    // The same for a time within a bar of the walk (an event's, a bar's end), which lies far
    // below ALLNOTEOFFS: a track's bars, of 24 to 3072 ticks each, end by TRACKTICKS from its
    // start, and a pattern's bar lies within its caller's.
    [[gnu::always_inline]] inline void flushto(SongCursor& out, int16_t channel, uint32_t time);
    // The same as flush through the writer.
    void flush(SongWriter& writer, int16_t channel, uint32_t limit) {
        writer.throughcursor([&](SongCursor& out) { flush(out, channel, limit); });
    }

  private:
    // The first free entry of a table grown to its full count; none stops the run.
    int16_t freeentryinfull() const;
    int16_t findkey(int16_t key) const;
    // The earliest entry is i (-1 for none), due at time.
    void setnext(int16_t i, int32_t time) {
        next_ = i;
        due_ = i < 0 ? NOTEOFFSNONE : static_cast<uint32_t>(time);
    }
    // Frees entry i, one in use, without looking for the earliest again.
    void freeentry(int16_t i) {
        used_ &= ~(uint64_t{1} << i); // the free entries at the end leave the count
    }
    // Writes the note offs due by limit on channel, in time order, the earliest being due by
    // limit. With attime the limit is a time of the walk, never ALLNOTEOFFS.
    template <bool attime>
    [[gnu::always_inline]] inline void writedue(SongCursor& out, int16_t channel, uint32_t limit);

    // An entry's fields mean something while it is in use; a free entry keeps what it last
    // held, which nothing reads.
    NoteOff entries_[MAXNOTEOFFS];
    uint64_t used_ = 0;           // bit i set: entries_[i] is in use
    uint64_t due_ = NOTEOFFSNONE; // the earliest entry's due tick, unsigned
    int16_t next_ = -1;           // the earliest entry
};

inline void NoteOffTable::add(int32_t time, const SngNote& note) {
    // Below the full count the table grows at its end; holes are reused only once it is full.
    const int16_t end = count();
    const int16_t i = end < MAXNOTEOFFS ? end : freeentryinfull();
    NoteOff& entry = entries_[i];
    entry.time = time;
    entry.key = note.key;
    entry.held = note.len == TIE;
    used_ |= uint64_t{1} << i;
    // The earliest entry stays unless the new one is strictly earlier.
    if (next_ < 0 || time < earliesttime()) setnext(i, time);
}

[[gnu::always_inline]] inline int32_t NoteOffTable::findnext() {
    // The entries in use in index order: the first of the earliest due time wins.
    int16_t earliest = -1;
    int32_t time = 0;
    for (uint64_t left = used_; left != 0; left &= left - 1) {
        const int16_t i = static_cast<int16_t>(std::countr_zero(left));
        if (earliest < 0 || entries_[i].time < time) {
            earliest = i;
            time = entries_[i].time;
        }
    }
    setnext(earliest, time);
    return time;
}

inline void NoteOffTable::remove(int16_t i) {
    VARNEL_CHECK(i < count(), "i < noteoffcount");
    freeentry(i);
    if (i == next_) findnext();
}

template <bool attime>
[[gnu::always_inline]] inline void NoteOffTable::writedue(SongCursor& out, int16_t channel,
                                                          uint32_t limit) {
    while (due_ <= limit) {
        const int16_t i = next_;
        const NoteOff& entry = entries_[i];
        // A held note waits for its continuation, and everything due after it waits too, until
        // the writer has passed its time without a continuation releasing it.
        const bool takesall = !attime && limit == ALLNOTEOFFS;
        if (entry.held && !takesall && out.now() <= entry.time) break;
        if constexpr (attime)
            advancewithin(out, entry.time); // due by the limit, a time of the walk
        else
            advanceto(out, entry.time);
        out.noteoff(channel, entry.key);
        freeentry(i); // the earliest, in use: below the count
        findnext();
    }
}

[[gnu::always_inline]] inline void NoteOffTable::flush(SongCursor& out, int16_t channel,
                                                       uint32_t limit) {
    if (due_ <= limit) writedue<false>(out, channel, limit);
    if (limit != ALLNOTEOFFS) advanceto(out, static_cast<int32_t>(limit));
}

[[gnu::always_inline]] inline void NoteOffTable::flushto(SongCursor& out, int16_t channel,
                                                         uint32_t time) {
    if (due_ <= time) writedue<true>(out, channel, time);
    advancewithin(out, static_cast<int32_t>(time));
}

#endif
