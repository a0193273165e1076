// Temporary files in a folder given by its descriptor: unnamed ones (O_TMPFILE), and ones under
// a short random name, a dot and ten letters or digits after a tilde (".~k3Vq81ZaPw"): hidden,
// and short enough to fit beside any name a folder can hold (a file's own name may take all the
// 255 bytes a name can have). Both are created for reading and writing with mode 0600.
#ifndef TEMPFILE_H
#define TEMPFILE_H

#include <cstddef>
#include <functional>

namespace tempfile {

constexpr size_t NAMESIZE = 13; // ".~", ten characters and the terminating zero

// An unnamed file in the folder; -1 with errno set.
int createunnamed(int folder);
// Whether an error of createunnamed means that the file system makes no unnamed files, rather
// than that it refuses this one (no permission, no space).
bool unnamedunsupported(int error);

// Calls attempt with fresh names until it gives something other than -1 with errno EEXIST (the
// name was taken), a hundred names at most; gives its last result, with the name it was given
// in `name`.
int withfreshname(char (&name)[NAMESIZE], const std::function<int(const char*)>& attempt);
// A file that did not exist, created under a fresh name in the folder; -1 with errno set.
int createnamed(int folder, char (&name)[NAMESIZE]);

} // namespace tempfile

#endif
