// The output side of a run: the one writer, the order of the MIDI file (header, master track,
// then a track per non-empty track), and its completion.
#include "output.h"

#include "convert.h"
#include "outputfile.h"
#include "run.h"
#include "tobrin.h"
#include "varnelstate.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr int16_t FORMAT = 1;
constexpr int16_t DIVISION = 96; // ticks per quarter note

int reportoutput(const char* midname, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", midname, text.c_str());
    return 1;
}

// The output the writer writes into, from createwriter to finishwriter.
OutputFile* output = nullptr;

} // namespace

std::unique_ptr<SongWriter> midi;

int createwriter(OutputFile& out, const char* midname, int32_t bound) {
    if (!out.open()) return reportoutput(midname, out.failure());
    FILE* stream = out.newstream();
    if (!stream) return reportoutput(midname, std::strerror(errno));
    SongWriter* writer = new (std::nothrow) SongWriter(midname, stream);
    midi.reset(writer);
    if (!midi) {
        std::fclose(stream);
        std::fputs("out of memory\n", stderr);
        return 1;
    }
    midi->takestream(); // written by position through its descriptor, closed with the writer
    if (!midi->isopen()) {
        int error = errno;
        midi.reset();
        return reportoutput(midname, std::strerror(error));
    }
    writer->startblocks();
    writer->setlengthlimit(bound);
    out.removeoncheckfailure();
    output = &out;
    return 0;
}

void writesong(int16_t songno) {
    midi->writeheader(FORMAT, 0, DIVISION); // the track count is filled in at completion
    writemastertrack(songno);
    for (int16_t trackno = 0; trackno < SNGMASTERTRACK; ++trackno) {
        if (midi->lengthpassed()) return;
        if (adr.tracksize(songno, trackno) == 0) continue;
        converttrack(songno, trackno);
        // A track's end writes the whole track out: on its way to the disk while the next one
        // is converted.
        output->writebehind(midi->midilength());
    }
}

int finishwriter(OutputFile& out, const char* midname, bool converted, int16_t songno) {
    // finish() tells whether the last bytes and the close reached the file.
    bool failed = !midi->finish();
    const int32_t bound = midi->lengthlimit();
    // The largest bound's passing was the writer's write error, reported as it came.
    if (midi->lengthpassed() && bound < LARGESTBOUND)
        std::fprintf(stderr,
                     "%s: song %d would take more than %" PRId32
                     " MiB of MIDI, the bound of one song's output; not written\n",
                     midname, songno, bound >> 20);
    midi.reset();
    output = nullptr;
    if (!converted || failed) {
        out.discard();
        return 1;
    }
    if (!out.commit()) return reportoutput(midname, out.failure());
    return 0;
}

void discardwriter() {
    midi.reset();
    output = nullptr;
}
