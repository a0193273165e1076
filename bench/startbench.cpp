// The start-up cost of the benchmark: a process that opens a file through the library's
// stream and closes it, reading nothing. Run on an empty file, its time is what every one of
// our programs pays before its first byte (process start, the library's set-up, one open).
//
// usage: startbench FILE     exit status 0 when the file opened
#include "tobrin.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: startbench FILE\n");
        return 2;
    }
    MidiFile file(argv[1], nullptr, MidiFile::READWINDOW);
    if (!file.isopen()) {
        std::fprintf(stderr, "startbench: cannot open %s\n", argv[1]);
        return 1;
    }
    file.close();
    return 0;
}
