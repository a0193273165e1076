// MidiReader: the delivery of the events that the decoder (trackcursor.h) reads, one after its
// delta time: the checks, and the route to the event's handler or, as the option bits ask, to the
// raw and generic handlers. Data too large for the window stays in the stream and reaches the
// stream forms of the handlers with its position and length.
#include "midibytes.h"
#include "readerevent.h"
#include "readerposition.h"
#include "tobrin.h"
#include "trackcursor.h"

#include <cstdint>
#include <cstdio>

using namespace tobrin;

namespace {

// Handed to the handlers for data of length 0, so that they never see a null pointer.
const uint8_t nodata[1] = {0};

// A key signature's data: sharps or flats -7 to 7, and a minor flag 0 or 1.
bool iskeysig(const uint8_t* data) {
    const int8_t sharpsflats = static_cast<int8_t>(data[0]);
    return sharpsflats >= -7 && sharpsflats <= 7 && data[1] <= 1;
}

const char* const textkinds[] = {"text",  "copyright", "trackname", "instrument",
                                 "lyric", "marker",    "cuepoint"};

} // namespace

int32_t MidiReader::readevent(int32_t end) {
    if (abort_) return 0;
    eventstart_ = position_;
    const uint8_t* p = peek(3);
    return p ? eventat<detail::Looks::hooked>(p, end) : generalevent<detail::Looks::hooked>(end);
}

// The slow way of eventat: the decoder's general reading, then the delivery.
template <detail::Looks L> int32_t MidiReader::generalevent(int32_t end) {
    detail::Message m;
    if (!detail::TrackCursor<L>(*this).message(end, m) || !delivermessage(m, end)) return 0;
    return position_ - eventstart_;
}

template int32_t MidiReader::generalevent<detail::Looks::hooked>(int32_t end);
template int32_t MidiReader::generalevent<detail::Looks::own>(int32_t end);

int MidiReader::delivermessage(const detail::Message& m, int32_t end) {
    switch (m.kind) {
    case detail::Message::CHANNEL:
        channelmessage(m.status, m.data, [](uint32_t) {}); // taken by the decoder
        return 1;
    case detail::Message::SYSTEM:
        deliversystem(m.status, m.data);
        return 1;
    case detail::Message::SYSEXCLUSIVE:
        if (m.data) {
            deliversysex(static_cast<int16_t>(m.length), m.data);
        } else if (options_ & RAWSYSTEM) {
            fileevent(SYSEX, isopen(), m.at, static_cast<int32_t>(m.length));
        } else {
            filesysex(isopen(), m.at, static_cast<int32_t>(m.length)); // no reset recognised
        }
        return 1;
    default:
        return delivermeta(m, end);
    }
}

void MidiReader::reportbyte(const char* format, int16_t byte) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(byte));
    error(text);
}

// ---- channel messages -----------------------------------------------------------------------

// The channel messages that channelmessage leaves to this way: notes, control changes and program
// changes with a value of 80h or more, which warn, and every message whose kind has its raw route.
// Key pressure, channel pressure and pitch bend have no value checked: only their raw routes come
// here.
void MidiReader::channelrouted(int16_t status, const uint8_t* data) {
    const int16_t kind = statuskind(status);
    const int16_t channel = statuschannel(status);
    const int16_t count = static_cast<int16_t>(channeldatabytes(status));
    runningstatus_ = status;
    // The values as read, without masking: the checks only warn.
    const int16_t first = data[0];
    const int16_t second = count == 2 ? data[1] : 0;
    switch (kind) {
    case NOTEOFF:
    case NOTEON:
        if (!isdatabyte(first)) warning("invalid note value used");
        if (!isdatabyte(second)) warning("invalid note velocity used");
        if (options_ & RAWNOTE) {
            event(status, count, data);
        } else if (kind == NOTEON && second > 0) {
            noteon(channel, first, second);
        } else {
            noteoff(channel, first, second); // a note on with velocity 0 is a note off
        }
        break;
    case CONTROLCHANGE:
        if (!isdatabyte(second)) warning("invalid control value used");
        if (options_ & RAWCONTROL) {
            event(status, count, data);
        } else {
            controlchange(status, first, second);
        }
        break;
    case PROGRAMCHANGE:
        if (!isdatabyte(first)) warning("invalid program used");
        if (options_ & RAWPROGRAM) {
            event(status, count, data);
        } else {
            program(channel, first);
        }
        break;
    default: // KEYPRESSURE, CHANNELPRESSURE, PITCHBEND: raw
        event(status, count, data);
        break;
    }
}

