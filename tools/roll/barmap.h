// The bars of a MIDI file, from its time signatures: where each bar begins, as a player or a
// notation program counts them.
//
// Bar 1 begins at tick 0 in 4/4 until a time signature says otherwise. A time signature takes
// effect at its tick: at a bar line it sets the meter from that bar on; inside a bar it ends
// that bar there (the bar is cut short) and a bar of the new meter begins at its tick. At one
// tick the last time signature (in track order, then file order) wins. A bar of N/D lasts
// N * 4 * division / D ticks, truncated; a time signature whose bars would last no tick (a
// numerator of 0, a tiny division) is left out. A division in the SMPTE form (or 0) has no
// quarter notes, so no bars.
//
// Memory: 20 bytes per change of meter.
#ifndef BARMAP_H
#define BARMAP_H

#include <cstdint>
#include <vector>

class BarMap {
  public:
    explicit BarMap(int16_t division);

    // A time signature at its tick; the tracks in file order. Then finish() once.
    void add(uint32_t tick, int16_t numerator, int16_t denominator);
    // A sequence of its own begins at `tick` (a track of a format 2 file drawn after the one
    // before): a bar begins there in 4/4, as at tick 0, until its own time signatures, added
    // after this.
    void restart(uint32_t tick);
    void finish();

    bool hasbars() const { return !runs_.empty(); }
    // The bar (from 1) that holds the tick; 1 without bars.
    uint32_t barat(uint32_t tick) const;
    // The tick where bar n (from 1) begins; UINT32_MAX for bars that begin past tick 2^32 - 1.
    uint32_t barstart(uint32_t bar) const;

    // A run of bars of one meter: the meter changes at its first bar.
    struct Run {
        uint32_t tick;     // where its first bar begins
        uint32_t firstbar; // that bar's number
        uint32_t length;   // ticks per bar
        int16_t numerator;
        int16_t denominator;
    };
    const std::vector<Run>& runs() const { return runs_; }
    // The run that holds bar n (from 1); there must be bars.
    const Run& runofbar(uint32_t bar) const;

  private:
    struct Signature {
        uint32_t tick;
        int16_t numerator;
        int16_t denominator;
    };
    void apply(const Signature& s);
    uint32_t barlength(int16_t numerator, int16_t denominator) const;

    int16_t division_;
    std::vector<Signature> signatures_; // until finish()
    std::vector<Run> runs_;
};

#endif
