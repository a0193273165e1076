// Library detail, no part of the interface: the inline step of MidiWriter's time, so that a
// copier adds each delta time without a call, and the byte helpers of the writer's inline steps.
// Nothing here needs to be read to use the library (included at the end of midiwriter.h).
#ifndef TOBRIN_MIDIWRITER_DETAIL_H
#define TOBRIN_MIDIWRITER_DETAIL_H

#include "midivarlen.h"

#include <cstdint>

namespace tobrin {

constexpr uint16_t LONGESTCHANNELEVENT = 7; // a four-byte delta, status, two data bytes

// A data byte as the writer writes it: the low 7 bits of a value split in halves, the low 8 bits
// of any other.
inline uint8_t low7(uint32_t value) {
    return static_cast<uint8_t>(value & 0x7F);
}

inline uint8_t byteof(int32_t value) {
    return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFF);
}

} // namespace tobrin

// A large pause goes to a step of its own, which warns; the common step is an addition.
inline void MidiWriter::addtime(uint32_t ticks) {
    if (ticks > tobrin::LARGESTDELTA) return addlargetime(ticks);
    counttime(ticks);
}

inline void MidiWriter::counttime(uint32_t ticks) {
    pendingdelta_ += ticks;
    currenttime_ = static_cast<int32_t>(static_cast<uint32_t>(currenttime_) + ticks);
}

#endif
