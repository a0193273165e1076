// The run's song: its input, parameters and address table.
#include "varnelstate.h"

SongFile sngfile;
SngParam sngparam;
SngAddressTable adr;
