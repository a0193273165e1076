// varnel's command line: the song option (-s, -song or any word starting with -s, then a
// number 0 to 9 read by its leading digits), the two names, and the usage text.
#include "commandline.h"

#include <cstdio>

namespace {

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

} // namespace

int readarguments(int argc, char** argv, Arguments& arguments) {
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
    return 0;
}
