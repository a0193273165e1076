// midimerge: merges the tracks of a Standard MIDI File into one, written as a format 0 file,
// with channels moved or dropped. The tracks of a format 2 file are sequences of their own, each
// from its own tick 0 at its own tempi, which one track cannot keep apart: they are merged as if
// they started together, and a warning line says so.
#include "copytool.h"
#include "toolentries.h"

#include <cstdio>

namespace {

const char HELP[] =
    "usage: midimerge [--map FROM=TO]... [--drop CH]... in.mid out.mid\n"
    "Writes a Standard MIDI File as a format 0 file: one track holding the events of all\n"
    "tracks at their times. Events at the same time keep the order of their tracks, then\n"
    "their order within the track.\n"
    "\n"
    "  --map FROM=TO  write the events of channel FROM on channel TO\n"
    "  --drop CH      leave out the events of channel CH\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the version\n"
    "\n"
    "Channels are numbered 1 to 16, as musicians count them (10 is the General MIDI\n"
    "drum channel). Options apply in the order given; a later one for the same channel wins.\n"
    "The output appears only when the whole input was read and written.\n"
    "Exit status: 0 merged, 1 input unreadable or output not written, 2 bad arguments.\n";

class Merger : public toolreader::ToolReader<MidiMergeCopier> {
  public:
    // Opened here rather than by the base constructor, so that this class's header and the
    // tool's reports run. The merge moves between the tracks' positions for every event; the
    // stream, taken over as its own, serves those moves from the file blocks it keeps below its
    // window, so memory stays the same for any size.
    Merger(const char* program, const char* name, FILE* stream)
        : ToolReader(program, nullptr, nullptr, READWHOLE) {
        headerread_ = open(name, stream, READWHOLE) != 0;
        takestream();
    }

    void header(int16_t format, int16_t ntracks, int16_t division) override {
        announced_ = ntracks;
        MidiMergeCopier::header(format, ntracks, division);
    }

    int copy() {
        // A header that announces no track leaves nothing to merge, and nothing reports it.
        if (headerread_ && announced_ == 0) {
            error("the header announces no track: nothing to merge");
            return 0;
        }
        if (headerread_ && format_ == 2)
            warning("format 2 holds independent sequences; they are merged as if they started "
                    "together");
        return readfile();
    }

  private:
    int16_t announced_ = -1;
    bool headerread_ = false;
};

} // namespace

int midimergemain(int argc, char** argv) {
    return copytool::copymain<Merger>("midimerge", HELP, argc, argv);
}
