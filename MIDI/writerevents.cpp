// MidiWriter events: channel messages, controller shortcuts, meta events and system common
// and real-time messages. Each writes the pending delta, its status through writestatus (so
// the running-status rule applies) and its data bytes, unchanged but for the low 8 bits.
#include "midibytes.h"
#include "midicheck.h"
#include "streamregion.h"
#include "tobrin.h"
#include "writerfastpath.h"

#include <cstdint>

using namespace tobrin;

namespace {

// The power of two of a time-signature denominator, from 0 for 1 to 8 for 256. A
// denominator outside that table gives a power whose value differs from it.
int16_t log2denominator(int16_t denom) {
    int16_t power = 0;
    while (power < 8 && (1 << power) < denom) ++power;
    return power;
}

} // namespace

// ---- channel messages ------------------------------------------------------------------------

// The steps are inline (writerfastpath.h), shared with the copiers' handlers.
void MidiWriter::writenoteoff(int16_t channel, int16_t note, int16_t velocity) {
    noteoffstep(channel, note, velocity);
}

void MidiWriter::writenoteon(int16_t channel, int16_t note, int16_t velocity) {
    noteonstep(channel, note, velocity);
}

void MidiWriter::writekeypressure(int16_t channel, int16_t note, int16_t pressure) {
    keypressurestep(channel, note, pressure);
}

void MidiWriter::writecontrol(int16_t channel, int16_t controller, int16_t value) {
    controlstep(channel, controller, value);
}

void MidiWriter::writeprogram(int16_t channel, int16_t program) {
    programstep(channel, program);
}

void MidiWriter::writechannelpressure(int16_t channel, int16_t pressure) {
    channelpressurestep(channel, pressure);
}

void MidiWriter::writepitchbend(int16_t channel, int16_t value) {
    pitchbendstep(channel, value);
}

// ---- controller shortcuts --------------------------------------------------------------------

// Each shortcut is a control change of its controller.
#define TOBRIN_WRITE_CONTROLLER(name, number)                                                      \
    void MidiWriter::write##name(int16_t channel, int16_t value) {                                 \
        writecontrol(channel, number, value);                                                      \
    }
TOBRIN_CONTROLLERS(TOBRIN_WRITE_CONTROLLER)
TOBRIN_RPN_CONTROLLERS(TOBRIN_WRITE_CONTROLLER)
#undef TOBRIN_WRITE_CONTROLLER

// Pitch-bend sensitivity is registered parameter 0 0; the data entry sets it.
void MidiWriter::writebendrange(int16_t channel, int16_t semitones) {
    writerpnmsb(channel, 0);
    writerpnlsb(channel, 0);
    writedataentry(channel, semitones);
}

// ---- meta events -----------------------------------------------------------------------------

void MidiWriter::writemeta(int16_t type, uint16_t length, const uint8_t* data) {
    if (!beginevent()) return;
    writestatus(META);
    writebyte(type);
    writevarlen(length);
    writebytes(length, data);
}

void MidiWriter::writefilemeta(int16_t type, FILE* other, int32_t pos, int32_t length) {
    if (!other || !trackopen()) return;
    // The length written is that of the bytes the other stream really holds, so the event
    // never claims more data than follows it.
    const int32_t present = tobrin::regionpresent(other, pos, length);
    beginevent();
    writestatus(META);
    writebyte(type);
    writevarlen(static_cast<uint32_t>(present));
    writefilebytes(other, pos, present);
}

void MidiWriter::writeendoftrack() {
    if (eotwritten_ || !trackopen()) return;
    writemeta(METAENDOFTRACK, 0, nullptr);
    eotwritten_ = 1;
}

void MidiWriter::writechannelprefix(int16_t channel) {
    const uint8_t data[] = {byteof(channel)};
    writemeta(METACHANNELPREFIX, sizeof data, data);
}

void MidiWriter::writeport(int16_t port) {
    const uint8_t data[] = {byteof(port)};
    writemeta(METAPORT, sizeof data, data);
}

void MidiWriter::writesequencenumber(uint16_t number) {
    const uint8_t data[] = {static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
    writemeta(METASEQUENCENUMBER, sizeof data, data);
}

void MidiWriter::writesmpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                                  int16_t frames, int16_t fracframes) {
    // The rate takes the top bits of the hour byte; unsigned arithmetic keeps negative
    // arguments to their plain modular values.
    const uint32_t ratehours =
        static_cast<uint32_t>(rate) * 32u + (static_cast<uint32_t>(hours) & 31u);
    const uint8_t data[] = {byteof(static_cast<int32_t>(ratehours & 0xFF)), byteof(minutes),
                            byteof(seconds), byteof(frames), byteof(fracframes)};
    writemeta(METASMPTEOFFSET, sizeof data, data);
}

void MidiWriter::writetimesig(int16_t numerator, int16_t denominator, int16_t clocks,
                              int16_t thirtyseconds) {
    const int16_t log2denom = log2denominator(denominator);
    const int16_t denom = denominator;
    TOBRIN_CHECK((1 << log2denom) == denom, "(1 << log2denom) == denom");
    const uint8_t data[] = {byteof(numerator), byteof(log2denom), byteof(clocks),
                            byteof(thirtyseconds)};
    writemeta(METATIMESIGNATURE, sizeof data, data);
}

void MidiWriter::writekeysig(int8_t sharpsflats, int16_t minor) {
    const uint8_t data[] = {static_cast<uint8_t>(sharpsflats), byteof(minor)};
    writemeta(METAKEYSIGNATURE, sizeof data, data);
}

void MidiWriter::writetempo(int32_t microspersquarter) {
    const uint32_t v = static_cast<uint32_t>(microspersquarter);
    const uint8_t data[] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v)};
    writemeta(METATEMPO, sizeof data, data);
}

// ---- system common and real-time messages ----------------------------------------------------

void MidiWriter::writesongposition(uint16_t position) {
    if (!beginevent()) return;
    writestatus(SONGPOSITION);
    writebyte(low7(position));
    writebyte(low7(static_cast<uint32_t>(position) >> 7));
}

void MidiWriter::writesongselect(int16_t song) {
    if (!beginevent()) return;
    writestatus(SONGSELECT);
    writebyte(song);
}

void MidiWriter::writetunerequest() {
    if (!beginevent()) return;
    writestatus(TUNEREQUEST);
}

void MidiWriter::writeclock() {
    if (!beginevent()) return;
    writestatus(CLOCK);
}

void MidiWriter::writestart() {
    if (!beginevent()) return;
    writestatus(START);
}

void MidiWriter::writecontinue() {
    if (!beginevent()) return;
    writestatus(CONTINUE);
}

void MidiWriter::writestop() {
    if (!beginevent()) return;
    writestatus(STOP);
}

void MidiWriter::writeactivesensing() {
    if (!beginevent()) return;
    writestatus(ACTIVESENSING);
}
