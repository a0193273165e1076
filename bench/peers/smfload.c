/* Peer of the parse benchmark: libsmf loads a Standard MIDI File into memory.
   usage: smfload in.mid

   It measures smf_load alone: the process ends without smf_delete, whose removal of the events
   one by one is quadratic in the number of events in libsmf 1.3 and would be most of the time
   at 1 MB; the memory goes back to the system with the process, as ours does. */
#include <smf.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: smfload in.mid\n");
        return 2;
    }
    return smf_load(argv[1]) ? 0 : 1;
}
