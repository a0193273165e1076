// The tempo map of a format 1 file: the tempo events of every track in time order, as a player
// and the merger meet them (of events at the same tick, the lower track's first, then the order
// within the track; the last one counts). A reader that lists one track after another follows
// it through steer(), which sets the reader's own clock for each delta time so that its
// milliseconds are those of the whole song, whichever track holds the tempo events.
#ifndef TEMPOMAP_H
#define TEMPOMAP_H

#include "tobrin.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class TempoMap {
  public:
    // The tempo before any tempo event, microseconds per quarter note.
    static constexpr int32_t STARTTEMPO = 500000;

    void clear() { changes_.clear(); }

    // A tempo event at tick `tick` of its track; tracks in file order, each in its own order.
    void add(uint32_t tick, int32_t tempo) { changes_.push_back({tick, tempo}); }

    // Puts the events gathered into time order; of those at one tick the last one counts.
    void finish() {
        std::stable_sort(changes_.begin(), changes_.end(),
                         [](const Change& a, const Change& b) { return a.tick < b.tick; });
        std::vector<Change> kept;
        for (const Change& c : changes_) {
            if (!kept.empty() && kept.back().tick == c.tick)
                kept.back() = c;
            else
                kept.push_back(c);
        }
        changes_.swap(kept);
    }

    // Before readtrack advances the clock of `reader` by the delta time `ticks` (from the
    // reader's deltatime handler): the delta is taken at the tempo in force after the previous
    // event. When a tempo change of the map falls inside the delta, the clock is advanced here
    // piece by piece, each at its tempo, and the tempo is set to 0 so that readtrack's own step
    // adds nothing.
    void steer(MidiReader& reader, uint32_t ticks) const {
        const uint32_t from = static_cast<uint32_t>(reader.units_);
        const uint32_t to = from + ticks;
        auto next = firstafter(from);
        reader.msperbeat_ = next == changes_.begin() ? STARTTEMPO : std::prev(next)->tempo;
        // A time past 2^32 ticks wraps around (to < from): taken as one piece.
        if (next == changes_.end() || next->tick >= to || to < from) return;
        // A piece of about an hour ends the track as such a delta would; its largepause, like
        // readtrack's, sees the time of the event that follows.
        reader.units_ = static_cast<int32_t>(to);
        uint32_t at = from;
        for (; next != changes_.end() && next->tick < to; ++next) {
            reader.advanceclock(next->tick - at, reader.millis_, reader.millifrac_);
            at = next->tick;
            reader.msperbeat_ = next->tempo;
        }
        reader.advanceclock(to - at, reader.millis_, reader.millifrac_);
        reader.units_ = static_cast<int32_t>(from);
        reader.msperbeat_ = 0;
    }

  private:
    struct Change {
        uint32_t tick;
        int32_t tempo; // in force from this tick on
    };

    // The first change after tick `tick`.
    std::vector<Change>::const_iterator firstafter(uint32_t tick) const {
        return std::upper_bound(changes_.begin(), changes_.end(), tick,
                                [](uint32_t t, const Change& c) { return t < c.tick; });
    }

    std::vector<Change> changes_;
};

#endif
