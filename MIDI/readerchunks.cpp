// MidiReader: the walk over the file's chunks. Finds and checks the header chunk, reads the
// track chunks one after another (their events: readerevents.cpp), and offers random access to a
// track and the pre-scan that tells which channel a track uses.
#include "midibytes.h"
#include "readerposition.h"
#include "tobrin.h"

#include <cstdint>
#include <cstring>

using namespace tobrin;

namespace {

// The header is looked for in the windows that begin below this offset.
constexpr int32_t HEADERSEARCH = 1024;

} // namespace

int MidiReader::readfile() {
    abort_ = 0;
    eventstart_ = position_;
    if (!readheader()) return 0;
    eventstart_ = position_;
    // The header's count is an unsigned 16-bit number; a track number above 32767 reaches
    // trackno_ and the handlers as the same 16 bits.
    const uint32_t count = static_cast<uint16_t>(ntracks_);
    for (uint32_t n = 1; n <= count; ++n) {
        trackno_ = static_cast<int16_t>(n);
        if (!readtrack(trackno_)) return 0;
    }
    if (position_ >= midilength()) {
        percent_ = 100;
        progress(100);
    }
    endoffile();
    return 1;
}

int32_t MidiReader::findheader() {
    int32_t candidate = 0;
    while (candidate < HEADERSEARCH && candidate < midilength()) {
        seek(candidate);
        uint16_t n = windowsize(candidate);
        const uint8_t* window = peek(n);
        if (!window || n < 4) break; // a window too small to hold a tag cannot move on
        for (uint16_t offset = 0; offset + 4 <= n; ++offset) {
            if (std::memcmp(window + offset, HEADERTAG, sizeof HEADERTAG) == 0) {
                seek(candidate);
                return candidate;
            }
            ++candidate;
        }
        if (midilength() - candidate < 4) break;
    }
    seek(0);
    return -1;
}

int MidiReader::readheader() {
    abort_ = 0;
    if (!isopen()) return 0;
    int32_t at = findheader();
    if (at < 0 || read32() != tagnumber(HEADERTAG)) {
        error("missing midi header MThd");
        return 0;
    }
    chunklength_ = read32();
    chunkstart_ = at;
    if (static_cast<uint32_t>(chunklength_) < 6) {
        error("illegal midi header");
        return 0;
    }
    format_ = static_cast<int16_t>(read16());
    if (format_ < 0 || format_ > 2) {
        error("invalid midi version");
        return 0;
    }
    ntracks_ = static_cast<int16_t>(read16());
    setdivision(static_cast<int16_t>(read16()));
    if (format_ == 0 && ntracks_ > 1) warning("wrong midi type");
    header(format_, ntracks_, unitsperbeat_);
    // A longer header chunk: its extra bytes are skipped.
    seek(advanced(advanced(chunkstart_, 8), static_cast<uint32_t>(chunklength_)));
    if (abort_) return 0;
    chunkstart_ = 0;
    return 1;
}

int MidiReader::readtrack(int16_t trackno) {
    chunkstart_ = position_;
    if (abort_) return 0;
    stoptrack_ = 0;
    units_ = 0;
    millis_ = 0;
    millifrac_ = 0;
    runningstatus_ = -1;
    eventstart_ = position_;
    if (read32() != tagnumber(TRACKTAG)) {
        error("missing midi track MTrk");
        return 0;
    }
    chunklength_ = read32();
    channel_ = scanchannel(chunklength_);
    begintrack(trackno, chunklength_, channel_);
    chunkstart_ = position_;
    eventstart_ = position_;
    // The length is unsigned; an end beyond the largest position lies past every stream.
    const int32_t end = advanced(chunkstart_, static_cast<uint32_t>(chunklength_));
    runningstatus_ = -1;
    if (!(options_ & SKIPTRACKS)) {
        int going;
        switch (reading()) {
        case Reading::hooked:
            going = readtrackevents<Reading::hooked>(end);
            break;
        case Reading::own:
            going = readtrackevents<Reading::own>(end);
            break;
        default:
            going = readtrackevents<Reading::plain>(end);
            break;
        }
        if (!going) return 0;
    }
    // The next chunk starts at the declared end, whatever the events consumed.
    seek(end);
    eventstart_ = position_;
    if (!stoptrack_) endtrack(trackno);
    stoptrack_ = 0;
    return abort_ ? 0 : 1;
}

int32_t MidiReader::seektrack(int16_t trackno) {
    // Track numbers and the count are unsigned 16-bit numbers, as the header holds them.
    const uint32_t wanted = static_cast<uint16_t>(trackno);
    if (wanted == 0) return -1;
    if (findheader() < 0 || read32() != tagnumber(HEADERTAG)) return -1;
    int32_t headerlength = read32();
    format_ = static_cast<int16_t>(read16());
    ntracks_ = static_cast<int16_t>(read16());
    setdivision(static_cast<int16_t>(read16()));
    seek(offsetby(position_, int64_t{headerlength} - 6));
    if (static_cast<uint16_t>(ntracks_) < wanted) return -1;
    for (uint32_t n = 1; n < wanted; ++n) {
        trackno_ = static_cast<int16_t>(n);
        if (read32() != tagnumber(TRACKTAG)) return -1;
        uint32_t length = static_cast<uint32_t>(read32());
        seek(advanced(position_, length));
    }
    trackno_ = trackno;
    eventstart_ = position_;
    return position_;
}

int16_t MidiReader::scanchannel(int32_t length) {
    if (options_ & SKIPTRACKS) return -1;
    const int32_t start = position_;
    // Only what the current window holds, and no more than the chunk.
    uint32_t range = windowsize(start);
    if (range > static_cast<uint32_t>(length)) range = static_cast<uint32_t>(length);
    if (!peek(static_cast<uint16_t>(range))) return -1;
    const int32_t rangeend = start + static_cast<int32_t>(range);

    int16_t found = -1;
    int16_t status = -1;
    while (position_ < rangeend && !abort_) {
        readvarlen();
        const uint8_t* next = peek(1);
        int16_t code = (next && isdatabyte(next[0]) && status != -1) ? status : readbyte();
        int16_t channel = -1;
        if (isdatabyte(code)) break; // a data byte with no running status, or the data ended
        if (ischannelstatus(code)) {
            channel = statuschannel(code);
            readbytes(channeldatabytes(code));
            status = code;
        } else if (!scansystem(code, rangeend)) {
            break;
        }
        if (channel >= 0) {
            if (found == -1) {
                found = channel;
            } else if (channel != found) {
                found = -2;
                break;
            }
        }
    }
    seek(start);
    return found;
}

// Passes over a system or meta event during the channel scan; 0 ends the scan.
int MidiReader::scansystem(int16_t code, int32_t rangeend) {
    if (code == SYSEX) {
        int32_t length = scansysex(rangeend - position_);
        return length != 0 && skip(length);
    }
    if (code == META) {
        readbyte();
        uint32_t length = readvarlen();
        // Meta data that runs past the end of the data ends the scan.
        return skip(static_cast<int32_t>(length));
    }
    if (code == ENDOFSYSEX || isundefinedstatus(code)) return 0;
    const uint16_t count = systemdatabytes(code);
    if (count > 0) readbytes(count);
    return 1;
}
