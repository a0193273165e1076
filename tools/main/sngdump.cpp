/*
 * Runs sngdumpmain under guardedmain; with no cleanup passed, running out of memory relies on
 * unwinding alone.
 */
#include "guardedmain.h"
#include "toolentries.h"

int main(int argc, char** argv) {
    return guardedmain::run("sngdump", sngdumpmain, argc, argv);
}
