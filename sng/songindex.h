// The song file's event index: what a pattern call needs to find the events of one bar of a
// pattern that it can write, without reading the others again on every call, and which records
// of an unknown kind the run has already printed.
//
// The records. Every block lies at 16 x entry + base with base = 3718 - 16 x (entry of song 0,
// track 0), so every event record that a conversion reads starts at an offset 2 + 4 x g: g is
// the record's place on that grid. Records from the first one that the file does not hold
// whole on are unreadable: a read there is short.
//
// What a call of pattern bar k with time limit L does (as convertevents walks the block): the
// records before bar event k have no effect, end events among them included, except for bar 0,
// where those before the first bar event pass their continuations of tied notes to the note-off
// table (with a bar length of 0) and print their unknown records, and an end event among them
// ends the call; bar event k starts a bar of length C = the bar's length cut to L, and may call a
// pattern in turn; of the bar's records, those that play at a time of the bar (notes, controls,
// aftertouch, programs, pitch bends) count only when their time is below C, while continuations
// and unknown records always count; the next bar event, an end event, the block's end or the
// writer reaching the end time ends the call, and the first unreadable record that the walk
// would read stops the run.
//
// The index holds, built once per run from the song file's bytes and the address table, and of
// the records that lie in some pattern's block only (no pattern call reads any other, so a song
// with a few short patterns costs little to index, however long its tracks):
// - per pattern, its first record, the end of its block or the first unreadable record (where a
//   walk then fails) and its bar events;
// - the blocks' bar and end events, and the records between them cut into pieces at every bar
//   and end event and where every pattern's block ends, so that a bar of any pattern is a run of
//   whole pieces; each piece's timed records sorted by time, so that those below C are
//   the front of the piece's list;
// - per key, the continuations of that key in file order with running sums of what they add,
//   so that all continuations of a key between two timed records apply at once;
// - the unknown records not yet printed, as links to the next such record that skip printed
//   ones, so that a walk over printed records costs nothing (from the first pattern's block to
//   the end of the last: no other record is asked about);
// - the bar records of patterns that have made a call nested too deeply, which is reported once
//   for each such record, so that the warnings are bounded by the file, not by the calls.
// Its memory is a few words per record of the file, which the format bounds (1,052,278 bytes).
#ifndef SONGINDEX_H
#define SONGINDEX_H

#include "sng.h"

#include <array>
#include <cstdint>
#include <vector>

class SongFile;

// The offset of the record at grid place g, and the place of the record at offset ofs.
constexpr int32_t GRIDSTART = SNGDATAOFS % SNGEVENTSIZE;
inline int32_t gridoffset(uint32_t g) {
    return GRIDSTART + SNGEVENTSIZE * static_cast<int32_t>(g);
}
inline uint32_t gridplace(int32_t ofs) {
    return static_cast<uint32_t>((ofs - GRIDSTART) / SNGEVENTSIZE);
}

// What the continuations of one key between two events of a bar add to the note off they
// extend, taken together: the same as NoteOffTable::tie (noteoffs.h) on each of them in turn.
struct TieRun {
    uint32_t count = 0;     // continuations
    uint32_t tied = 0;      // of them, those tied on again (length TIE): a whole bar each
    uint32_t lengths = 0;   // the sum of the other lengths
    bool firstzero = false; // the first of the others has length 0
};

// Where a walk of a pattern's block can go.
struct PatternBlock {
    bool empty = true;     // no record is read (a size of 0 or less)
    uint32_t first = 0;    // the block's first record
    uint32_t end = 0;      // past its last record, or its first unreadable one
    bool fails = false;    // the record at end is unreadable: a walk that gets there fails
    int32_t failofs = 0;   // the offset whose read then comes up short
    uint32_t firstbar = 0; // the index of its first bar event among the file's
    uint32_t bars = 0;     // the bar events before end
};

class SongIndex {
  public:
    void build(const SongFile& file, const SngAddressTable& adr);
    void clear();
    bool built() const { return built_; }

    const PatternBlock& pattern(int16_t patno) const { return patterns_[patno]; }
    // The grid place of the file's bar event with this index.
    uint32_t bar(uint32_t index) const { return bars_[index]; }
    // The first end event in [from, limit), or limit when there is none.
    uint32_t endevent(uint32_t from, uint32_t limit) const;

    // The timed records of the bar body [from, to) with a time below limit, in file order; the
    // list stays as it is until the next call. A call with the arguments of the one before
    // gives the list it made: every level of a pattern that calls itself asks for one bar.
    const std::vector<uint32_t>& timedbelow(uint32_t from, uint32_t to, int32_t limit);

    // Whether any continuation lies in [from, to); what those of key add.
    bool tiesin(uint32_t from, uint32_t to) const;
    TieRun ties(int16_t key, uint32_t from, uint32_t to) const;

    // The first unknown record at or after g not yet printed (readable() when none), and the
    // mark that one has been printed.
    uint32_t nextunprinted(uint32_t g);
    bool unprinted(uint32_t g) { return nextunprinted(g) == g; }
    void markprinted(uint32_t g) {
        if (g >= printfirst_ && g < printend_) link(g) = g + 1;
    }

    uint32_t readable() const { return readable_; }

    // True the first time it is asked about the bar record at g, which makes a pattern call
    // nested too deeply: its warning is then due. A record outside every pattern's block is
    // always due (a track's own bars never make such a call).
    bool firstnestingwarning(uint32_t g);

  private:
    struct Tie {
        uint32_t place;
        uint32_t tied;      // tied continuations before this one (of its key)
        uint32_t lengths;   // the sum of the other lengths before this one
        uint32_t nextother; // the first continuation from this one on that is not tied
    };

    struct Span {
        uint32_t first, end; // places [first, end)
    };

    void locatepatterns(const SongFile& file, const SngAddressTable& adr);
    std::vector<Span> patternspans() const;
    void classify(const SongFile& file);
    void classifyrecord(const SongFile& file, uint32_t g, std::array<uint32_t, 128>& tied,
                        std::array<uint32_t, 128>& lengths);
    void countbars();
    void cutpieces();

    bool built_ = false;
    uint32_t readable_ = 0; // records 0 to readable_ - 1 are whole in the file
    std::array<PatternBlock, SNGPATTERNS> patterns_{};
    std::vector<uint32_t> bars_;
    std::vector<uint32_t> ends_;
    // Timed records as time << PLACEBITS | place, over the file, in file order until cut.
    std::vector<uint32_t> timed_;
    std::vector<uint32_t> cuts_;       // where the pieces begin, ascending, readable_ last
    std::vector<uint32_t> piecestart_; // per piece, its first entry in timed_; one more at the end
    std::vector<uint32_t> tieplaces_;  // every continuation, in file order
    std::array<std::vector<Tie>, 128> keyties_; // per key, with one closing entry
    // Over the places [printfirst_, printend_) that hold every pattern's block, and one more:
    // per place a link to the next unprinted unknown record, printend_ when there is none.
    uint32_t& link(uint32_t g) { return unprinted_[g - printfirst_]; }
    uint32_t printfirst_ = 0;
    uint32_t printend_ = 0;
    std::vector<uint32_t> unprinted_;
    std::vector<bool> nestingwarned_; // over the same places, from the first warning on
    // The list timedbelow gave last, and its arguments.
    struct TimedList {
        std::vector<uint32_t> places;
        uint32_t from = 0, to = 0;
        int32_t limit = 0;
        bool made = false;
    } timedlist_;
};

#endif
