/*
 * Passes the command line to midimergemain and exits with the status it returns.
 */
#include "toolentries.h"

int main(int argc, char** argv) {
    return midimergemain(argc, argv);
}
