/*
 * Runs midirollmain under guardedmain, so a std::bad_alloc that escapes it becomes exit status 1.
 */
#include "guardedmain.h"
#include "toolentries.h"

int main(int argc, char** argv) {
    return guardedmain::run("midiroll", midirollmain, argc, argv);
}
