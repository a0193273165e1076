// MidiReader: the events of a track, one after its delta time. Finds the status (running status
// included), decodes and checks the event, and routes it to its handler or, as the option bits ask,
// to the raw and generic handlers. Data too large for the window stays in the stream and reaches
// the stream forms of the handlers with its position and length.
#include "midibytes.h"
#include "readerevent.h"
#include "readerposition.h"
#include "tobrin.h"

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

// The bytes the direct track loop wants in the window to read an event from one look: the
// longest delta time and a channel message's three.
constexpr uint16_t DELTAANDMESSAGE = VARLENMAXBYTES + 3;

const char* const textkinds[] = {"text",  "copyright", "trackname", "instrument",
                                 "lyric", "marker",    "cuepoint"};

} // namespace

int32_t MidiReader::readevent(int32_t end) {
    return readeventwith<false, false>(end);
}

// The delta-time loop of a track chunk, beside readevent so that the direct way has the event
// compiled into it. A reader whose peek, readevent and deltatime are its own takes the plain loop;
// every other one this general loop.
template <bool Direct, bool Delta> int MidiReader::readtrackevents(int32_t end) {
    if constexpr (Direct && !Delta) {
        return readplaintrackevents(end);
    } else {
        return readtrackeventsgenerally<Direct, Delta>(end);
    }
}

template <bool Direct, bool Delta> int MidiReader::readtrackeventsgenerally(int32_t end) {
    while (!stoptrack_ && position_ < end) {
        reportprogress();
        const int going = readtrackevent<Direct, Delta>(end);
        if (going >= 0) return going;
    }
    return 1;
}

// One event after the progress test: its delta time, the clock and the event; -1 when the track
// goes on, else what the loop returns. The direct way tests the window once for an event: nearly
// always the delta time and a channel message after it lie in it, and then both are decoded from
// that one look, as the looks of the general way would give them. Whenever a handler may have run
// since the look (deltatime when overridden, largepause from the clock), the event is read the
// general way.
template <bool Direct, bool Delta>
[[gnu::always_inline]] inline int MidiReader::readtrackevent(int32_t end) {
    const uint8_t* p = Direct ? inwindow(position_, DELTAANDMESSAGE) : nullptr;
    uint32_t delta;
    if (p) [[likely]] {
        delta = deltaat(p);
        p += varlenbytes_;
    } else {
        delta = varlenfrom(look<Direct>(VARLENMAXBYTES));
    }
    if (delta > LARGESTDELTA) [[unlikely]] {
        largepause(delta);
        stoptrack_ = 1;
        return -1;
    }
    if constexpr (Delta) {
        deltatime(delta);
        p = nullptr;
    }
    if (abort_) [[unlikely]]
        return 0; // set by deltatime, or by progress or begintrack before it
    units_ = static_cast<int32_t>(static_cast<uint32_t>(units_) + delta);
    // No time, no change. The full step may call largepause.
    if (!quickclock(delta, millis_, millifrac_) && delta != 0) [[unlikely]] {
        advanceclockfully(delta, millis_, millifrac_);
        p = nullptr;
    }
    int32_t took;
    if (p && (eventstart_ = position_, readchannelinwindow(p))) [[likely]] {
        took = position_ - eventstart_;
    } else {
        took = Direct ? readeventwith<true, true>(end) : readevent(end);
    }
    if (took <= 0) [[unlikely]] {
        stoptrack_ = 0;
        return 0;
    }
    if (abort_) return 0;
    return -1;
}

// The delta time that p, the window at position_, begins; taken, with varlenbytes_ set.
inline uint32_t MidiReader::deltaat(const uint8_t* p) {
    const Varlen delta = varlenat(p);
    varlenbytes_ = delta.size;
    position_ += delta.size; // inside the stream, below the largest position
    return delta.value;
}

// The general loop's event, out of line for the plain loop's rare turns.
int MidiReader::readplaintrackevent(int32_t end) {
    return readtrackevent<true, false>(end);
}

