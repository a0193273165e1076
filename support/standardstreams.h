// A program's standard streams over one run of its entry, so that what it prints on standard
// output (a listing, a report, the help) is never lost without a word:
//
// - begin() keeps descriptors 0, 1 and 2 taken. One that the program was started without (a
//   shell's >&-) gets a descriptor that can be neither read nor written, so that reads and
//   writes there fail with EBADF as on the closed one, and no file the run opens takes its
//   number, where the run's printing would land in it.
// - print() and put() write through the C streams and note the first failure of a write to
//   standard output (with its errno, which a later call would lose); after it, what is meant
//   for standard output is dropped. A writer of its own (mididump's listing) notes its failure
//   with notefailure().
// - finish() flushes standard output, which finds a failure the buffer still held, and when
//   any part of the output could not be written prints "PROGRAM: standard output: TEXT"
//   (programmessages.h) and makes the run's status a failure.
#ifndef STANDARDSTREAMS_H
#define STANDARDSTREAMS_H

#include <cstdio>

namespace standardstreams {

// The start of a run: the descriptors as above, and standard output's failures of an earlier
// run in this process (an entry called again) forgotten.
void begin();

// printf on stream (standard output or the error stream).
[[gnu::format(printf, 2, 3)]] void print(FILE* stream, const char* format, ...);
// text on standard output.
void put(const char* text);

// Writing standard output failed with this errno; the first failure counts.
void notefailure(int error);
// Whether a write to standard output failed in this run.
bool failed();

// The end of a run whose status is `status`: FAILURE (1) in place of success after the message
// when standard output could not be written, else `status`.
int finish(const char* program, int status);

} // namespace standardstreams

#endif
