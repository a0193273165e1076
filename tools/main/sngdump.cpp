#include "toolentries.h"

int main(int argc, char** argv) {
    return sngdumpmain(argc, argv);
}
