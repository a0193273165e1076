// The song a run converts, kept at module level for the whole run (one conversion per run): the
// input as a song file, the chosen song's parameters and the address table. convertsong reads
// them once; the master track, the tracks and their setup use them.
#ifndef VARNELSTATE_H
#define VARNELSTATE_H

#include "songfile.h"
#include "songindex.h"
#include "varnelcheck.h"

#include <cstdint>

extern SongFile sngfile;  // the SNG input
extern SngParam sngparam; // the parameters of the song being converted
extern SngAddressTable adr;

// The run's index of sngfile and the address table, built at its first use.
SongIndex& songindex();
// Forgets the index at the end of a run.
void clearsongindex();

// The event record at sngfile's cursor, read in place; a short read stops the run.
inline const uint8_t* readevent() {
    const uint8_t* event = sngfile.nextevent();
    VARNEL_CHECK(event != nullptr, "fread(event, sizeof(event), 1, sngf) == 1");
    return event;
}

#endif
