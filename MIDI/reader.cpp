// MidiReader: construction, the default handlers and the byte-level input at position_.
//
// Every byte the reader consumes goes through peek() and readbytes(), which hand out pointers
// into the stream's window; nothing here indexes a buffer without them.
#include "midibytes.h"
#include "midicheck.h"
#include "readerposition.h"
#include "tobrin.h"

#include <cstdint>

// ---- construction ---------------------------------------------------------------------------

MidiReader::MidiReader(const char* name, FILE* stream, char mode) : MidiFile() {
    options_ = 0;
    open(name, stream, mode);
}

MidiReader::MidiReader() : MidiFile() {}

MidiReader::~MidiReader() = default;

int MidiReader::open(const char* name, FILE* stream, char mode) {
    position_ = 0;
    eventstart_ = 0;
    chunkstart_ = 0;
    units_ = 0;
    millis_ = 0;
    millifrac_ = 0;
    fracpermilli_ = 0;
    msperbeat_ = 0;
    chunklength_ = 0;
    trackno_ = 0;
    unitsperbeat_ = 0;
    ntracks_ = 0;
    format_ = 0;
    percent_ = 0;
    channel_ = -1;
    runningstatus_ = -1;
    varlenbytes_ = 0;
    stoptrack_ = 0;
    abort_ = 0;
    return MidiFile::open(name, stream, mode);
}

void MidiReader::setchannel(int16_t channel) {
    TOBRIN_CHECK(channel >= -1 && channel <= 15, "channel >= -1 && channel <= 15");
    channel_ = channel;
}

// ---- default handlers: nearly all do nothing --------------------------------------------------

void MidiReader::header(int16_t, int16_t, int16_t) {}
void MidiReader::begintrack(int16_t, int32_t, int16_t) {}
void MidiReader::endtrack(int16_t) {}
void MidiReader::deltatime(uint32_t) {}
void MidiReader::event(int16_t, int16_t, const uint8_t*) {}
void MidiReader::fileevent(int16_t, FILE*, int32_t, int32_t) {}
void MidiReader::meta(int16_t, uint16_t, const uint8_t*) {}
void MidiReader::filemeta(int16_t, FILE*, int32_t, int32_t) {}
void MidiReader::text(int16_t, uint16_t, const char*, const uint8_t*) {}
void MidiReader::endoftrack() {}
void MidiReader::channelprefix(int16_t) {}
void MidiReader::port(int16_t) {}
void MidiReader::sequencenumber(uint16_t) {}
void MidiReader::smpteoffset(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) {}
void MidiReader::timesig(int16_t, int16_t, int16_t, int16_t) {}
void MidiReader::tempo(int32_t) {}
void MidiReader::keysig(int16_t, int16_t) {}
void MidiReader::program(int16_t, int16_t) {}
void MidiReader::control(int16_t, int16_t, int16_t) {}

// The controller handlers fall back on control() through the virtual table, so a class that
// overrides only control() still sees every control change.
#define TOBRIN_CONTROLLER_DEFAULT(name, number)                                                    \
    void MidiReader::name(int16_t channel, int16_t value) {                                        \
        control(channel, number, value);                                                           \
    }
TOBRIN_CONTROLLERS(TOBRIN_CONTROLLER_DEFAULT)
TOBRIN_RPN_CONTROLLERS(TOBRIN_CONTROLLER_DEFAULT)
#undef TOBRIN_CONTROLLER_DEFAULT

// A recognised pitch-bend range setting goes back to the three control changes it was read
// from, with the zero delta times between them.
void MidiReader::bendrange(int16_t channel, int16_t semitones) {
    rpnmsb(channel, 0);
    deltatime(0);
    rpnlsb(channel, 0);
    deltatime(0);
    dataentry(channel, semitones);
}

void MidiReader::noteon(int16_t, int16_t, int16_t) {}
void MidiReader::noteoff(int16_t, int16_t, int16_t) {}
void MidiReader::pitchbend(int16_t, uint16_t) {}
void MidiReader::keypressure(int16_t, int16_t, int16_t) {}
void MidiReader::channelpressure(int16_t, int16_t) {}
void MidiReader::songposition(uint16_t) {}
void MidiReader::songselect(uint8_t) {}
void MidiReader::tunerequest() {}
void MidiReader::clock() {}
void MidiReader::songstart() {}
void MidiReader::songcontinue() {}
void MidiReader::songstop() {}
void MidiReader::activesensing() {}
void MidiReader::sysex(int16_t, const uint8_t*) {}
void MidiReader::filesysex(FILE*, int32_t, int32_t) {}
void MidiReader::xgon() {}
void MidiReader::gmon() {}
void MidiReader::gsreset() {}
void MidiReader::gsexit() {}
void MidiReader::endoffile() {}

void MidiReader::largepause(uint32_t) {
    warning("Unrealistic large pause found");
}

void MidiReader::progress(int16_t) {}

// ---- byte-level input -----------------------------------------------------------------------

const uint8_t* MidiReader::readbytes(uint16_t n) {
    const uint8_t* p = peek(n);
    if (p) {
        position_ = tobrin::advanced(position_, n);
        return p;
    }
    if (buffersize() == 0) {
        error("out of memory");
    } else if (n > buffersize()) {
        warning("midi event larger than internal bufsize ignored");
    } else if (n > 0) {
        error("unexpected end of file");
        stoptrack_ = 1;
        abort_ = 1;
    }
    return nullptr;
}

int16_t MidiReader::readbyte() {
    const uint8_t* p = readbytes(1);
    return p ? p[0] : -1;
}

uint16_t MidiReader::read16() {
    const uint8_t* p = readbytes(2);
    if (!p) return 0;
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

int32_t MidiReader::read24() {
    const uint8_t* p = readbytes(3);
    if (!p) return 0;
    return static_cast<int32_t>(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
}

int32_t MidiReader::read32() {
    const uint8_t* p = readbytes(4);
    if (!p) return 0;
    // Built unsigned; the conversion to the signed result wraps (a tag or a length above
    // 0x7FFFFFFF reads as negative).
    return static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
                                p[3]);
}

// The byte-by-byte reading of a variable-length quantity, where fewer than four bytes are left.
uint32_t MidiReader::readvarlenbytewise() {
    varlenbytes_ = 0;
    tobrin::VarlenDecoder quantity;
    for (bool more = true; more;) {
        const int16_t byte = readbyte();
        if (byte < 0) {
            abort_ = 1; // reported once, by readbytes
            return 0;
        }
        more = quantity.take(static_cast<uint8_t>(byte));
        varlenbytes_ = quantity.size();
    }
    return quantity.value();
}

int MidiReader::skip(int32_t n) {
    if (n < 0 || int64_t{position_} + n > midilength()) return 0;
    position_ += n;
    return 1;
}

void MidiReader::seek(int32_t pos) {
    if (pos >= 0) position_ = pos;
}
