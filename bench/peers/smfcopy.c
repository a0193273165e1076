/* Peer of the copy benchmark: libsmf loads a Standard MIDI File and saves it again.
   usage: smfcopy in.mid out.mid */
#include <smf.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: smfcopy in.mid out.mid\n");
        return 2;
    }
    smf_t* smf = smf_load(argv[1]);
    if (!smf) return 1;
    int failed = smf_save(smf, argv[2]);
    smf_delete(smf);
    return failed ? 1 : 0;
}
