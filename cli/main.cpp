// varnel's entry: the whole program is varnelmain, so that the fuzz targets can run it too.
#include "guardedmain.h"
#include "varnel.h"

int main(int argc, char** argv) {
    // Memory running out unwinds the run, which releases its writer and input, to the message.
    return guardedmain::run("varnel", varnelmain, argc, argv);
}
