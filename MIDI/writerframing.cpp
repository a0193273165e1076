// MidiWriter framing: the header chunk, track chunks with their patched lengths, the pending
// delta time, variable-length quantities, the running-status rule and the byte writers.
#include "midibytes.h"
#include "midicheck.h"
#include "streamregion.h"
#include "tobrin.h"
#include "writerfastpath.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

using namespace tobrin;

int userunningstatus = 1;

MidiWriter::MidiWriter(const char* name) {
    open(name, nullptr, WRITE);
}

MidiWriter::MidiWriter(const char* name, FILE* stream) {
    open(name, stream, WRITE);
}

MidiWriter::~MidiWriter() {
    finish();
}

int MidiWriter::finish() {
    if (!buffer_) return !writefailed(); // closed already
    // The header's track count becomes the number of tracks begun; the field lies at 10.
    // Counted as an unsigned 16-bit number: 32768 tracks and more are patched too.
    if (static_cast<uint16_t>(ntracks_) > 0 && midilength() >= 12) {
        seek(10);
        write16(static_cast<uint16_t>(ntracks_));
    }
    if (trackopen()) endtrack();
    close();
    return !writefailed();
}

int MidiWriter::open(const char* name, FILE* stream, char /*mode*/) {
    trackstart_ = -1;
    position_ = 0;
    ntracks_ = 0;
    runningstatus_ = -1;
    eotwritten_ = 0;
    pendingdelta_ = 0;
    currenttime_ = 0;
    division_ = 0;
    return MidiFile::open(name, stream, WRITE);
}

void MidiWriter::largepause(uint32_t /*ticks*/) {
    warning("generating unrealistic large pause");
}

// ---- chunks ----------------------------------------------------------------------------------

void MidiWriter::writeheader(int16_t format, int16_t ntracks, int16_t division) {
    seek(0);
    writebytes(sizeof HEADERTAG, HEADERTAG);
    write32(6);
    write16(static_cast<uint16_t>(format));
    write16(static_cast<uint16_t>(ntracks));
    write16(static_cast<uint16_t>(division));
    division_ = division;
    trackstart_ = 0;
}

void MidiWriter::begintrack() {
    if (trackopen()) endtrack();
    eotwritten_ = 0;
    runningstatus_ = -1;
    pendingdelta_ = 0;
    currenttime_ = 0;
    trackstart_ = midilength();
    seek(trackstart_);
    writebytes(sizeof TRACKTAG, TRACKTAG);
    write32(0); // the length, patched by endtrack
    ntracks_ = static_cast<int16_t>(static_cast<uint16_t>(ntracks_) + 1u);
}

void MidiWriter::endtrack() {
    seek(midilength());
    if (!eotwritten_) writeendoftrack();
    if (trackopen()) {
        // A stream that refused the chunk's own header (its length limit reached there) has no
        // length field to patch.
        if (midilength() - trackstart_ >= 8) {
            seek(trackstart_ + 4);
            write32(midilength() - trackstart_ - 8);
            seek(midilength());
        }
        trackstart_ = 0;
    }
}

// ---- time ------------------------------------------------------------------------------------

void MidiWriter::addlargetime(uint32_t ticks) {
    largepause(ticks);
    counttime(ticks);
}

void MidiWriter::droptime() {
    currenttime_ = static_cast<int32_t>(static_cast<uint32_t>(currenttime_) - pendingdelta_);
    pendingdelta_ = 0;
}

void MidiWriter::writedelta() {
    // A pause longer than a four-byte quantity holds goes out in pieces, each piece the delta
    // of an empty text event, so that every later event keeps its exact time.
    while (pendingdelta_ > VARLENLARGEST) {
        writevarlen(VARLENLARGEST);
        writestatus(META);
        writebyte(METATEXT);
        writevarlen(0);
        pendingdelta_ -= VARLENLARGEST;
    }
    writevarlen(pendingdelta_);
    pendingdelta_ = 0;
}

int MidiWriter::beginevent() {
    if (!trackopen()) return 0;
    writedelta();
    return 1;
}

