// MidiReader: the real-time clock of the track being read and the conversions between ticks,
// milliseconds and microseconds. Integer arithmetic only: the clock is whole milliseconds plus
// a remainder in units of 1/fracpermilli_ ms (1/(unitsperbeat_ * 1000) ms for ticks per quarter
// note), so every tick adds exactly msperbeat_ units and nothing drifts.
//
// The arithmetic is unsigned 32-bit with the products taken modulo 2^32, except for three
// values taken in 64 bits, which give the same results wherever 32 bits would not wrap: the
// product of the hour test, the fraction summed over a step of the clock, and the fraction
// units of a time difference. So the clock advances in one step, a fast tempo cannot hide an
// hour-long pause, and clocktounits() costs the same for any distance.
//
// A division word in the SMPTE form (top bit set: frames per second and ticks per frame) gives
// ticks of one real length whatever the tempo. The fraction units are then 1/N ms for N ticks a
// second (N ticks in 100 seconds at the 29.97 frames a second of drop-frame time code), so that
// a tick is a whole number of them too (1000, or 100000) and the clock is as exact as for ticks
// per quarter note; tempo events still set msperbeat_ but do not change the tick.
// unitstomicros() and microstounits() keep their formulas, with the division word as a tick
// count: for such a division their results are no real times.
#include "midibytes.h"
#include "midicheck.h"
#include "tobrin.h"

#include <cstdint>

namespace {

using tobrin::LARGESTDELTA;

// About an hour of real time, in whole milliseconds per thousand ticks.
constexpr uint32_t LARGEPAUSE = 3600;

} // namespace

void MidiReader::advanceclockfully(uint32_t ticks, int32_t& ms, int32_t& fr) {
    uint32_t millis = static_cast<uint32_t>(millis_);
    uint64_t frac = static_cast<uint32_t>(millifrac_);
    ms = millis_;
    fr = millifrac_;
    if (ticks == 0 || fracpermilli_ == 0) return;
    const uint32_t permilli = static_cast<uint32_t>(fracpermilli_);
    if (static_cast<uint32_t>(msperbeat_) != ticklength_.tempo || permilli != ticklength_.permilli)

        newtick();
    const uint32_t q = ticklength_.millis; // whole milliseconds per tick
    const uint32_t r = ticklength_.frac;   // and the fraction units over them

    if (ticks > LARGESTDELTA || uint64_t{ticks / 1000} * q >= LARGEPAUSE) {
        largeadvance(ticks, ms, fr);
        return;
    }
    millis += q * ticks;
    if (r != 0) {
        frac += uint64_t{r} * ticks;
        tobrin::detail::carrymillis(millis, frac, permilli);
    }
    ms = static_cast<int32_t>(millis);
    fr = static_cast<int32_t>(static_cast<uint32_t>(frac));
}

// The division and the clock's fraction units per millisecond, and the length of a tick at the
// tempo that every header starts with.
void MidiReader::setdivision(int16_t division) {
    unitsperbeat_ = division;
    fracpermilli_ = tobrin::issmpte(division)
                        ? static_cast<int32_t>(tobrin::smpterate(division).ticks)
                        : int32_t{division} * 1000;
    msperbeat_ = 500000;
    // Worked out now, so that a length kept from another division is never taken for this one's.
    ticklength_ = {};
    if (fracpermilli_ != 0) newtick();
}

// A tick's length in fraction units: the tempo for ticks per quarter note, a fixed length for
// an SMPTE division (0 when its ticks have no length).
uint32_t MidiReader::tickunits() const {
    if (!tobrin::issmpte(unitsperbeat_)) return static_cast<uint32_t>(msperbeat_);
    const tobrin::SmpteRate rate = tobrin::smpterate(unitsperbeat_);
    return rate.ticks == 0 ? 0 : rate.micros / 1000;
}

// The length of a tick at the tempo and division in force.
void MidiReader::newtick() {
    ticklength_.tempo = static_cast<uint32_t>(msperbeat_);
    ticklength_.permilli = static_cast<uint32_t>(fracpermilli_);
    const uint32_t units = tickunits();
    ticklength_.millis = units / ticklength_.permilli;
    ticklength_.frac = units % ticklength_.permilli;
}

// An unrealistic pause: reported, and the track ends after the current event.
void MidiReader::largeadvance(uint32_t ticks, int32_t& ms, int32_t& fr) {
    const uint32_t until = static_cast<uint32_t>(millis_) + ticklength_.millis * ticks;
    largepause(ticks);
    stoptrack_ = 1;
    ms = static_cast<int32_t>(until);
    fr = 0;
}

int32_t MidiReader::clocktounits(uint32_t ms, uint32_t fr) {
    const uint32_t tick = tickunits();
    // Without a tempo no time passes in a tick: the target is the current event's time.
    if (tick == 0) return units_;
    const uint32_t millis = static_cast<uint32_t>(millis_);
    const uint32_t frac = static_cast<uint32_t>(millifrac_);
    const uint32_t permilli = static_cast<uint32_t>(fracpermilli_);

    const bool after = ms > millis || (ms == millis && fr >= frac);
    // The difference as d whole milliseconds and e fraction units.
    uint32_t d;
    uint32_t e;
    if (after) {
        d = ms - millis;
        if (frac <= fr) {
            e = fr - frac;
        } else {
            e = fr + permilli - frac;
            d -= 1;
        }
    } else {
        d = millis - ms;
        if (frac >= fr) {
            e = frac - fr;
        } else {
            e = frac + permilli - fr;
            d -= 1;
        }
    }
    // Whole ticks in d * fracpermilli_ + e fraction units, truncated towards the current event.
    const uint64_t units = uint64_t{d} * permilli + e;
    const uint32_t n = static_cast<uint32_t>(units / tick);
    const uint32_t base = static_cast<uint32_t>(units_);
    return static_cast<int32_t>(after ? base + n : base - n);
}

uint32_t MidiReader::unitstomicros(uint32_t a, uint32_t b) {
    TOBRIN_CHECK(unitsperbeat_ != 0, "unitsperbeat_ != 0");
    const uint32_t division = static_cast<uint32_t>(int32_t{unitsperbeat_});
    // Dividing the larger first keeps the product in range, at the cost of that truncation.
    const uint32_t larger = a > b ? a : b;
    const uint32_t smaller = a > b ? b : a;
    return larger / division * smaller;
}

uint32_t MidiReader::microstounits(uint32_t micros, uint32_t msperbeat) {
    TOBRIN_CHECK(unitsperbeat_ != 0, "unitsperbeat_ != 0");
    TOBRIN_CHECK(msperbeat > 0, "msperbeat > 0");
    int32_t d = unitsperbeat_;
    // Common factors of two go first, so that the product below stays exact for longer.
    while (msperbeat % 2 == 0) {
        if (d % 2 == 0) {
            d /= 2;
        } else if (micros % 2 == 0) {
            micros /= 2;
        } else {
            break;
        }
        msperbeat /= 2;
    }
    const uint32_t division = static_cast<uint32_t>(d);
    if (micros >= 65536) return micros / msperbeat * division;
    return micros * division / msperbeat;
}
