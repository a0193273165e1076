// The vocabulary of MIDI bytes that the library reads and writes, named once for the library and
// its users: chunk tags, status bytes and the data bytes that follow them, meta-event types, the
// controllers that have handlers and writer shortcuts of their own, and (midivarlen.h) the
// variable-length quantity. A handler that receives a status (event, fileevent) or a program that
// lists events tells their kinds with these: statuskind(status) == tobrin::NOTEON,
// tobrin::statuschannel(status), tobrin::channeldatabytes(status).
#ifndef TOBRIN_MIDIBYTES_H
#define TOBRIN_MIDIBYTES_H

#include "midivarlen.h"

#include <cstdint>

// The controllers with a reader handler and a writer shortcut of their own, as (name, number):
// the reader calls name(channel, value) for a control change of that number, whose default is
// control(channel, number, value), and the writer's writename(channel, value) writes one. The
// copying tools pass these on under their own names.
#define TOBRIN_CONTROLLERS(X)                                                                      \
    X(bankmsb, 0)                                                                                  \
    X(modulation, 1)                                                                               \
    X(breath, 2)                                                                                   \
    X(foot, 4)                                                                                     \
    X(portamentotime, 5)                                                                           \
    X(dataentry, 6)                                                                                \
    X(volume, 7)                                                                                   \
    X(pan, 10)                                                                                     \
    X(expression, 11)                                                                              \
    X(banklsb, 32)                                                                                 \
    X(sustain, 64)                                                                                 \
    X(reverb, 91)                                                                                  \
    X(chorus, 93)                                                                                  \
    X(dataincrement, 96)                                                                           \
    X(datadecrement, 97)

// The registered parameter number, LSB and MSB: handlers and shortcuts like the controllers
// above, but the copying tools leave them to control(), and RPN MSB 0 may begin a pitch-bend
// range setting that the reader delivers whole (bendrange).
#define TOBRIN_RPN_CONTROLLERS(X)                                                                  \
    X(rpnlsb, 100)                                                                                 \
    X(rpnmsb, 101)