// The general step of a channel event: its bytes go straight into the window where they all
// fit as it stands, else piece by piece, so that the window is flushed at exactly the byte where
// it would be.
void MidiWriter::writechannelplaced(int16_t status, uint8_t first, uint8_t second, int count) {
    if (!trackopen()) return;
    const uint32_t delta = pendingdelta_;
    if (delta > VARLENLARGEST) return writechannelpieces(status, first, second, count);
    uint8_t event[LONGESTCHANNELEVENT];
    uint8_t* p = encodevarlen(delta, event);
    if (!runningstatusomits(status)) *p++ = static_cast<uint8_t>(status);
    *p++ = first;
    if (count == 2) *p++ = second;
    const uint16_t n = static_cast<uint16_t>(p - event);
    uint8_t* const target = windowroom(position_, n);
    if (!target) return writechannelpieces(status, first, second, count);
    std::memcpy(target, event, n);
    placed(position_, n);
    position_ += n;
    pendingdelta_ = 0;
    runningstatus_ = status;
}

void MidiWriter::writechannelpieces(int16_t status, uint8_t first, uint8_t second, int count) {
    writedelta();
    writestatus(status);
    writebyte(first);
    if (count == 2) writebyte(second);
}

// ---- status and bytes ------------------------------------------------------------------------

void MidiWriter::writestatus(int16_t code) {
    TOBRIN_CHECK(code >= 0x80, "code >= 0x80");
    if (!runningstatusomits(code)) writebyte(code);
    runningstatus_ = code;
}

void MidiWriter::writebyte(int16_t value) {
    const uint8_t byte = static_cast<uint8_t>(value);
    writebytes(1, &byte);
}

void MidiWriter::write16(uint16_t value) {
    const uint8_t bytes[] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    writebytes(sizeof bytes, bytes);
}

void MidiWriter::write24(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t bytes[] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                             static_cast<uint8_t>(v)};
    writebytes(sizeof bytes, bytes);
}

void MidiWriter::write32(int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t bytes[] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                             static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    writebytes(sizeof bytes, bytes);
}

void MidiWriter::writevarlen(uint32_t value) {
    TOBRIN_CHECK(value <= VARLENLARGEST, "value <= 0x0FFFFFFF");
    uint8_t bytes[VARLENMAXBYTES];
    writebytes(static_cast<uint16_t>(encodevarlen(value, bytes) - bytes), bytes);
}

void MidiWriter::writebytes(uint16_t n, const uint8_t* data) {
    if (n == 0 || !data) return;
    // Bytes that fit into the buffer go in one piece, as the loop below would place them.
    if (n <= buffersize_) {
        uint8_t* target = windowroom(position_, n);
        if (target) {
            placed(position_, n);
        } else {
            target = access(position_, n);
            if (!target) return;
        }
        std::memcpy(target, data, n);
        position_ += n;
        return;
    }
    // In pieces of at most one window each; what the stream refuses (past the largest position,
    // a write error it has reported) is dropped.
    while (n > 0) {
        uint16_t piece = windowsize(position_);
        if (piece > n) piece = n;
        uint8_t* target = piece ? access(position_, piece) : nullptr;
        if (!target) return;
        for (uint16_t i = 0; i < piece; ++i) target[i] = data[i];
        position_ += piece;
        data += piece;
        n = static_cast<uint16_t>(n - piece);
    }
}

void MidiWriter::writefilebytes(FILE* other, int32_t pos, int32_t n) {
    if (!other) return;
    const long before = std::ftell(other);
    if (std::fseek(other, pos, SEEK_SET) == 0) {
        uint8_t block[256];
        while (n > 0) {
            const size_t want =
                n < static_cast<int32_t>(sizeof block) ? static_cast<size_t>(n) : sizeof block;
            const size_t got = std::fread(block, 1, want, other);
            if (got == 0) break;
            writebytes(static_cast<uint16_t>(got), block);
            n -= static_cast<int32_t>(got);
        }
    }
    if (before >= 0) std::fseek(other, before, SEEK_SET);
}

void MidiWriter::seek(int32_t pos) {
    TOBRIN_CHECK(pos >= 0 && pos <= midilength(), "pos >= 0 && pos <= midilength()");
    position_ = pos;
}

namespace tobrin {

int32_t regionpresent(FILE* stream, int32_t pos, int32_t length) {
    if (!stream || pos < 0 || length <= 0) return 0;
    const long before = std::ftell(stream);
    if (before < 0) return 0;
    long end = -1;
    if (std::fseek(stream, 0, SEEK_END) == 0) end = std::ftell(stream);
    std::fseek(stream, before, SEEK_SET);
    if (end <= pos) return 0;
    const long available = end - pos;
    return available < length ? static_cast<int32_t>(available) : length;
}

} // namespace tobrin
