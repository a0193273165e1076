// The writer's inline steps of a channel event (library-internal): the running-status test and
// the event written straight into the window, shared by the byte writers, the channel messages
// and the copiers' handlers, so that a channel message calls nothing on its common way.
#ifndef TOBRIN_WRITERFASTPATH_H
#define TOBRIN_WRITERFASTPATH_H

#include "midibytes.h"
#include "midicheck.h"
#include "tobrin.h"

#include <cstdint>

namespace tobrin {

inline void checkchannel(int16_t channel) {
    TOBRIN_CHECK(channel >= 0 && channel < 16, "channel >= 0 && channel < 16");
}

} // namespace tobrin

// Only note-off and note-on statuses run on: a receiver that misses a controller's status byte
// would misread a whole run, and system statuses have no running form. Inline, so that the
// common step of a channel event calls nothing.
inline bool MidiWriter::runningstatusomits(int16_t code) const {
    return code == runningstatus_ && code < tobrin::KEYPRESSURE && userunningstatus;
}

// Nearly every event is appended at the end of the window and of the stream, with room in the
// window for the longest channel event: its bytes are stored at the window's end and counted
// once. Every other case (no track, a delta beyond four bytes, a write inside the stream, a
// window to flush) takes writechannelplaced, which gives the same bytes and the same window.
inline void MidiWriter::writechannelevent(int16_t status, uint8_t first, uint8_t second,
                                          int count) {
    if (!trackopen() || !appendfits(position_, tobrin::LONGESTCHANNELEVENT))
        return writechannelplaced(status, first, second, count);
    const uint32_t delta = pendingdelta_;
    uint8_t* const start = windowend();
    uint8_t* p = start;
    if (delta < 0x80)
        *p++ = static_cast<uint8_t>(delta);
    else if (delta <= tobrin::VARLENLARGEST)
        p = tobrin::encodevarlen(delta, p);
    else
        return writechannelplaced(status, first, second, count);
    if (!runningstatusomits(status)) *p++ = static_cast<uint8_t>(status);
    *p++ = first;
    if (count == 2) *p++ = second;
    const uint16_t n = static_cast<uint16_t>(p - start);
    appended(n);
    position_ += n;
    pendingdelta_ = 0;
    runningstatus_ = status;
}

// ---- the channel messages' steps --------------------------------------------------------------

// After any note-on, a release with velocity 0 is written as a note-on, so that a run of notes
// on one channel shares one status byte.
inline void MidiWriter::noteoffstep(int16_t channel, int16_t note, int16_t velocity) {
    tobrin::checkchannel(channel);
    const bool afternoteon =
        runningstatus_ >= tobrin::NOTEON && runningstatus_ < tobrin::KEYPRESSURE;
    const int16_t kind = velocity == 0 && afternoteon ? tobrin::NOTEON : tobrin::NOTEOFF;
    writechannelevent(static_cast<int16_t>(kind + channel), tobrin::byteof(note),
                      tobrin::byteof(velocity), tobrin::channeldatabytes(tobrin::NOTEOFF));
}

inline void MidiWriter::noteonstep(int16_t channel, int16_t note, int16_t velocity) {
    tobrin::checkchannel(channel);
    writechannelevent(static_cast<int16_t>(tobrin::NOTEON + channel), tobrin::byteof(note),
                      tobrin::byteof(velocity), tobrin::channeldatabytes(tobrin::NOTEON));
}

inline void MidiWriter::keypressurestep(int16_t channel, int16_t note, int16_t pressure) {
    tobrin::checkchannel(channel);
    writechannelevent(static_cast<int16_t>(tobrin::KEYPRESSURE + channel), tobrin::byteof(note),
                      tobrin::byteof(pressure), tobrin::channeldatabytes(tobrin::KEYPRESSURE));
}

inline void MidiWriter::controlstep(int16_t channel, int16_t controller, int16_t value) {
    tobrin::checkchannel(channel);
    writechannelevent(static_cast<int16_t>(tobrin::CONTROLCHANGE + channel),
                      tobrin::byteof(controller), tobrin::byteof(value),
                      tobrin::channeldatabytes(tobrin::CONTROLCHANGE));
}

inline void MidiWriter::programstep(int16_t channel, int16_t program) {
    tobrin::checkchannel(channel);
    writechannelevent(static_cast<int16_t>(tobrin::PROGRAMCHANGE + channel),
                      tobrin::byteof(program), 0, tobrin::channeldatabytes(tobrin::PROGRAMCHANGE));
}

inline void MidiWriter::channelpressurestep(int16_t channel, int16_t pressure) {
    tobrin::checkchannel(channel);
    writechannelevent(static_cast<int16_t>(tobrin::CHANNELPRESSURE + channel),
                      tobrin::byteof(pressure), 0,
                      tobrin::channeldatabytes(tobrin::CHANNELPRESSURE));
}

inline void MidiWriter::pitchbendstep(int16_t channel, int16_t value) {
    tobrin::checkchannel(channel);
    const uint32_t v = static_cast<uint16_t>(value);
    writechannelevent(static_cast<int16_t>(tobrin::PITCHBEND + channel), tobrin::low7(v),
                      tobrin::low7(v >> 7), tobrin::channeldatabytes(tobrin::PITCHBEND));
}

#endif
