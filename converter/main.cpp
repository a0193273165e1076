#include "varnel.h"

int main(int argc, char** argv) {
    return varnelmain(argc, argv);
}
