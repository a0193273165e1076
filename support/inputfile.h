// The MIDI input of a tool: a file by its name, or standard input for "-". An input that cannot
// be read by position (a pipe, a FIFO, a terminal, a socket) is first copied whole, block by
// block, into a scratch file (scratchfile.h), and read from there like the same bytes in a file:
// the reader moves about in its input, and memory stays flat however long the input is.
#ifndef INPUTFILE_H
#define INPUTFILE_H

#include <cstdio>
#include <string>

namespace inputfile {

// The name that stands for standard input (and standard output, for an output).
inline bool isdash(const std::string& name) {
    return name == "-";
}

// Opens the input for reading: a stream at the start of its bytes, for a reader to take over
// (MidiFile::takestream), or null with errno set (the caller reports "name: text").
FILE* open(const std::string& name);
// A second stream over the input that open() gave, for a second reading of the same bytes: over
// the same opened file (standard input and pipes are not read again: it is their spooled copy),
// read by position, for another reader to take over. Null with errno set.
FILE* another(FILE* input);

// Whether a tool's output would overwrite its input while it reads it: the same name (but "-"
// twice is standard input and standard output), or two names of one regular file.
bool sameinputandoutput(const std::string& input, const std::string& output);

} // namespace inputfile

#endif
