#include "varnel.h"

#include <cstdio>

// Scaffolding until the command line lands.
int varnelmain(int, char**) {
    std::fputs("varnel converts Korg sng to midi format\n", stderr);
    return 1;
}
