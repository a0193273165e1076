// varnel's entry: the whole program is varnelmain, so that the fuzz targets can run it too.
#include "varnel.h"

int main(int argc, char** argv) {
    return varnelmain(argc, argv);
}