// After RPN MSB 0: the rest of a pitch-bend range setting as the writer puts it, RPN LSB 0 and
// data entry, each with delta 0 and an explicit status byte equal to this one. Taken whole and
// delivered as one bendrange(), or left in place.
int MidiReader::readbendrange(int16_t status) {
    const uint8_t* p = peek(8);
    if (!p) return 0;
    if (p[0] != 0x00 || p[1] != status || p[2] != controller::rpnlsb || p[3] != 0x00 ||
        p[4] != 0x00 || p[5] != status || p[6] != controller::dataentry)
        return 0;
    const int16_t semitones = p[7];
    readbytes(8);
    bendrange(statuschannel(status), semitones);
    return 1;
}

// ---- system common and real-time messages -----------------------------------------------------

void MidiReader::deliversystem(int16_t status, const uint8_t* data) {
    if (options_ & RAWSYSTEM) {
        event(status, static_cast<int16_t>(systemdatabytes(status)), data);
        return;
    }
    switch (status) {
    case SONGPOSITION:
        songposition(static_cast<uint16_t>(data[0] + data[1] * 128));
        break;
    case SONGSELECT:
        songselect(data[0]);
        break;
    case TUNEREQUEST:
        tunerequest();
        break;
    case CLOCK:
        clock();
        break;
    case START:
        songstart();
        break;
    case CONTINUE:
        songcontinue();
        break;
    case STOP:
        songstop();
        break;
    default: // ACTIVESENSING
        activesensing();
        break;
    }
}

// ---- system exclusive -----------------------------------------------------------------------

void MidiReader::deliversysex(int16_t length, const uint8_t* data) {
    const uint16_t n = static_cast<uint16_t>(length);
    if (options_ & PLAINSYSEX) {
        if (options_ & RAWSYSTEM) {
            event(SYSEX, length, data);
        } else {
            sysex(length, data);
        }
    } else if (sysexmatch(sysexgmon, data, n)) {
        gmon();
    } else if (sysexmatch(sysexgsreset, data, n)) {
        gsreset();
    } else if (sysexmatch(sysexgsexit, data, n)) {
        gsexit();
    } else if (sysexmatch(sysexxgon, data, n)) {
        xgon();
    } else {
        sysex(length, data);
    }
}

int32_t MidiReader::scansysex(int32_t max) {
    const int32_t start = position_;
    if (max <= 0) return 0;
    uint32_t size = windowsize(start);
    if (size > static_cast<uint32_t>(max)) size = static_cast<uint32_t>(max);
    const uint8_t* window = peek(static_cast<uint16_t>(size));
    if (!window) return 0;

    // The length field: a variable-length quantity of 1 to 4 bytes inside the window.
    const VarlenDecoder field = decodevarlen(window, size);
    const uint32_t length = field.value();
    const uint32_t fieldsize = field.size();
    if (field.complete()) {
        // Short fields: the closing F7 is in the window where the length says.
        if (fieldsize == 1 && length + 1 <= size && window[length] == ENDOFSYSEX) {
            readbytes(1);
            return static_cast<int32_t>(length);
        }
        if (fieldsize == 2 && length + 2 <= size && window[length + 1] == ENDOFSYSEX) {
            readbytes(2);
            return static_cast<int32_t>(length);
        }
        // Otherwise look at the last byte the length gives, as long as the data stays within
        // max bytes like the window tests above.
        if (length > 0 && fieldsize + length <= static_cast<uint32_t>(max)) {
            seek(advanced(start, fieldsize + length - 1));
            const uint8_t* last = peek(1);
            if (last && last[0] == ENDOFSYSEX) {
                seek(advanced(start, fieldsize));
                return static_cast<int32_t>(length);
            }
        }
    }
    return searchsysexend(start, max);
}

// No usable length field: the data runs from right after the status byte to the first F7, so a
// message written without a length is read whole and a wrong length becomes part of the data.
int32_t MidiReader::searchsysexend(int32_t start, int32_t max) {
    seek(start);
    for (int32_t count = 0; count < max;) {
        const uint8_t* byte = readbytes(1);
        if (!byte) break;
        ++count;
        if (byte[0] == ENDOFSYSEX) {
            seek(start);
            return count;
        }
    }
    seek(start);
    return 0;
}

