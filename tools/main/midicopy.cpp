/*
 * Passes the command line to midicopymain, whose 0, 1 or 2 becomes the exit status.
 */
#include "toolentries.h"

int main(int argc, char** argv) {
    return midicopymain(argc, argv);
}
