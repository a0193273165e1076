// varnel's command line: the song option (-s, -song or any word starting with -s, then a
// number 0 to 9 read by its leading digits), the two names, and the usage text. Besides, --help
// and --version as the first argument.
#include "commandline.h"
#include "allsongs.h"
#include "standardstreams.h"
#include "tobrin.h"

#include <cstdio>
#include <cstring>

namespace {

const char HELP[] =
    "varnel converts Korg sng to midi format\n"
    "usage: varnel [-song #] file.sng file.mid\n"
    "-song #: convert song # (0-9)\n"
    "\n"
    "Converts song # (0 to 9, default 0) of the Korg SNG file file.sng into the Standard MIDI\n"
    "File file.mid: format 1, 96 ticks per quarter note, a master track with the song's name,\n"
    "tempi and meters, then a track for each of the song's sixteen tracks that holds data.\n"
    "The option may be written -s, -song or any word that starts with -s; the number is read\n"
    "by its leading digits (3x is song 3). The first argument that does not start with a\n"
    "minus sign is the input, the next one the output; anything after them is ignored. The\n"
    "output appears only when the conversion completes. sngdump lists the songs of a file.\n"
    "\n"
    "While it works varnel reports the song's number and name and the position after the\n"
    "address table on the error stream, and on standard output one line for each track that\n"
    "holds data (track 16 is the master track) and the bytes of each song event it does not\n"
    "recognise.\n"
    "\n"
    "  --help     show this text (as the first argument)\n"
    "  --version  show the version (as the first argument)\n"
    "\n"
    "Exit status: 0 converted, 1 bad arguments or the file could not be converted, 3 damaged\n"
    "input (a failed check).\n"
    "\n"
    "With --all as the first argument, varnel converts every song of many files:\n"
    "\n";

int printusage() {
    std::fputs("varnel converts Korg sng to midi format\n", stderr);
    std::fputs("usage: varnel [-song #] file.sng file.mid\n", stderr);
    std::fputs("-song #: convert song # (0-9)\n", stderr);
    return 1;
}

// The value of the leading decimal digits of arg, 0 to 9; false when arg does not begin with a
// digit or the value is above 9. Any number of digits: leading zeros count for nothing, and a
// value above 9 stays above 9 however long it gets.
bool parsesongnumber(const char* arg, int16_t& number) {
    if (*arg < '0' || *arg > '9') return false;
    int value = 0;
    for (; *arg >= '0' && *arg <= '9'; ++arg) {
        value = value * 10 + (*arg - '0');
        if (value > 9) return false;
    }
    number = static_cast<int16_t>(value);
    return true;
}

bool issongoption(const char* arg) {
    return arg[0] == '-' && arg[1] == 's';
}

// --help or --version in the place of the first option: answered on standard output; false
// when the first argument is neither.
bool answeredhelporversion(int argc, char** argv) {
    if (argc < 2) return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        standardstreams::put(HELP);
        standardstreams::put(ALLSONGSHELP);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        standardstreams::print(stdout, "varnel (%s)\n", MidiFile::version());
        return true;
    }
    return false;
}

} // namespace

std::optional<int> readarguments(int argc, char** argv, Arguments& arguments) {
    if (answeredhelporversion(argc, argv)) return 0;
    arguments.songno = 0;
    int i = 1;
    while (i < argc && argv[i][0] == '-') {
        if (!issongoption(argv[i])) {
            std::fprintf(stderr, "invalid option %s\n", argv[i]);
            return printusage();
        }
        if (i + 1 >= argc || !parsesongnumber(argv[i + 1], arguments.songno)) {
            std::fputs("option -song requires a song number 0-9\n", stderr);
            return 1;
        }
        i += 2;
    }
    if (argc - i < 2) return printusage();
    arguments.sngname = argv[i];
    arguments.midname = argv[i + 1];
    return std::nullopt;
}
