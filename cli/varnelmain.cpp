// varnel's whole program: the form its arguments choose (a single song, or --all), run with
// standard output that is out by the time the entry returns.
#include "allsongs.h"
#include "commandline.h"
#include "run.h"
#include "standardstreams.h"
#include "varnel.h"

#include <optional>

namespace {

// The form the arguments choose, and its run.
int runvarnel(int argc, char** argv) {
    if (isallsongsform(argc, argv)) return allsongsmain(argc, argv);
    Arguments arguments;
    if (std::optional<int> status = readarguments(argc, argv, arguments)) return *status;
    return convertsongfile(arguments.sngname, arguments.songno, arguments.midname);
}

} // namespace

// Out by the time the entry returns, as with the tools' entries. A report that could not be
// printed fails the run after the MIDI file was completed: the file is kept, as a copy is kept
// by a copying program whose listing of it was lost, and the status tells.
int varnelmain(int argc, char** argv) {
    standardstreams::begin();
    return standardstreams::finish("varnel", runvarnel(argc, argv));
}
