#include "midicheck.h"
#include "midistream.h"

#include <cstdio>
#include <cstdlib>

namespace tobrin {
namespace {
CheckCleanup checkcleanup = nullptr;
CheckHandler checkhandler = nullptr;
} // namespace

void setcheckcleanup(CheckCleanup cleanup) {
    checkcleanup = cleanup;
}

void setcheckhandler(CheckHandler handler) {
    checkhandler = handler;
}

void checkfailed(const char* text, const char* module, int line) {
    // What the run already printed on standard output stays, and comes before the diagnostic;
    // so do the reports of blocks that streams still gather, as window writes made them.
    std::fflush(stdout);
    MidiFile::writegathered();
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", text, module, line);
    std::fprintf(stderr, "Abnormal program termination\n");
    std::fflush(stderr);
    if (checkcleanup) {
        CheckCleanup cleanup = checkcleanup;
        checkcleanup = nullptr; // a check failing inside the clean-up must not loop
        cleanup();
    }
    if (checkhandler) checkhandler(text, module, line);
    std::_Exit(CHECK_EXIT_STATUS);
}

} // namespace tobrin
