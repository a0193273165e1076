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

// The run's writer. It completes its file before it is destroyed, so that the run still learns
// whether the last bytes and the close reached the file.
class SongWriter : public MidiWriter {
  public:
    using MidiWriter::MidiWriter;
    // What destruction does: the number of tracks begun into the header, an open track ended,
    // the file closed. Destruction afterwards finds nothing left to write.
    void complete() {
        if (ntracks_ > 0) {
            seek(10);
            write16(static_cast<uint16_t>(ntracks_));
        }
        if (trackopen()) endtrack();
        close();
    }
};

SongWriter* songwriter = nullptr;

int reportoutput(int error) {
    std::fprintf(stderr, "%s: %s\n", midname, std::strerror(error));
    return 1;
}

} // namespace

int createwriter(OutputFile& out) {
    if (!out.create()) return reportoutput(errno);
    songwriter = new (std::nothrow) SongWriter(out.writepath().c_str());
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
    songwriter->complete();
    bool failed = songwriter->writefailed() != 0;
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
