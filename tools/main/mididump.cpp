/*
 * Exits with the status of mididumpmain, which has flushed standard output by then.
 */
#include "toolentries.h"

int main(int argc, char** argv) {
    return mididumpmain(argc, argv);
}
