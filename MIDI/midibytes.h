// The library's vocabulary of MIDI bytes (library-internal; the tests and benchmarks use it
// too): status bytes, meta-event types, the controllers that have handlers and writer shortcuts
// of their own, and the number of data bytes that follow a status.
#ifndef TOBRIN_MIDIBYTES_H
#define TOBRIN_MIDIBYTES_H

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

// Controller numbers by handler name: controller::volume is 7.
namespace controller {
#define TOBRIN_CONTROLLER_NUMBER(name, number) constexpr uint8_t name = number;
TOBRIN_CONTROLLERS(TOBRIN_CONTROLLER_NUMBER)
TOBRIN_RPN_CONTROLLERS(TOBRIN_CONTROLLER_NUMBER)
#undef TOBRIN_CONTROLLER_NUMBER
} // namespace controller

} // namespace tobrin

#endif
