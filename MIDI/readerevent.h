// Library detail, not installed: the reading of one event, inline, for the reader's track loop
// and readevent (readerevents.cpp) and for the merger, which reads its tracks' events one at a
// time and, like the track loop, without the virtual calls when nothing overrides them.
#ifndef TOBRIN_READEREVENT_H
#define TOBRIN_READEREVENT_H

#include "midibytes.h"
#include "readerposition.h"
#include "tobrin.h"

#include <array>
#include <cstdint>

// Inline in the channel dispatch: a control change to its controller's handler.
inline void MidiReader::controlchange(int16_t status, int16_t controller, int16_t value) {
    const int16_t channel = tobrin::statuschannel(status);
    if (options_ & GENERICCONTROL) {
        control(channel, controller, value);
        return;
    }
    switch (controller) {
#define TOBRIN_CONTROLLER_CASE(name, number)                                                       \
    case number:                                                                                   \
        name(channel, value);                                                                      \
        break;
        TOBRIN_CONTROLLERS(TOBRIN_CONTROLLER_CASE)
#undef TOBRIN_CONTROLLER_CASE
    case tobrin::controller::rpnlsb:
        rpnlsb(channel, value);
        break;
    case tobrin::controller::rpnmsb:
        if (value != 0 || !readbendrange(status)) rpnmsb(channel, value);
        break;
    default:
        control(channel, controller, value);
        break;
    }
}

// A channel message: its bytes taken as How says (each kind's own count, so that the count
// needs no lookup where the kind is known), checks, running status, its handler. Messages with
// valid values and no raw route, the bulk of a file, go straight to their handlers; the rest
// through the checks and routes of channelrouted. statusbytes: 1 for a status byte of its own, 0
// in running status (what How takes besides the data bytes).
template <MidiReader::Take How>
[[gnu::always_inline]] inline void MidiReader::channelmessage(int16_t status, const uint8_t* data,
                                                              uint32_t statusbytes) {
    const auto take = [&](uint32_t databytes) {
        if constexpr (How == Take::window)
            position_ += static_cast<int32_t>(statusbytes + databytes);
    };
    const int16_t channel = tobrin::statuschannel(status);
    // Only channel statuses come here: their kinds are all the switch needs to tell apart.
    if (!tobrin::ischannelstatus(status)) __builtin_unreachable();
    switch (tobrin::statuskind(status)) {
    case tobrin::NOTEON:
        if (tobrin::isdatabyte(data[0] | data[1]) && !(options_ & RAWNOTE)) {
            take(2);
            runningstatus_ = status;
            if (data[1] > 0) {
                noteon(channel, data[0], data[1]);
            } else {
                noteoff(channel, data[0], 0); // a note on with velocity 0 is a note off
            }
            return;
        }
        break;
    case tobrin::NOTEOFF:
        if (tobrin::isdatabyte(data[0] | data[1]) && !(options_ & RAWNOTE)) {
            take(2);
            runningstatus_ = status;
            noteoff(channel, data[0], data[1]);
            return;
        }
        break;
    case tobrin::PITCHBEND:
        if (!(options_ & RAWPITCHBEND)) {
            take(2);
            runningstatus_ = status;
            pitchbend(channel, static_cast<uint16_t>(data[0] + data[1] * 128));
            return;
        }
        break;
    case tobrin::CONTROLCHANGE:
        if (tobrin::isdatabyte(data[1]) && !(options_ & RAWCONTROL)) {
            take(2);
            runningstatus_ = status;
            controlchange(status, data[0], data[1]);
            return;
        }
        break;
    case tobrin::PROGRAMCHANGE:
        if (tobrin::isdatabyte(data[0]) && !(options_ & RAWPROGRAM)) {
            take(1);
            runningstatus_ = status;
            program(channel, data[0]);
            return;
        }
        break;
    case tobrin::CHANNELPRESSURE:
        if (!(options_ & RAWCHANNELPRESSURE)) {
            take(1);
            runningstatus_ = status;
            channelpressure(channel, data[0]);
            return;
        }
        break;
    default: // KEYPRESSURE
        if (!(options_ & RAWKEYPRESSURE)) {
            take(2);
            runningstatus_ = status;
            keypressure(channel, data[0], data[1]);
            return;
        }
        break;
    }
    take(tobrin::channeldatabytes(status));
    channelrouted(status, data);
}

