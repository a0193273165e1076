#include "varnelstate.h"

#include "tobrin.h"
#include "varnel.h"

const char* sngname = nullptr;
const char* midname = nullptr;
int16_t songno = 0;
SongFile sngfile;
MidiWriter* midi = nullptr;

SngHead snghead;
SngParam sngparam;
SngPatParams patparams;
SngAddressTable adr;

void advanceto(int32_t time) {
    int32_t now = midi->currenttime();
    if (time > now) midi->addtime(static_cast<uint32_t>(time) - static_cast<uint32_t>(now));
}
