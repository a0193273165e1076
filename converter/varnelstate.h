// The converter's run state: one conversion per run, kept at module level for the whole run.
#ifndef VARNELSTATE_H
#define VARNELSTATE_H

#include "songfile.h"
#include "varnel.h"

#include <cstdint>

extern const char* sngname; // the input name, as given
extern const char* midname; // the output name, as given
extern int16_t songno;      // the song to convert, 0 to 9
extern SongFile sngfile;    // the SNG input

extern SngHead snghead;
extern SngParam sngparam; // the parameters of song songno
extern SngPatParams patparams;
extern SngAddressTable adr;

// Reads the event record at sngfile's cursor; a short read stops the run.
inline void readevent(uint8_t* event) {
    VARNEL_CHECK(sngfile.readevent(event), "fread(event, sizeof(event), 1, sngf) == 1");
}

#endif
