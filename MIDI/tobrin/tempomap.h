/// @file
/// tobrin::TempoMap: the real time at any tick of a file.
#ifndef TOBRIN_LAYER_TEMPOMAP_H
#define TOBRIN_LAYER_TEMPOMAP_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tobrin {

/// The tempo map of a whole Standard MIDI File: the real time at any tick, from the tempo
/// events of every track in the order a player meets them (by tick; at one tick in track
/// order, then in file order, so that the last one wins), as midiroll's seconds scale needs it
/// and as a listing of a format 1 file's real times needs it. tobrin::tempomap() makes one
/// from a File.
///
/// Exact integer arithmetic, as the reader's own clock: the real time at tick t is kept as
/// microseconds times units(), the sum over the tempo spans of ticks times tempo, so nothing is
/// rounded until a caller asks for whole microseconds or milliseconds (truncated, as the
/// reader's clock is) or seconds. For a file of one track, millis() gives what the reader's
/// millis_ gives at that tick. Ticks below 2^32 at tempi below 2^24 microseconds per quarter
/// note sum to less than 2^56: no overflow.
///
/// With a division in the SMPTE form (top bit set: frames per second, ticks per frame) a tick
/// lasts 1 / (frames per second * ticks per frame) seconds whatever the tempo events say; 29
/// frames per second is the 29.97 of drop-frame time code. A division of 0 gives no time.
///
/// Memory: 16 bytes per tempo event. Ticks asked for in ascending order cost no search.
class TempoMap {
  public:
    /// Microseconds per quarter note before the first tempo event.
    static constexpr uint32_t STARTTEMPO = 500000;

    /// The header's division word.
    explicit TempoMap(int16_t division);

    /// A tempo event (microseconds per quarter note) at its tick; the tracks in file order, each
    /// track's events in file order. Then finish() once.
    void add(uint32_t tick, uint32_t msperbeat);
    /// A sequence of its own begins at `tick` (a track of a format 2 file drawn after the one
    /// before): STARTTEMPO from there until its own tempo events, added after this.
    void restart(uint32_t tick) { add(tick, STARTTEMPO); }
    /// Builds the spans from the events added; once, before any question.
    void finish();

    /// The divisor of scaledmicros(): microseconds = scaledmicros / units. 0: no time at all.
    uint64_t units() const { return units_; }
    /// The real time at the tick in microseconds times units(), exact.
    uint64_t scaledmicros(uint32_t tick) const;
    /// The real time at the tick in whole microseconds (truncated).
    uint64_t micros(uint32_t tick) const;
    /// The real time at the tick in whole milliseconds (truncated).
    uint64_t millis(uint32_t tick) const;
    /// The real time at the tick in seconds, as near as a double holds it (0 with no time).
    double seconds(uint32_t tick) const;
    /// The first tick whose real time is at least `micros`; UINT32_MAX when no tick is that late
    /// (time stands still after a tempo of 0, or the time lies past tick 2^32 - 1).
    uint32_t tickat(uint64_t micros) const;

    /// The tempo spans: one from tick 0 plus one per tick that holds tempo events.
    size_t spans() const { return spans_.size(); }

  private:
    struct Span {
        uint32_t tick;   // where the span begins
        uint32_t rate;   // scaled microseconds per tick
        uint64_t scaled; // the real time at its first tick, scaled
    };
    struct Event {
        uint32_t tick;
        uint32_t msperbeat;
    };
    const Span& spanat(uint32_t tick) const;

    uint64_t units_ = 0;
    bool fixed_ = false; // SMPTE: tempo events do not count
    uint32_t initialrate_ = 0;
    std::vector<Event> events_; // until finish()
    std::vector<Span> spans_;
    mutable size_t hint_ = 0; // the span of the last tick asked for
};

} // namespace tobrin

#endif
