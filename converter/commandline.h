// varnel's command line: "varnel [-song #] file.sng file.mid", its options and its refusals.
#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <cstdint>

struct Arguments {
    int16_t songno = 0;            // the song to convert, 0 to 9
    const char* sngname = nullptr; // the input name, as given
    const char* midname = nullptr; // the output name, as given
};

// Reads the options, then the two names, as main receives them; 0 when the run goes on, else
// its exit status after the message (the usage text, a bad option or song number). --help or
// --version as the first argument prints the help or the version on standard output and ends
// the process with status 0.
int readarguments(int argc, char** argv, Arguments& arguments);

#endif