// ---- meta events ----------------------------------------------------------------------------

// The meta event whose type and length the decoder took, by the route the option bits choose.
int MidiReader::delivermeta(const detail::Message& m, int32_t end) {
    const int16_t type = m.type;
    const uint32_t length = m.length;
    const int32_t dataat = m.at;
    int32_t next = advanced(dataat, length);
    int delivered = 1;
    if (options_ & RAWSYSTEM) {
        const uint32_t count = length + m.lengthbytes + 1;
        delivered = deliverrawmeta(m.typeat, count);
        next = advanced(m.typeat, count);
    } else if ((options_ & GENERICMETA) && type != METAENDOFTRACK) {
        if (windowsize(dataat) > length) {
            const uint8_t* data = databytes(static_cast<uint16_t>(length));
            delivered = data != nullptr;
            if (data) meta(type, static_cast<uint16_t>(length), data);
        } else {
            filemeta(type, isopen(), dataat, static_cast<int32_t>(length));
        }
    } else if (windowsize(dataat) < length) {
        filemeta(type, isopen(), dataat, static_cast<int32_t>(length));
    } else {
        delivered = dispatchmeta(type, static_cast<uint16_t>(length), end);
    }
    // Go on after the declared data, whatever the handler's reading took.
    seek(next);
    return delivered;
}

// A count the window holds fits the handler's 16-bit length (see TrackCursor::sysexclusive).
int MidiReader::deliverrawmeta(int32_t typeat, uint32_t count) {
    if (windowsize(typeat) >= count) {
        seek(typeat);
        const uint8_t* bytes = readbytes(static_cast<uint16_t>(count));
        if (!bytes) return 0;
        event(META, static_cast<int16_t>(count), bytes);
    } else {
        fileevent(META, isopen(), typeat, static_cast<int32_t>(count));
    }
    return 1;
}

const uint8_t* MidiReader::databytes(uint16_t length) {
    return length == 0 ? nodata : readbytes(length);
}

// A meta event whose data lies in the window, by type. The standard-length forms are
// recognised only with exactly their length; everything else reaches meta() with its bytes.
int MidiReader::dispatchmeta(int16_t type, uint16_t length, int32_t end) {
    switch (type) {
    case METASEQUENCENUMBER:
        if (length == 2) {
            sequencenumber(read16());
            return 1;
        }
        break;
    case METACHANNELPREFIX:
    case METAPORT:
        if (length == 1) {
            const int16_t byte = readbyte();
            if (type == METACHANNELPREFIX) {
                channelprefix(byte);
            } else {
                port(byte);
            }
            return 1;
        }
        break;
    case METAENDOFTRACK:
        if (position_ < end) {
            char text[80];
            std::snprintf(text, sizeof text, "%ld bytes garbage at end of track %u",
                          static_cast<long>(end - position_),
                          static_cast<unsigned>(static_cast<uint16_t>(trackno_)));
            warning(text);
        }
        endoftrack();
        return 1;
    case METATEMPO: {
        // Three bytes whatever the length says.
        const int32_t value = read24();
        msperbeat_ = value;
        tempo(value);
        return 1;
    }
    default:
        break;
    }

    const uint8_t* data = databytes(static_cast<uint16_t>(length));
    if (!data) return 0;
    if (type >= METATEXT && type <= METALASTTEXT) {
        text(type, length, type <= METACUEPOINT ? textkinds[type - METATEXT] : nullptr, data);
    } else if (type == METASMPTEOFFSET && length == 5) {
        smpteoffset(data[0] >> 5, data[0] & 0x1F, data[1], data[2], data[3], data[4]);
    } else if (type == METATIMESIGNATURE && length == 4 && data[1] <= 8) {
        // Exponents above 8 (denominators the writer cannot write, and from 16 on ones that
        // 16 bits cannot hold) stay raw and reach meta() below.
        timesig(data[0], static_cast<int16_t>(1 << data[1]), data[2], data[3]);
    } else if (type == METAKEYSIGNATURE && length == 2 && iskeysig(data)) {
        keysig(static_cast<int8_t>(data[0]), data[1]);
    } else {
        meta(type, length, data);
    }
    return 1;
}
