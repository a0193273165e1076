/* Peer of the parse benchmark: libsmf loads a Standard MIDI File into memory.
   usage: smfload in.mid */
#include <smf.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: smfload in.mid\n");
        return 2;
    }
    smf_t* smf = smf_load(argv[1]);
    if (!smf) return 1;
    smf_delete(smf);
    return 0;
}
