// Library detail, no part of the interface: the inline step of MidiWriter's time, so that a
// copier adds each delta time without a call. Nothing here needs to be read to use the library
// (included at the end of midiwriter.h).
#ifndef TOBRIN_MIDIWRITER_DETAIL_H
#define TOBRIN_MIDIWRITER_DETAIL_H

#include "midivarlen.h"

#include <cstdint>

// A large pause is told on its own way, so that the common step saves no registers for the
// call.
inline void MidiWriter::addtime(uint32_t ticks) {
    if (ticks > tobrin::LARGESTDELTA) [[unlikely]]
        return addlargetime(ticks);
    counttime(ticks);
}

inline void MidiWriter::counttime(uint32_t ticks) {
    pendingdelta_ += ticks;
    currenttime_ = static_cast<int32_t>(static_cast<uint32_t>(currenttime_) + ticks);
}

#endif
