// Library-internal: the one decoder of a track's events, a pull cursor over the reader's window.
// The reader's track loop and readevent, the merger and tobrin::TrackEvents all read events
// through it; what they do with an event (the handlers, or nothing) is theirs.
//
// The cursor reads at the reader's position_ and keeps the reader's members as the byte-level
// operations of MidiReader keep them (position_, varlenbytes_, runningstatus_ as the routes set
// it, abort_ and stoptrack_ when the data ends), so that a handler called between two of its
// steps sees the reader as it always did, and may move it.
//
// Two ways of looking, chosen by the reading class (Looks): through the reader's virtual peek,
// for a class that may have replaced it, or straight at the window (access), which is what
// MidiReader's own peek gives. Each event is decoded from one look when its bytes are there:
//
//   delta time   deltaat(p) on four bytes the window holds, or delta() byte by byte
//   channel      channelat(p) on the three bytes at the event: the status (running status
//                resolved) and the data, which the deliverer takes with take()
//   the rest     message(): the slow path, at the window's edge and for every other kind of
//                event, which takes the status by the running-status rule and then the
//                message's bytes through readbytes, and reports what ends the read
#ifndef TOBRIN_TRACKCURSOR_H
#define TOBRIN_TRACKCURSOR_H

#include "midibytes.h"
#include "readerposition.h"
#include "tobrin.h"

#include <cstdint>

namespace tobrin::detail {

// The bytes the track loop wants the window to hold to decode an event from one look: the
// longest delta time and a channel message.
inline constexpr uint16_t DELTAANDMESSAGE = VARLENMAXBYTES + 3;

// What the slow path took of a message: a channel or system message whole, a system exclusive
// message measured (its data taken when it lies in the window, skipped when it stays in the
// stream), a meta event up to its data, which the one who delivers it takes as its route asks.
struct Message {
    enum Kind : uint8_t { CHANNEL, SYSTEM, SYSEXCLUSIVE, METAEVENT };
    Kind kind = CHANNEL;
    int16_t status = 0;            // the status in force: channel, system, F0 or F7, META
    int16_t type = 0;              // meta: the type
    uint32_t length = 0;           // data bytes; sysex: to its F7; meta: the declared length
    const uint8_t* data = nullptr; // in the window (channel, system, sysex), or null
    int32_t at = 0;                // sysex and meta: the data's position
    int32_t typeat = 0;            // meta: the position of the type byte
    uint8_t lengthbytes = 0;       // meta: the bytes of the length field
    bool running = false;          // channel: the status is the running status
};

template <Looks L> class TrackCursor {
  public:
    explicit TrackCursor(MidiReader& reader) : r_(reader) {}

    // The n bytes at the position as peek gives them, or null.
    const uint8_t* look(uint16_t n) const {
        if constexpr (L == Looks::own) {
            return r_.access(r_.position_, n);
        } else {
            return r_.peek(n);
        }
    }
    // Whether the window holds the n bytes at the position already (nothing is read), p then
    // pointing at them; never through peek, where each look is a call of its own.
    bool held(uint16_t n, const uint8_t*& p) const {
        if constexpr (L == Looks::own) {
            uint8_t* bytes;
            if (!r_.inwindow(r_.position_, n, bytes)) return false;
            p = bytes;
            return true;
        } else {
            return false;
        }
    }

    // The delta time that p, four or more bytes the window holds at the position, begins;
    // taken as readvarlen takes it. They lie below the largest position, so the position after
    // them needs no guard.
    uint32_t deltaat(const uint8_t* p) {
        const Varlen quantity = varlenat(p);
        r_.varlenbytes_ = quantity.size;
        r_.position_ += quantity.size;
        return quantity.value;
    }
    // The delta time at the position, taken: readvarlen, through this cursor's look.
    uint32_t delta() { return r_.varlenfrom(look(VARLENMAXBYTES)); }

    // The channel message that p, the three bytes at the position as look gives them, begins:
    // its status (a data byte first goes on in the running status) and its data; the result is
    // the bytes before the data, 1 for a status byte of its own, 0 in running status, and -1
    // when p begins no channel message: a system status byte, or a data byte with no channel
    // status in force (runningstatus_ -1, or whatever a handler left there). Nothing is taken:
    // the deliverer takes the message, those bytes and its data bytes, with take() before its
    // handler runs.
    int channelat(const uint8_t* p, int16_t& status, const uint8_t*& data) const {
        if (isdatabyte(p[0])) {
            status = r_.runningstatus_;
            data = p;
            return ischannelstatus(status) ? 0 : -1;
        }
        status = p[0];
        data = p + 1;
        return p[0] < SYSEX ? 1 : -1;
    }
    // Takes n bytes that a look gave.
    void take(uint32_t n) {
        if constexpr (L == Looks::own) {
            r_.position_ += static_cast<int32_t>(n); // bytes of the window, as in deltaat
        } else {
            r_.position_ = advanced(r_.position_, n); // a replaced peek may give any bytes
        }
    }

    // The slow path: the message at the position after its delta time, of any kind, taken up to
    // what `m` says; false after the report of what ends the read (the data ended, a data byte
    // with no running status, an undefined status, a system exclusive message with no F7 before
    // end).
    bool message(int32_t end, Message& m);

  private:
    int16_t status();
    bool sysexclusive(int16_t status, int32_t end, Message& m);
    bool meta(Message& m);

    MidiReader& r_;
};

extern template class TrackCursor<Looks::hooked>;
extern template class TrackCursor<Looks::own>;

} // namespace tobrin::detail

#endif
