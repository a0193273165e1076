// Scratch files: unnamed files for the bytes a run keeps aside, such as an input that cannot be
// read by position or an output that has to be written in order. They live in the folder that
// TMPDIR names, or else in /tmp, and have no name there, so nothing is left behind however the
// process ends.
#ifndef SCRATCHFILE_H
#define SCRATCHFILE_H

namespace scratchfile {

// A new empty scratch file, open for reading and writing; -1 with errno set when none can be
// made. Where the file system has no unnamed files, the file is created under a short random
// name and unlinked at once, with the ending signals held back in between.
int open();

// Copies what `from` holds from its current position to its end onto `to`, written in order at
// its own position, in blocks; false with errno set when a read or a write fails.
bool copyall(int from, int to);

} // namespace scratchfile

#endif