namespace tobrin {

// ---- chunks -----------------------------------------------------------------------------------

// The tags of the header chunk and of a track chunk, and the numbers that four tag bytes give
// read as one big-endian 32-bit value.
inline constexpr uint8_t HEADERTAG[4] = {'M', 'T', 'h', 'd'};
inline constexpr uint8_t TRACKTAG[4] = {'M', 'T', 'r', 'k'};
constexpr int32_t tagnumber(const uint8_t (&tag)[4]) {
    return static_cast<int32_t>(uint32_t{tag[0]} << 24 | uint32_t{tag[1]} << 16 |
                                uint32_t{tag[2]} << 8 | tag[3]);
}

// ---- the header's division -------------------------------------------------------------------

// A division word with its top bit set is in the SMPTE form: its high byte is minus the frames
// per second (24, 25, 29 for the 29.97 of drop-frame time code, 30), its low byte the ticks per
// frame, and every tick lasts the same real time whatever the tempo events say.
constexpr bool issmpte(int16_t division) {
    return division < 0;
}
// The real length of the ticks of an SMPTE division: `ticks` ticks last `micros` microseconds,
// exactly (0 ticks, for 0 ticks per frame: no time passes).
struct SmpteRate {
    uint32_t ticks;
    uint32_t micros;
};
constexpr SmpteRate smpterate(int16_t division) {
    const uint16_t word = static_cast<uint16_t>(division);
    const uint32_t fps = 256u - (word >> 8);
    const uint32_t perframe = word & 0xFFu;
    // 29 stands for 30000 / 1001 frames a second, taken as 29.97: 2997 frames in 100 seconds.
    if (fps == 29) return {2997 * perframe, 100000000};
    return {fps * perframe, 1000000};
}

// ---- status bytes -----------------------------------------------------------------------------

// Channel messages: the kind in the upper four bits, the channel in the lower four.
constexpr uint8_t NOTEOFF = 0x80;
constexpr uint8_t NOTEON = 0x90;
constexpr uint8_t KEYPRESSURE = 0xA0;
constexpr uint8_t CONTROLCHANGE = 0xB0;
constexpr uint8_t PROGRAMCHANGE = 0xC0;
constexpr uint8_t CHANNELPRESSURE = 0xD0;
constexpr uint8_t PITCHBEND = 0xE0;

// System exclusive, system common and real-time messages, and meta events.
constexpr uint8_t SYSEX = 0xF0;
constexpr uint8_t SONGPOSITION = 0xF2;
constexpr uint8_t SONGSELECT = 0xF3;
constexpr uint8_t TUNEREQUEST = 0xF6;
constexpr uint8_t ENDOFSYSEX = 0xF7; // also the status of an escape event
constexpr uint8_t CLOCK = 0xF8;
constexpr uint8_t START = 0xFA;
constexpr uint8_t CONTINUE = 0xFB;
constexpr uint8_t STOP = 0xFC;
constexpr uint8_t ACTIVESENSING = 0xFE;
constexpr uint8_t META = 0xFF;

// A byte below 80h is a data byte; a status byte has bit 7 set.
constexpr bool isdatabyte(int16_t byte) {
    return byte < 0x80;
}
constexpr bool ischannelstatus(int16_t status) {
    return status >= NOTEOFF && status < SYSEX;
}
constexpr int16_t statuskind(int16_t status) {
    return status & 0xF0;
}
constexpr int16_t statuschannel(int16_t status) {
    return status & 0x0F;
}
// A note off or note on status (80h to 9Fh).
constexpr bool isnotestatus(int16_t status) {
    return (status & 0xE0) == NOTEOFF;
}
// F1, F4, F5, F9 and FD: statuses that no event of a track file begins with.
constexpr bool isundefinedstatus(int16_t status) {
    return status == 0xF1 || status == 0xF4 || status == 0xF5 || status == 0xF9 || status == 0xFD;
}

// The data bytes after a channel status: one for a program change or channel pressure, two for
// the others.
constexpr uint16_t channeldatabytes(int16_t status) {
    const int16_t kind = statuskind(status);
    return kind == PROGRAMCHANGE || kind == CHANNELPRESSURE ? 1 : 2;
}
// The data bytes after a system common or real-time status: two for a song position, one for a
// song select, none for the others.
constexpr uint16_t systemdatabytes(int16_t status) {
    return status == SONGPOSITION ? 2 : status == SONGSELECT ? 1 : 0;
}

// ---- meta-event types -------------------------------------------------------------------------

constexpr uint8_t METASEQUENCENUMBER = 0x00;
constexpr uint8_t METATEXT = 0x01;     // 01 to 0F are texts; 01 to 07 have names:
constexpr uint8_t METACUEPOINT = 0x07; // text, copyright, track name, instrument, lyric,
constexpr uint8_t METALASTTEXT = 0x0F; // marker and cue point
constexpr uint8_t METACHANNELPREFIX = 0x20;
constexpr uint8_t METAPORT = 0x21;
constexpr uint8_t METAENDOFTRACK = 0x2F;
constexpr uint8_t METATEMPO = 0x51;
constexpr uint8_t METASMPTEOFFSET = 0x54;
constexpr uint8_t METATIMESIGNATURE = 0x58;
constexpr uint8_t METAKEYSIGNATURE = 0x59;

// ---- controllers ------------------------------------------------------------------------------

// Controller numbers by handler name: controller::volume is 7.
namespace controller {
#define TOBRIN_CONTROLLER_NUMBER(name, number) constexpr uint8_t name = number;
TOBRIN_CONTROLLERS(TOBRIN_CONTROLLER_NUMBER)
TOBRIN_RPN_CONTROLLERS(TOBRIN_CONTROLLER_NUMBER)
#undef TOBRIN_CONTROLLER_NUMBER
} // namespace controller

} // namespace tobrin

#endif
