// The writer's inline steps of a channel event (library-internal): the running-status test and
// the event written straight into the window, shared by the byte writers and the channel
// messages, so that a channel message calls nothing on its common way.
#ifndef TOBRIN_WRITERFASTPATH_H
#define TOBRIN_WRITERFASTPATH_H

#include "midibytes.h"
#include "tobrin.h"

#include <cstdint>

namespace tobrin {

constexpr uint16_t LONGESTCHANNELEVENT = 7; // a four-byte delta, status, two data bytes

} // namespace tobrin

// Only note-off and note-on statuses run on: a receiver that misses a controller's status byte
// would misread a whole run, and system statuses have no running form. Inline, so that the
// common step of a channel event calls nothing.
inline bool MidiWriter::runningstatusomits(int16_t code) const {
    return userunningstatus && code == runningstatus_ && code < tobrin::KEYPRESSURE;
}

// An event's bytes usually fit into the window as it stands: then they are written straight
// into it. Otherwise they go piece by piece, so that the window is flushed at exactly the byte
// where it would be.
inline void MidiWriter::writechannelevent(int16_t status, uint8_t first, uint8_t second,
                                          int count) {
    if (!trackopen()) return;
    const uint32_t delta = pendingdelta_;
    uint8_t* target = delta <= tobrin::VARLENLARGEST
                          ? windowroom(position_, tobrin::LONGESTCHANNELEVENT)
                          : nullptr;
    if (target) {
        uint8_t* p = tobrin::encodevarlen(delta, target);
        if (!runningstatusomits(status)) *p++ = static_cast<uint8_t>(status);
        *p++ = first;
        if (count == 2) *p++ = second;
        const uint16_t n = static_cast<uint16_t>(p - target);
        placed(position_, n);
        position_ += n;
        pendingdelta_ = 0;
        runningstatus_ = status;
        return;
    }
    writechannelpieces(status, first, second, count);
}

#endif
