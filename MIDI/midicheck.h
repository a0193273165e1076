// Failed checks: the one way both the library and the converter stop on a broken
// precondition or on input that reaches a condition they do not handle.
//
// A failed check prints
//     Assertion failed: <text>, file <module>, line <line>
//     Abnormal program termination
// on the error stream, after flushing standard output, runs the registered clean-up and ends
// the run with exit status 3.
#ifndef TOBRIN_MIDICHECK_H
#define TOBRIN_MIDICHECK_H

namespace tobrin {

using CheckCleanup = void (*)();
using CheckHandler = void (*)(const char* text, const char* module, int line);

// Registers the one clean-up that runs after the diagnostic and before the exit (null: none).
void setcheckcleanup(CheckCleanup cleanup);

// Replaces the exit: after the diagnostic and the clean-up the handler is called instead of
// ending the run. A handler may throw or jump away; if it returns, the run ends with status 3.
// For fuzzing and tests only.
void setcheckhandler(CheckHandler handler);

// Exit status of a failed check.
constexpr int CHECK_EXIT_STATUS = 3;

[[noreturn]] void checkfailed(const char* text, const char* module, int line);

} // namespace tobrin

// The module name that the library's diagnostics carry.
#define TOBRIN_MODULE "..\\MIDI\\TOBRIN"

// The text given to a check is a fixed message of the program, printed as it stands after
// "Assertion failed: " and seen by users, the tests and the fuzz targets. It reads like the
// condition beside it but is not made from it: it must not be reworded, even when the code
// around the check changes.
#define TOBRIN_CHECK_IN(module, cond, text)                                                        \
    ((cond) ? static_cast<void>(0) : ::tobrin::checkfailed((text), (module), __LINE__))

// A check of the library: TOBRIN_CHECK(channel >= 0 && channel < 16, "channel >= 0 && ...").
#define TOBRIN_CHECK(cond, text) TOBRIN_CHECK_IN(TOBRIN_MODULE, cond, text)

#endif
