// Whose name an output has, which decides how far its opening trusts the name (outputfile.h).
#ifndef OUTPUTNAME_H
#define OUTPUTNAME_H

enum class OutputName {
    // A name the user gave: opened as the shell's > opens it, links followed under the kernel's
    // rules, and whatever it reaches is written (a file, a device, a FIFO, a terminal).
    GIVEN,
    // A name the program made up in a folder (varnel --all): a link at its last component is
    // never followed, and only a regular file or a new name is written; anything else planted
    // under the name (a link, a FIFO, a device) is refused and left as it is.
    GENERATED,
};

#endif
