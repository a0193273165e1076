#include "varnelstate.h"

#include "tobrin.h"
#include "varnel.h"

const char* sngname = nullptr;
const char* midname = nullptr;
int16_t songno = 0;
SongFile sngfile;

SngHead snghead;
SngParam sngparam;
SngPatParams patparams;
SngAddressTable adr;