namespace tobrin::detail {

// channeldatabytes of every channel status, by its top four bits: looked up, not worked out.
inline constexpr std::array<uint8_t, 16> DATABYTESBYKIND = [] {
    std::array<uint8_t, 16> counts{};
    for (int16_t kind = NOTEOFF; kind < SYSEX; kind += 0x10)
        counts[kind >> 4] = static_cast<uint8_t>(channeldatabytes(kind));
    return counts;
}();

} // namespace tobrin::detail

// The channel message that p, the three bytes at position_, begins, taken as the reading in
// readeventwith would take its bytes and delivered; false, with nothing taken, when p begins
// none. Direct: p came from the window (access or inwindow), which gives only bytes below the
// largest position, so that the position after the message needs no test. The bytes are taken
// before the message is decoded, which keeps this form short where it is compiled in (the
// merger, readevent); the track loops take them by kind (readchannelinwindow).
template <bool Direct>
[[gnu::always_inline]] inline bool MidiReader::readchannelat(const uint8_t* p) {
    // A data byte first goes on in the running status; none in force (-1) is no channel
    // status either, so that the byte then goes the long way, as a status byte does that begins
    // no channel message.
    const bool running = tobrin::isdatabyte(p[0]);
    const int16_t status = running ? runningstatus_ : p[0];
    if (!tobrin::ischannelstatus(status)) [[unlikely]]
        return false;
    const uint32_t took =
        tobrin::detail::DATABYTESBYKIND[static_cast<uint16_t>(status) >> 4] + (running ? 0 : 1);
    if constexpr (Direct) {
        position_ += static_cast<int32_t>(took);
    } else {
        position_ = tobrin::advanced(position_, took);
    }
    channelmessage<Take::taken>(status, running ? p : p + 1, 0);
    return true;
}

// readchannelat<true> for the track loops: the bytes are taken where the message's kind is
// known, each kind with its own count.
[[gnu::always_inline]] inline bool MidiReader::readchannelinwindow(const uint8_t* p) {
    if (tobrin::isdatabyte(p[0])) {
        const int16_t status = runningstatus_;
        if (!tobrin::ischannelstatus(status)) [[unlikely]]
            return false;
        channelmessage<Take::window>(status, p, 0);
    } else {
        // A status byte: a channel status when below the system ones.
        if (p[0] >= tobrin::SYSEX) [[unlikely]]
            return false;
        channelmessage<Take::window>(p[0], p + 1, 1);
    }
    return true;
}

// Compiled into readevent, the merger and the direct track loops (InLoop, which take a channel
// message's bytes by kind: readchannelinwindow).
template <bool Direct, bool InLoop>
[[gnu::always_inline]] inline int32_t MidiReader::readeventwith(int32_t end) {
    static_assert(Direct || !InLoop, "the loops' form reads from the window");
    if (abort_) return 0;
    eventstart_ = position_;
    // A channel message takes at most three bytes, nearly always there in the window: then it
    // is decoded from one look. Anything else goes the long way.
    return readeventfrom<Direct, InLoop>(look<Direct>(3), end);
}

// The rest of readeventwith, after its first look: p, the three bytes at eventstart_ as look
// gives them, or null when they are not there.
template <bool Direct, bool InLoop>
[[gnu::always_inline]] inline int32_t MidiReader::readeventfrom(const uint8_t* p, int32_t end) {
    if (p) {
        if (InLoop ? readchannelinwindow(p) : readchannelat<Direct>(p))
            return position_ - eventstart_;
    }
    int16_t status;
    const uint8_t* next = look<Direct>(1);
    if (next && tobrin::isdatabyte(next[0]) && runningstatus_ != -1) {
        status = runningstatus_; // running status: the data byte stays
    } else {
        status = readbyte();
        if (status < 0) return 0;
    }
    if (!readmessage(status, end)) return 0;
    return position_ - eventstart_;
}

inline int32_t MidiReader::readeventdirect(int32_t end) {
    return readeventwith<true, false>(end);
}

inline int32_t MidiReader::readeventdirectfrom(const uint8_t* p, int32_t end) {
    eventstart_ = position_;
    return readeventfrom<true, false>(p, end);
}

#endif