// The loop for a reader whose peek, readevent and deltatime are its own, the general loop's
// results in a shorter way. No handler runs between the end of an event and the next delta time
// but progress, so that abort_, found clear after the event (or at the start), needs a test only
// after progress; stoptrack_ and abort_ are tested together. The progress test and the end of the
// chunk are one comparison: the span of the percentage is kept here, cut at the end, together
// with the length and the percentage it holds for, and it holds whatever else changes the
// reader's own span, since a percentage depends on nothing else.
int MidiReader::readplaintrackevents(int32_t end) {
    if (stopping()) [[unlikely]]
        return readtrackeventsgenerally<true, false>(end);
    tobrin::detail::ProgressSpan span = progressspan_;
    uint32_t limit = span.cutat(end);
    for (;;) {
        const int32_t at = position_;
        if (static_cast<uint32_t>(at) - span.from >= limit || midilength() != span.length ||
            percent_ != span.percent) [[unlikely]] {
            if (at >= end) return 1;
            reportprogressfully();
            span = progressspan_;
            limit = span.cutat(end);
            if (abort_) [[unlikely]] {
                const int going = readplaintrackevent(end);
                if (going >= 0) return going;
                if (stoptrack_) return 1;
                continue;
            }
        }
        const uint8_t* p = inwindow(position_, DELTAANDMESSAGE);
        if (!p) [[unlikely]] {
            const int going = readplaintrackevent(end);
            if (going >= 0) return going;
            if (stoptrack_) return 1;
            continue;
        }
        const uint32_t delta = deltaat(p);
        p += varlenbytes_;
        if (delta > LARGESTDELTA) [[unlikely]] {
            largepause(delta);
            stoptrack_ = 1;
            return 1;
        }
        units_ = static_cast<int32_t>(static_cast<uint32_t>(units_) + delta);
        int32_t took;
        if (quickclock(delta, millis_, millifrac_) || delta == 0) [[likely]] {
            eventstart_ = position_;
            took =
                readchannelinwindow(p) ? position_ - eventstart_ : readeventwith<true, true>(end);
        } else {
            advanceclockfully(delta, millis_, millifrac_); // may call largepause
            took = readeventwith<true, true>(end);
        }
        if (took <= 0) [[unlikely]] {
            stoptrack_ = 0;
            return 0;
        }
        if (stopping()) [[unlikely]]
            return abort_ ? 0 : 1;
    }
}

template int MidiReader::readtrackevents<true, false>(int32_t end);
template int MidiReader::readtrackevents<true, true>(int32_t end);
template int MidiReader::readtrackevents<false, true>(int32_t end);

int MidiReader::readmessage(int16_t status, int32_t end) {
    if (isdatabyte(status)) {
        reportbyte("illegal midi command %02X", status);
        return 0;
    }
    if (ischannelstatus(status)) return readchannelmessage(status);
    if (status == SYSEX || status == ENDOFSYSEX) return readsysex(end);
    if (status == META) return readmeta(end);
    if (isundefinedstatus(status)) {
        reportbyte("unexpected command byte %02X", status);
        return 0;
    }
    return readsystemmessage(status);
}

void MidiReader::reportbyte(const char* format, int16_t byte) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(byte));
    error(text);
}

// ---- channel messages -----------------------------------------------------------------------

int MidiReader::readchannelmessage(int16_t status) {
    const uint8_t* data = readbytes(channeldatabytes(status));
    if (!data) return 0;
    channelmessage<Take::taken>(status, data, 0);
    return 1;
}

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
    case KEYPRESSURE:
        if (options_ & RAWKEYPRESSURE) {
            event(status, count, data);
        } else {
            keypressure(channel, first, second);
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
    case CHANNELPRESSURE:
        if (options_ & RAWCHANNELPRESSURE) {
            event(status, count, data);
        } else {
            channelpressure(channel, first);
        }
        break;
    default: // PITCHBEND
        if (options_ & RAWPITCHBEND) {
            event(status, count, data);
        } else {
            pitchbend(channel, static_cast<uint16_t>(first + second * 128));
        }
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

int MidiReader::readsystemmessage(int16_t status) {
    const uint16_t count = systemdatabytes(status);
    const uint8_t* data = nullptr;
    if (count > 0) {
        data = readbytes(count);
        if (!data) return 0;
    }
    if (options_ & RAWSYSTEM) {
        event(status, static_cast<int16_t>(count), data);
        return 1;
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
    return 1;
}

// ---- system exclusive -----------------------------------------------------------------------

int MidiReader::readsysex(int32_t end) {
    const int64_t room = int64_t{end} - position_;
    const int32_t length = scansysex(room > INT32_MAX ? INT32_MAX : static_cast<int32_t>(room));
    if (length == 0) {
        error("end of sysex not found");
        return 0;
    }
    const int32_t at = position_;
    if (windowsize(at) > length && length <= INT16_MAX) {
        const uint8_t* data = readbytes(static_cast<uint16_t>(length));
        if (!data) return 0;
        deliversysex(static_cast<int16_t>(length), data);
    } else {
        skip(length);
        if (options_ & RAWSYSTEM) {
            fileevent(SYSEX, isopen(), at, length);
        } else {
            filesysex(isopen(), at, length); // reset messages are not recognised here
        }
    }
    return 1;
}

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

int MidiReader::readmeta(int32_t end) {
    const int32_t typeat = position_;
    const int16_t type = readbyte();
    if (type < 0) return 0;
    // When the data ends inside the length field the length is 0; the event is still
    // delivered and the read stops after it.
    const uint32_t length = readvarlen();
    const int32_t dataat = position_;
    int32_t next = advanced(dataat, length);
    int delivered = 1;
    if (options_ & RAWSYSTEM) {
        const uint32_t count = length + varlenbytes_ + 1;
        delivered = deliverrawmeta(typeat, count);
        next = advanced(typeat, count);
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

int MidiReader::deliverrawmeta(int32_t typeat, uint32_t count) {
    if (windowsize(typeat) >= count && count <= INT16_MAX) {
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
