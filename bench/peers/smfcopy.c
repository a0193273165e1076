/* Peer of the copy benchmark: libsmf loads a Standard MIDI File and saves it again.
   usage: smfcopy in.mid out.mid

   As smfload, it ends without smf_delete (quadratic in libsmf 1.3): load and save alone. */
#include <smf.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: smfcopy in.mid out.mid\n");
        return 2;
    }
    smf_t* smf = smf_load(argv[1]);
    if (!smf) return 1;
    return smf_save(smf, argv[2]) ? 1 : 0;
}
