// System exclusive messages: the four stored reset messages, measuring a message up to its
// closing F7, recognising a message against a stored pattern, writing messages from memory or
// from another stream, and the raw-event writers that copy events already in file form.
#include "midibytes.h"
#include "streamregion.h"
#include "tobrin.h"

#include <cstdint>
#include <cstdio>

using namespace tobrin;

namespace {

constexpr int16_t LARGESTMESSAGE = INT16_MAX;

// The position of a stream, and putting it back.
class StreamPlace {
  public:
    explicit StreamPlace(FILE* stream) : stream_(stream), place_(std::ftell(stream)) {}
    ~StreamPlace() {
        if (place_ >= 0) std::fseek(stream_, place_, SEEK_SET);
    }
    StreamPlace(const StreamPlace&) = delete;
    StreamPlace& operator=(const StreamPlace&) = delete;

  private:
    FILE* stream_;
    long place_;
};

int readat(FILE* stream, int32_t pos) {
    if (pos < 0 || std::fseek(stream, pos, SEEK_SET) != 0) return EOF;
    return std::fgetc(stream);
}

} // namespace

// Each message as it follows F0 in a track, through its F7.
const uint8_t sysexgmon[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
const uint8_t sysexgsreset[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const uint8_t sysexgsexit[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7};
const uint8_t sysexxgon[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};

// ---- measuring and matching ------------------------------------------------------------------

int16_t sysexlength(int16_t count, const uint8_t* data) {
    if (!data || count < 0) return 0;
    const uint8_t* message = data;
    int32_t limit = LARGESTMESSAGE; // a count of 0: up to the first F7
    if (count > 0) limit = count;
    if (message[0] == SYSEX) {
        ++message;
        if (count > 0) --limit;
    }
    for (int32_t i = 0; i < limit; ++i)
        if (message[i] == ENDOFSYSEX) return static_cast<int16_t>(i + 1);
    return static_cast<int16_t>(limit);
}

int32_t filesysexlength(FILE* stream, int32_t pos, int32_t count) {
    if (!stream) return 0;
    StreamPlace place(stream);
    int c = readat(stream, pos);
    if (c == SYSEX) {
        c = std::fgetc(stream);
        count = static_cast<int32_t>(static_cast<uint32_t>(count) - 1u);
    }
    // Up to count bytes, and one more that ends the message when it is F7.
    int32_t passed = 0;
    while (c != ENDOFSYSEX && c != EOF && passed < count) {
        ++passed;
        c = std::fgetc(stream);
    }
    return c == ENDOFSYSEX ? passed + 1 : count;
}

int sysexmatch(const uint8_t* pattern, const uint8_t* data, uint16_t length) {
    if (length == 0) return 1;
    if (!pattern || !data) return 0;
    if (pattern[0] == SYSEX) ++pattern;
    int32_t remaining = length;
    for (int32_t i = 0; remaining > 0; ++i) {
        const uint8_t want = pattern[i];
        const uint8_t have = data[i];
        // The second byte of a Roland or Yamaha message is its device number: any of 10h to
        // 1Fh matches.
        const bool devicenumber = i == 1 && want >= 0x10 && want <= 0x1F;
        const bool same = devicenumber ? (want & 0xF0) == (have & 0xF0) : want == have;
        if (!same) return 0;
        --remaining;
        if (want == ENDOFSYSEX) break;
    }
    return remaining == 0 ? 1 : 0;
}

// ---- writing ---------------------------------------------------------------------------------

void MidiWriter::writesysex(int16_t length, const uint8_t* data) {
    if (!beginevent()) return;
    writestatus(SYSEX);
    const int16_t n = sysexlength(length, data);
    const uint8_t* message = n > 0 && data[0] == SYSEX ? data + 1 : data;
    const uint16_t count = static_cast<uint16_t>(n);
    if (n == 0 || message[n - 1] != ENDOFSYSEX) {
        writevarlen(count + 1u);
        writebytes(count, message);
        writebyte(ENDOFSYSEX);
    } else {
        writevarlen(count);
        writebytes(count, message);
    }
}

void MidiWriter::writefilesysex(FILE* other, int32_t pos, int32_t length) {
    if (!other || !trackopen()) return;
    StreamPlace place(other);
    const int first = readat(other, pos);
    if (first == EOF) return; // nothing there: not even the delta is written
    beginevent();
    if (first == SYSEX) {
        ++pos;
        length = static_cast<int32_t>(static_cast<uint32_t>(length) - 1u);
    }
    writestatus(SYSEX);
    // Only the bytes the other stream holds are counted, so the length written is always
    // the number of bytes that follow it.
    const int32_t n = tobrin::regionpresent(other, pos, filesysexlength(other, pos, length));
    if (n == 0 || readat(other, pos + n - 1) != ENDOFSYSEX) {
        writevarlen(static_cast<uint32_t>(n) + 1u);
        writefilebytes(other, pos, n);
        writebyte(ENDOFSYSEX);
    } else {
        writevarlen(static_cast<uint32_t>(n));
        writefilebytes(other, pos, n);
    }
}

void MidiWriter::writegmon() {
    writesysex(0, sysexgmon);
}

void MidiWriter::writexgon() {
    writesysex(0, sysexxgon);
}

void MidiWriter::writegsreset() {
    writesysex(0, sysexgsreset);
}

void MidiWriter::writegsexit() {
    writesysex(0, sysexgsexit);
}

// ---- raw events ------------------------------------------------------------------------------

void MidiWriter::writeevent(int16_t status, int16_t length, const uint8_t* data) {
    if (status == SYSEX) {
        writesysex(length, data);
        return;
    }
    // endtrack writes the end of track itself; a copied one would end the track early.
    if (status == META && length == 2 && data && data[0] == METAENDOFTRACK && data[1] == 0) return;
    if (!beginevent()) return;
    writestatus(status);
    writebytes(length > 0 ? static_cast<uint16_t>(length) : 0, data);
}

namespace {

// The variable-length quantity at pos in a stream, of which `available` bytes are there.
VarlenDecoder readquantity(FILE* stream, int32_t pos, int32_t available) {
    VarlenDecoder q;
    for (bool more = true; more && q.size() < available;) {
        const int c = readat(stream, pos + q.size());
        if (c == EOF) break;
        more = q.take(static_cast<uint8_t>(c));
    }
    return q;
}

} // namespace

void MidiWriter::writefileevent(int16_t status, FILE* other, int32_t pos, int32_t length) {
    if (status == SYSEX) {
        writefilesysex(other, pos, length);
        return;
    }
    if (!other || !trackopen()) return;
    const int32_t present = tobrin::regionpresent(other, pos, length);
    if (present < length) {
        // Meta and escape events carry their length and are rewritten to what is present; a
        // message without a length field that lacks data bytes would swallow the bytes after
        // it, so it is left out.
        if (status == META || status == ENDOFSYSEX) writecutevent(status, other, pos, present);
        return;
    }
    beginevent();
    writestatus(status);
    writefilebytes(other, pos, present);
}

// A meta event (type, length, data) or an escape event (length, data) that the end of the
// other stream cuts short: its own length field would claim bytes that are not there, so the
// event is written anew with the length of the data that is present.
void MidiWriter::writecutevent(int16_t status, FILE* other, int32_t pos, int32_t present) {
    int type = 0;
    VarlenDecoder q;
    {
        StreamPlace place(other);
        if (status == META) {
            if (present == 0) return;
            type = readat(other, pos);
            ++pos;
            --present;
        }
        q = readquantity(other, pos, present);
    }
    if (type == EOF) return;
    const int32_t datapos = pos + q.size();
    const int32_t declared = q.complete() ? static_cast<int32_t>(q.value()) : 0;
    if (status == META) {
        writefilemeta(static_cast<int16_t>(type), other, datapos, declared);
        return;
    }
    const int32_t n = tobrin::regionpresent(other, datapos, declared);
    beginevent();
    writestatus(status);
    writevarlen(static_cast<uint32_t>(n));
    writefilebytes(other, datapos, n);
}
