// varnel: converts one song of a Korg SNG file into a Standard MIDI File.
#ifndef VARNEL_H
#define VARNEL_H

#include "midicheck.h"

#include <cstdint>
#include <cstdio>

// The module name that the converter's diagnostics carry.
#define VARNEL_MODULE "VARNEL"
#define VARNEL_CHECK(cond, text) TOBRIN_CHECK_IN(VARNEL_MODULE, cond, text)

// The whole program: arguments as main receives them; returns the exit status, with what it
// printed on standard output flushed. It ends the process only at a failed check (unless a
// check handler throws back to the caller): --help and --version return 0.
int varnelmain(int argc, char** argv);

// The single-song form after its arguments: converts song songno (0 to 9) of sngname into
// midname, with its report and messages; returns the exit status. A failed check ends the
// process, unless a check handler throws back to the caller (then call varnelreset).
int convertsongfile(const char* sngname, int16_t songno, const char* midname);
// The same after the input was opened, and checked not to be the output, by the caller: reads
// it whole and closes it, then converts as above.
int convertsonginput(FILE* input, const char* sngname, int16_t songno, const char* midname);

// Releases what a run left behind when a failed check did not end the process (a check handler
// that throws back to the caller, as the fuzz targets install): the writer, the input and the
// pending note offs. Another run can then start in the same process. A completed run needs none.
void varnelreset();

#endif
