// The conversion of one song of an SNG file into one MIDI file, as varnel's single-song form
// runs it after its arguments and varnel --all runs it in each child: the input read whole,
// the output written so that only a completed conversion creates or replaces it, the report.
#ifndef RUN_H
#define RUN_H

#include "outputname.h"

#include <climits>
#include <cstdint>
#include <cstdio>

// The bound of one song's MIDI file, in bytes. A pattern whose bar calls itself is called again
// at every level down to MAXPATTERNDEPTH, each level writing its bar again, so that a song of a
// few kilobytes can ask for a terabyte; a conversion that would pass its bound stops there and
// writes nothing. SONGBOUND, the bound unless a run sets another, lies far above what any song
// of the instrument makes (without pattern calls, the largest song file the address table
// reaches makes some 2 MiB) and far below a disk. The largest bound is the most a MIDI file
// holds (its positions are signed 32-bit numbers), where passing it is the writer's write error.
constexpr int32_t SONGBOUND = 64 << 20;
constexpr int32_t LARGESTBOUND = INT32_MAX;

// How the single-song form writes its output: the bound of its MIDI file, and how its name is
// opened (outputname.h): a name the user gave, or one that varnel --all made up.
struct SongOutput {
    int32_t bound = SONGBOUND;
    OutputName naming = OutputName::GIVEN;
};

// Converts song songno (0 to 9) of sngname into midname, with its report and messages, its
// output written as `output` says; returns the exit status. A failed check ends the process,
// unless a check handler throws back to the caller: the exception then leaves the conversion
// with everything it held released (songrun.h), and another can follow in the same process.
int convertsongfile(const char* sngname, int16_t songno, const char* midname,
                    const SongOutput& output = {});
// The same after the input was opened, and checked not to be the output, by the caller: reads
// it whole and closes it, then converts as above.
int convertsonginput(FILE* input, const char* sngname, int16_t songno, const char* midname,
                     const SongOutput& output = {});

#endif
