// The run of one song's conversion: the input taken in as the song file, the output and its
// writer, the conversion of the chosen song, and the exit status.
#include "run.h"

#include "output.h"
#include "outputfile.h"
#include "report.h"
#include "songrun.h"
#include "varnelcheck.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Two names of one file would have the conversion overwrite its own input.
bool samefilenames(const char* a, const char* b) {
    return std::strcmp(a, b) == 0 || samefile(a, b);
}

// Opens the input for reading; null after the message when it cannot be opened, before any
// output is. The conversion (convertsonginput) takes it in whole, read in order (a pipe as a
// file), and closes it; only then does it open the output, so that no output is opened for an
// input that is not there.
FILE* openinput(const char* sngname) {
    FILE* input = std::fopen(sngname, "rb");
    if (!input) {
        std::fprintf(stderr, "%s: %s\n", sngname, std::strerror(errno));
        return nullptr;
    }
    return input;
}

// Reads song songno's records and the address table, prints the report and writes the MIDI
// file. False when the input is not a Korg file.
bool convertsong(SongRun& run, const char* sngname, int16_t songno) {
    SngHead snghead;
    VARNEL_CHECK(run.file.readhead(snghead),
                 "fread(&snghead, 1, sizeof(snghead), sngf) == sizeof(snghead)");
    if (!snghead.iskorg()) {
        std::fprintf(stderr, "%s is not a korg file\n", sngname);
        return false;
    }
    VARNEL_CHECK(run.file.readparam(songno, run.param),
                 "fread(&sngparam, 1, sizeof(sngparam), sngf) == sizeof(sngparam)");
    reportsong(songno, run.param);
    SngPatParams patparams; // no byte of it is used; the address table follows it
    VARNEL_CHECK(run.file.readpatparams(patparams),
                 "fread(&patparams, 1, sizeof(patparams), sngf) == sizeof(patparams)");
    run.adr.read(run.file);
    reportposition(run.file.position());
    reporttracks(run.adr, songno);
    writesong(run, songno);
    return true;
}

} // namespace

int convertsongfile(const char* sngname, int16_t songno, const char* midname,
                    const SongOutput& output) {
    if (samefilenames(sngname, midname)) {
        std::fputs("cannot convert sng to same file\n", stderr);
        return 1;
    }
    FILE* input = openinput(sngname);
    if (!input) return 1;
    return convertsonginput(input, sngname, songno, midname, output);
}

int convertsonginput(FILE* input, const char* sngname, int16_t songno, const char* midname,
                     const SongOutput& output) {
    reportlinesto(stdout);
    // The output before the run: the run's writer writes into the output's stream, and goes
    // first however the conversion ends.
    OutputFile out(midname, output.naming);
    SongRun run;
    run.file.load(input);
    std::fclose(input);
    int status = createwriter(run, out, midname, output.bound);
    // Standard output that is the MIDI file carries nothing else: the lines meant for it go to
    // the error stream.
    if (status == 0 && out.isstandardoutput()) reportlinesto(stderr);
    if (status == 0)
        status = finishwriter(run, out, midname, convertsong(run, sngname, songno), songno);
    return status;
}
