// The decoder's slow path (trackcursor.h): the status by the running-status rule, then the
// message's bytes through readbytes, which reports where the data ends.
#include "trackcursor.h"

#include "midibytes.h"
#include "readerposition.h"
#include "tobrin.h"

#include <cstdint>

namespace tobrin::detail {

template <Looks L> bool TrackCursor<L>::message(int32_t end, Message& m) {
    // A data byte goes on in the running status, and stays for the message to take; a status
    // byte is taken. Whatever runningstatus_ holds, also a value a handler set, is the status.
    int16_t status;
    const uint8_t* next = look(1);
    const bool running = next && isdatabyte(next[0]) && r_.runningstatus_ != -1;
    if (running) {
        status = r_.runningstatus_;
    } else {
        status = r_.readbyte();
        if (status < 0) return false;
    }
    if (isdatabyte(status)) {
        r_.reportbyte("illegal midi command %02X", status);
        return false;
    }
    if (ischannelstatus(status)) {
        const uint16_t count = channeldatabytes(status);
        const uint8_t* data = r_.readbytes(count);
        if (!data) return false;
        m = {Message::CHANNEL, status, 0, count, data};
        m.running = running;
        return true;
    }
    if (status == SYSEX || status == ENDOFSYSEX) return sysexclusive(status, end, m);
    if (status == META) return meta(m);
    if (isundefinedstatus(status)) {
        r_.reportbyte("unexpected command byte %02X", status);
        return false;
    }
    const uint16_t count = systemdatabytes(status);
    const uint8_t* data = nullptr;
    if (count > 0) {
        data = r_.readbytes(count);
        if (!data) return false;
    }
    m = {Message::SYSTEM, status, 0, count, data};
    return true;
}

// The data, up to and including its F7, measured by scansysex within the chunk; taken when the
// window holds it, skipped when it stays in the stream. An F7 event is read the same way.
template <Looks L> bool TrackCursor<L>::sysexclusive(int16_t status, int32_t end, Message& m) {
    // Positions are never negative and end is one, so the room fits a position.
    const int32_t length = r_.scansysex(end - r_.position_);
    if (length == 0) {
        r_.error("end of sysex not found");
        return false;
    }
    const int32_t at = r_.position_;
    m = {Message::SYSEXCLUSIVE, status, 0, static_cast<uint32_t>(length), nullptr, at};
    // A reader's window holds at most 32767 bytes (midistream.h), so that data it holds fits the
    // handlers' 16-bit length.
    if (r_.windowsize(at) > length) {
        m.data = r_.readbytes(static_cast<uint16_t>(length));
        return m.data != nullptr;
    }
    r_.skip(length);
    return true;
}

// The type and the length field. When the data ends inside the length field, the length is 0
// and the event is still delivered: the read stops after it (abort_ is set).
template <Looks L> bool TrackCursor<L>::meta(Message& m) {
    const int32_t typeat = r_.position_;
    const int16_t type = r_.readbyte();
    if (type < 0) return false;
    const uint32_t length = r_.readvarlen();
    m = {Message::METAEVENT, META, type, length, nullptr, r_.position_, typeat, r_.varlenbytes_};
    return true;
}

template class TrackCursor<Looks::hooked>;
template class TrackCursor<Looks::own>;

} // namespace tobrin::detail
