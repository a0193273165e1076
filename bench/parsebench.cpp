// The parse task of the benchmark: reads a Standard MIDI File with a MidiReader whose handlers
// do nothing, through the 1024-byte window (mode 0), and prints nothing.
//
// usage: parsebench FILE.mid     exit status 0 when the whole file was read
#include "tobrin.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: parsebench FILE.mid\n");
        return 2;
    }
    MidiReader reader(argv[1], nullptr, MidiFile::READWINDOW);
    if (!reader.isopen()) {
        std::fprintf(stderr, "parsebench: cannot open %s\n", argv[1]);
        return 1;
    }
    return reader.readfile() ? 0 : 1;
}
