#include "output.h"

#include "convert.h"
#include "outputfile.h"
#include "tobrin.h"
#include "varnelstate.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int16_t FORMAT = 1;
constexpr int16_t DIVISION = 96; // ticks per quarter note

// The run's writer, completed with finish() so that the run learns whether the last bytes and
// the close reached the file.
MidiWriter* songwriter = nullptr;

int reportoutput(int error) {
    std::fprintf(stderr, "%s: %s\n", midname, std::strerror(error));
    return 1;
}

} // namespace

int createwriter(OutputFile& out) {
    if (!out.create()) return reportoutput(errno);
    songwriter = new (std::nothrow) MidiWriter(out.writepath().c_str());
    if (!songwriter) {
        std::fputs("out of memory\n", stderr);
        return 1;
    }
    if (!songwriter->isopen()) {
        int error = errno;
        delete songwriter;
        songwriter = nullptr;
        return reportoutput(error);
    }
    out.removeoncheckfailure();
    midi = songwriter;
    return 0;
}

void writesong(int16_t songno) {
    midi->writeheader(FORMAT, 0, DIVISION); // the track count is filled in at completion
    writemastertrack(songno);
    for (int16_t trackno = 0; trackno < SNGMASTERTRACK; ++trackno)
        if (adr.tracksize(songno, trackno) != 0) converttrack(songno, trackno);
}

int finishwriter(OutputFile& out, bool converted) {
    bool failed = !songwriter->finish();
    delete songwriter;
    songwriter = nullptr;
    midi = nullptr;
    if (!converted || failed) {
        out.discard();
        return 1;
    }
    if (!out.commit()) return reportoutput(errno);
    return 0;
}

void discardwriter() {
    delete songwriter;
    songwriter = nullptr;
    midi = nullptr;
}
