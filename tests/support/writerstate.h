// A writer's state as one line (position, length, window, running status, the delta still to
// write, time and track), for tests that run writers side by side and compare them after every
// operation.
#ifndef TOBRIN_TESTS_WRITERSTATE_H
#define TOBRIN_TESTS_WRITERSTATE_H

#include "tobrin.h"

#include <string>

namespace testutil {

inline std::string writerstate(const MidiWriter& w) {
    return "position " + std::to_string(w.tell()) + ", length " + std::to_string(w.midilength()) +
           ", window " + std::to_string(w.windowstart_) + "+" + std::to_string(w.windowcount_) +
           ", running status " + std::to_string(w.runningstatus_) + ", pending " +
           std::to_string(w.pendingdelta_) + ", time " + std::to_string(w.currenttime()) +
           ", track " + std::to_string(w.trackstart_);
}

} // namespace testutil

#endif
