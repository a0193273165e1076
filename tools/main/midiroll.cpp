#include "toolentries.h"

int main(int argc, char** argv) {
    return midirollmain(argc, argv);
}
