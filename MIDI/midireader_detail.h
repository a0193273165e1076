// Library detail, no part of the interface: the inline fast paths of MidiReader, so that the
// track loop reads a delta time and steps the clock without a call. Nothing here needs to be
// read to use the library (included at the end of midireader.h).
#ifndef TOBRIN_MIDIREADER_DETAIL_H
#define TOBRIN_MIDIREADER_DETAIL_H

#include "midivarlen.h"

#include <cstdint>

namespace tobrin::detail {

// Moves whole milliseconds out of a fraction sum: a short delta carries at most one over, so
// only longer ones divide.
inline void carrymillis(uint32_t& millis, uint64_t& frac, uint32_t permilli) {
    if (frac < permilli) return;
    if (frac < 2 * uint64_t{permilli}) {
        millis += 1;
        frac -= permilli;
    } else {
        millis += static_cast<uint32_t>(frac / permilli);
        frac %= permilli;
    }
}

} // namespace tobrin::detail

// Four bytes ahead are nearly always there: the quantity is decoded from one look and the bytes
// it occupies are taken, as the byte-by-byte reading would take them.
// Most delta times take one byte, which needs no decoder.
inline uint32_t MidiReader::readvarlen() {
    return varlenfrom(peek(tobrin::VARLENMAXBYTES));
}

// The quantity at position_, of which p holds the next four bytes (null when they are not there).
inline uint32_t MidiReader::varlenfrom(const uint8_t* p) {
    if (!p) return readvarlenbytewise();
    const tobrin::Varlen quantity = tobrin::varlenat(p);
    varlenbytes_ = quantity.size;
    const int64_t to = int64_t{position_} + quantity.size; // stays at the largest position
    position_ = to > INT32_MAX ? INT32_MAX : static_cast<int32_t>(to);
    return quantity.value;
}

// The common step of the clock, inline: 1 to 999 ticks at the tempo and division that the
// length of a tick was last worked out for (that length starts out worked out for no division,
// so a division of 0 never matches it), far from an unrealistic pause. Every other step, and
// the same ones too, are advanceclockfully's, with the same results.
inline void MidiReader::advanceclock(uint32_t ticks, int32_t& ms, int32_t& fr) {
    if (!quickclock(ticks, ms, fr)) advanceclockfully(ticks, ms, fr);
}

// The common step alone: false, with nothing changed, for any other.
inline bool MidiReader::quickclock(uint32_t ticks, int32_t& ms, int32_t& fr) const {
    const uint32_t permilli = static_cast<uint32_t>(fracpermilli_);
    // The division and the tempo as one number each side.
    const uint64_t now = permilli | uint64_t{static_cast<uint32_t>(msperbeat_)} << 32;
    if (ticks - 1 >= 999 || now != ticklength_.key()) return false;
    // Under 1000 ticks the hour test (ticks / 1000 * q) gives 0 and never fires. One division
    // carries the whole milliseconds out of the fraction, as carrymillis does.
    const uint64_t frac =
        uint64_t{static_cast<uint32_t>(millifrac_)} + uint64_t{ticklength_.frac} * ticks;
    const uint32_t millis = static_cast<uint32_t>(millis_) + ticklength_.millis * ticks +
                            static_cast<uint32_t>(frac / permilli);
    ms = static_cast<int32_t>(millis);
    fr = static_cast<int32_t>(static_cast<uint32_t>(frac % permilli));
    return true;
}

inline bool MidiReader::stopping() const {
    return stoptrack_ != 0 || abort_ != 0;
}

#endif
