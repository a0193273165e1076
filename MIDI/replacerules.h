// The kernel's rules for replacing a file by a rename in its folder, checked before anything is
// written, so that an output that could not be moved into place is refused at its opening
// instead of failing after the whole run. A rename over a file fails (EPERM) when its folder is
// append-only, and when the folder is sticky (mode 1000, as /tmp) unless the caller owns the
// file or the folder or has CAP_FOWNER. Write permission on the folder is not looked at here:
// creating the temporary file beside the file shows it for real.
//
// A prediction, not a promise: what it cannot see (a folder made append-only or sticky after the
// look, a file system that reports no attributes, an owner outside this user namespace) still
// makes the rename fail at the end, which the caller must handle as well.
#ifndef REPLACERULES_H
#define REPLACERULES_H

#include <sys/stat.h>

namespace replacerules {

// Why a rename in the folder open at `folder` cannot replace `file`, which is in it; null when
// nothing stops it.
const char* whynot(int folder, const struct stat& file);

} // namespace replacerules

#endif
