// midicopy: copies a Standard MIDI File event by event, with channels moved or dropped.
#include "copytool.h"
#include "toolentries.h"

namespace {

const char HELP[] =
    "usage: midicopy [--map FROM=TO]... [--drop CH]... in.mid out.mid\n"
    "Copies a Standard MIDI File event by event into a new file, track by track.\n"
    "\n"
    "  --map FROM=TO  write the events of channel FROM on channel TO\n"
    "  --drop CH      leave out the events of channel CH\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the version\n"
    "\n"
    "Channels are numbered 1 to 16, as musicians count them (10 is the General MIDI\n"
    "drum channel). Options apply in the order given; a later one for the same channel wins.\n"
    "The copy appears only when the whole input was read and written.\n"
    "Exit status: 0 copied, 1 input unreadable or output not written, 2 bad arguments.\n";

// Each input track becomes an output track, up to the 65535 that a header can count.
class Copier : public toolreader::ToolReader<MidiCopier> {
  public:
    Copier(const char* program, const char* name, FILE* stream)
        : ToolReader(program, name, stream, READWHOLE) {
        takestream();
    }

    int copy() { return readfile(); }
};

} // namespace

int midicopymain(int argc, char** argv) {
    return copytool::copymain<Copier>("midicopy", HELP, argc, argv);
}
