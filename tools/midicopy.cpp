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
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Channels are numbered 1 to 16, as musicians count them (10 is the General MIDI\n"
    "drum channel). Options apply in the order given; a later one for the same channel wins.\n"
    "The copy appears only when the whole input was read and written.\n"
    "Exit status: 0 copied, 1 input unreadable or output not written, 2 bad arguments.\n";

// Each input track becomes an output track, and the writer counts at most 32767 of them: a
// header that announces more (a count the reader holds as negative) cannot be copied whole.
class Copier : public MidiCopier {
  public:
    Copier(const char* name, FILE* stream) : MidiCopier(name, stream, READWHOLE) { takestream(); }

    int copy() {
        int read = readfile();
        if (read && ntracks_ < 0) {
            error("more than 32767 tracks cannot be copied (midimerge merges them)");
            return 0;
        }
        return read;
    }
};

} // namespace

int midicopymain(int argc, char** argv) {
    return copytool::copymain<Copier>("midicopy", HELP, argc, argv);
}
