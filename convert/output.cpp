// The output side of a run: its one writer, the order of the MIDI file (header, master track,
// then a track per non-empty track), and its completion.
#include "output.h"

#include "convert.h"
#include "outputfile.h"
#include "run.h"
#include "songrun.h"
#include "tobrin.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr int16_t FORMAT = 1;
constexpr int16_t DIVISION = 96; // ticks per quarter note

int reportoutput(const char* midname, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", midname, text.c_str());
    return 1;
}

} // namespace

int createwriter(SongRun& run, OutputFile& out, const char* midname, int32_t bound) {
    if (!out.open()) return reportoutput(midname, out.failure());
    FILE* stream = out.newstream();
    if (!stream) return reportoutput(midname, std::strerror(errno));
    std::unique_ptr<SongWriter> writer(new (std::nothrow) SongWriter(midname, stream));
    if (!writer) {
        std::fclose(stream);
        std::fputs("out of memory\n", stderr);
        return 1;
    }
    writer->takestream(); // written by position through its descriptor, closed with the writer
    if (!writer->isopen()) {
        int error = errno;
        writer.reset();
        return reportoutput(midname, std::strerror(error));
    }
    writer->startblocks();
    writer->setlengthlimit(bound);
    out.removeoncheckfailure();
    run.givewriter(std::move(writer), out);
    return 0;
}

void writesong(SongRun& run, int16_t songno) {
    SongWriter& midi = run.writer();
    midi.writeheader(FORMAT, 0, DIVISION); // the track count is filled in at completion
    writemastertrack(run, songno);
    for (int16_t trackno = 0; trackno < SNGMASTERTRACK; ++trackno) {
        if (midi.lengthpassed()) return;
        if (run.adr.tracksize(songno, trackno) == 0) continue;
        converttrack(run, songno, trackno);
        // A track's end writes the whole track out: on its way to the disk while the next one
        // is converted.
        run.output().writebehind(midi.midilength());
    }
}

int finishwriter(SongRun& run, OutputFile& out, const char* midname, bool converted,
                 int16_t songno) {
    SongWriter& midi = run.writer();
    // finish() tells whether the last bytes and the close reached the file.
    bool failed = !midi.finish();
    const int32_t bound = midi.lengthlimit();
    // The largest bound's passing was the writer's write error, reported as it came.
    if (midi.lengthpassed() && bound < LARGESTBOUND)
        std::fprintf(stderr,
                     "%s: song %d would take more than %" PRId32
                     " MiB of MIDI, the bound of one song's output; not written\n",
                     midname, songno, bound >> 20);
    run.releasewriter();
    if (!converted || failed) {
        out.discard();
        return 1;
    }
    if (!out.commit()) return reportoutput(midname, out.failure());
    return 0;
}
