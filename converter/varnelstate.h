// The song a run converts, kept at module level for the whole run (one conversion per run): the
// input as a song file, the chosen song's parameters and the address table. convertsong reads
// them once; the master track, the tracks and their setup use them.
#ifndef VARNELSTATE_H
#define VARNELSTATE_H

#include "songfile.h"
#include "varnel.h"

#include <cstdint>

extern SongFile sngfile;  // the SNG input
extern SngParam sngparam; // the parameters of the song being converted
extern SngAddressTable adr;

// Reads the event record at sngfile's cursor; a short read stops the run.
inline void readevent(uint8_t* event) {
    VARNEL_CHECK(sngfile.readevent(event), "fread(event, sizeof(event), 1, sngf) == 1");
}

#endif
