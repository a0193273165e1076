// Library-internal: an event read through the decoder (trackcursor.h) and delivered to its
// handler, inline for the front ends that read events one after another: the reader's track loop
// (readertrack.cpp), readevent and the merger.
//
// Each step here is declared always inline: a compiler left to itself keeps the channel dispatch
// and the event's reading out of the loops, a call for every event (callgrind, 1 MB, g++: the
// parse, midicopy and midimerge rows take 32.3, 56.0 and 79.5 instructions per byte with
// channelmessage left so, 31.4, 54.4 and 78.3 with eventat, against 27.6, 51.6 and 75.2; copy
// 57.9 against 54.3 with ownevent; parse 30.1 against 29.7 with controlchange).
#ifndef TOBRIN_READEREVENT_H
#define TOBRIN_READEREVENT_H

#include "midibytes.h"
#include "tobrin.h"
#include "trackcursor.h"

#include <cstdint>

// Inline in the channel dispatch: a control change to its controller's handler.
[[gnu::always_inline]] inline void MidiReader::controlchange(int16_t status, int16_t controller,
                                                             int16_t value) {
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

// A channel message that the decoder found: taken with take(its data bytes) before its handler
// runs, then checks, running status, its handler. Messages with valid values and no raw route,
// the bulk of a file, go straight to their handlers; the rest through the checks and routes of
// channelrouted.
template <class Take>
[[gnu::always_inline]] inline void MidiReader::channelmessage(int16_t status, const uint8_t* data,
                                                              Take take) {
    const int16_t channel = tobrin::statuschannel(status);
    // The kinds by how often files hold them: notes, then pitch bends, then the others. (A switch
    // over all seven becomes a jump table under clang: its parse row takes 31.0 instructions per
    // byte, against 30.3.)
    if (tobrin::isnotestatus(status)) {
        if (tobrin::isdatabyte(data[0] | data[1]) && !(options_ & RAWNOTE)) {
            take(2);
            runningstatus_ = status;
            if (tobrin::statuskind(status) == tobrin::NOTEOFF) {
                noteoff(channel, data[0], data[1]);
            } else if (data[1] > 0) {
                noteon(channel, data[0], data[1]);
            } else {
                noteoff(channel, data[0], 0); // a note on with velocity 0 is a note off
            }
            return;
        }
    } else if (tobrin::statuskind(status) == tobrin::PITCHBEND) {
        if (!(options_ & RAWPITCHBEND)) {
            take(2);
            runningstatus_ = status;
            pitchbend(channel, static_cast<uint16_t>(data[0] + data[1] * 128));
            return;
        }
    } else {
        switch (tobrin::statuskind(status)) {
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
    }
    take(tobrin::channeldatabytes(status));
    channelrouted(status, data);
}

// The event at position_, read through the decoder and delivered: a channel message from p, the
// first look at its three bytes, when it begins one, and anything else the slow way.
template <tobrin::detail::Looks L>
[[gnu::always_inline]] inline int32_t MidiReader::eventat(const uint8_t* p, int32_t end) {
    eventstart_ = position_;
    tobrin::detail::TrackCursor<L> c(*this);
    int16_t status;
    const uint8_t* data;
    // Delivered apart in running status and with a status byte, so that each way takes a count
    // known where the kind is (callgrind, parse and midicopy rows: 27.5 and 52.0 instructions per
    // byte, against 29.4 and 53.4 with one way and the count looked up).
    switch (c.channelat(p, status, data)) {
    case 0:
        channelmessage(status, data, [&c](uint32_t count) { c.take(count); });
        break;
    case 1:
        channelmessage(status, data, [&c](uint32_t count) { c.take(1 + count); });
        break;
    default:
        return generalevent<L>(end);
    }
    return position_ - eventstart_;
}

[[gnu::always_inline]] inline int32_t MidiReader::ownevent(int32_t end) {
    if (abort_) return 0;
    eventstart_ = position_;
    const uint8_t* p = access(position_, 3);
    return p ? eventat<tobrin::detail::Looks::own>(p, end)
             : generalevent<tobrin::detail::Looks::own>(end);
}

#endif
