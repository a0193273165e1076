// varnel's entry: the whole program is varnelmain, so that the fuzz targets can run it too.
#include "guardedmain.h"
#include "run.h"
#include "varnel.h"

int main(int argc, char** argv) {
    // Memory running out releases the run's writer and input before the message.
    return guardedmain::run("varnel", varnelmain, argc, argv, varnelreset);
}
