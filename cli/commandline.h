// varnel's command line: "varnel [-song #] file.sng file.mid", its options and its refusals.
#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <cstdint>
#include <optional>

struct Arguments {
    int16_t songno = 0;            // the song to convert, 0 to 9
    const char* sngname = nullptr; // the input name, as given
    const char* midname = nullptr; // the output name, as given
};

// Reads the options, then the two names, as main receives them. Empty when the run goes on;
// else the run's exit status: 0 once --help or --version as the first argument printed the
// help (of both forms, this one and --all) or the version on standard output, 1 after the
// message (the usage text, a bad option or song number). The process goes on either way, so
// that an entry called in-process (the web page, the tests) returns.
std::optional<int> readarguments(int argc, char** argv, Arguments& arguments);

#endif
