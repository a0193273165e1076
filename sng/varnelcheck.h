// The converter's checks: a failed one prints its diagnostic under the module name VARNEL and
// ends the run with status 3 (midicheck.h), unless a check handler throws back to the caller.
#ifndef VARNELCHECK_H
#define VARNELCHECK_H

#include "midicheck.h"

// The module name that the converter's diagnostics carry.
#define VARNEL_MODULE "VARNEL"
#define VARNEL_CHECK(cond, text) TOBRIN_CHECK_IN(VARNEL_MODULE, cond, text)

#endif
