// The run's song: its input, parameters, address table and event index.
#include "varnelstate.h"

SongFile sngfile;
SngParam sngparam;
SngAddressTable adr;

namespace {

SongIndex theindex;

} // namespace

SongIndex& songindex() {
    if (!theindex.built()) theindex.build(sngfile, adr);
    return theindex;
}

void clearsongindex() {
    theindex.clear();
}
