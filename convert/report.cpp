// The report lines of a run, each on its own stream: the song, the position and the nesting
// warning on the error stream, the tracks and unknown events on standard output (unless the run
// sends them to the error stream, its standard output being the MIDI file), where a failed write
// is noted for the end of the run and the lines after it are dropped. Each line first
// writes the output's gathered blocks, so that a write error is reported before the line, where
// a write of each window as it filled would have reported it.
#include "report.h"

#include "standardstreams.h"
#include "tobrin.h"

#include <cinttypes>
#include <cstdio>

namespace {

FILE* linestream = stdout;
bool silent = false;

} // namespace

void reportlinesto(FILE* stream) {
    linestream = stream;
}

void silencereport(bool silence) {
    silent = silence;
}

void reportsong(int16_t songno, const SngParam& param) {
    if (silent) return;
    MidiFile::writegathered();
    std::fprintf(stderr, "extracting song %d '%.10s'\n", songno, param.namebytes());
}

void reportposition(int32_t position) {
    if (silent) return;
    MidiFile::writegathered();
    std::fprintf(stderr, "pos: %08" PRIX32 "\n", static_cast<uint32_t>(position));
}

void reporttracks(const SngAddressTable& adr, int16_t songno) {
    if (silent) return;
    MidiFile::writegathered();
    for (int16_t trackno = 0; trackno <= SNGMASTERTRACK; ++trackno) {
        int32_t size = adr.tracksize(songno, trackno);
        if (size == 0) continue;
        standardstreams::print(linestream, "track %d: ofs=%05" PRIX32 " size=%" PRId32 "\n",
                               trackno, static_cast<uint32_t>(adr.trackofs(songno, trackno)), size);
    }
}

void reportunknownevent(const uint8_t* event) {
    if (silent) return;
    MidiFile::writegathered();
    standardstreams::print(linestream, "%02X %02X %02X %02X \n", event[0], event[1], event[2],
                           event[3]);
}

void reportnesting(int16_t pattern) {
    if (silent) return;
    MidiFile::writegathered();
    std::fprintf(stderr, "warning: pattern %d nested too deeply\n", pattern);
}
