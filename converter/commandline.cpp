#include "convert.h"
#include "noteoffs.h"
#include "output.h"
#include "outputfile.h"
#include "varnel.h"
#include "varnelstate.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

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

// The options, then the two names; 0 when the run goes on, else its exit status.
int readarguments(int argc, char** argv) {
    songno = 0;
    int i = 1;
    while (i < argc && argv[i][0] == '-') {
        if (!issongoption(argv[i])) {
            std::fprintf(stderr, "invalid option %s\n", argv[i]);
            return printusage();
        }
        if (i + 1 >= argc || !parsesongnumber(argv[i + 1], songno)) {
            std::fputs("option -song requires a song number 0-9\n", stderr);
            return 1;
        }
        i += 2;
    }
    if (argc - i < 2) return printusage();
    sngname = argv[i];
    midname = argv[i + 1];
    return 0;
}

void reporttracks(int16_t songno) {
    for (int16_t trackno = 0; trackno <= SNGMASTERTRACK; ++trackno) {
        int32_t size = adr.tracksize(songno, trackno);
        if (size == 0) continue;
        std::printf("track %d: ofs=%05" PRIX32 " size=%" PRId32 "\n", trackno,
                    static_cast<uint32_t>(adr.trackofs(songno, trackno)), size);
    }
}

// Reads song songno's records and the address table, prints the report and writes the MIDI
// file. False when the input is not a Korg file.
bool convertsong(int16_t songno) {
    VARNEL_CHECK(sngfile.readhead(snghead),
                 "fread(&snghead, 1, sizeof(snghead), sngf) == sizeof(snghead)");
    if (!snghead.iskorg()) {
        std::fprintf(stderr, "%s is not a korg file\n", sngname);
        return false;
    }
    VARNEL_CHECK(sngfile.readparam(songno, sngparam),
                 "fread(&sngparam, 1, sizeof(sngparam), sngf) == sizeof(sngparam)");
    std::fprintf(stderr, "extracting song %d '%.10s'\n", songno, sngparam.namebytes());
    VARNEL_CHECK(sngfile.readpatparams(patparams),
                 "fread(&patparams, 1, sizeof(patparams), sngf) == sizeof(patparams)");
    adr.read(sngfile);
    std::fprintf(stderr, "pos: %08" PRIX32 "\n", static_cast<uint32_t>(sngfile.position()));
    reporttracks(songno);
    writesong(songno);
    return true;
}

// Two names of one file would have the conversion overwrite its own input.
bool samefilenames(const char* a, const char* b) {
    return std::strcmp(a, b) == 0 || samefile(a, b);
}

} // namespace

int varnelmain(int argc, char** argv) {
    if (int status = readarguments(argc, argv)) return status;
    if (samefilenames(sngname, midname)) {
        std::fputs("cannot convert sng to same file\n", stderr);
        return 1;
    }
    FILE* input = std::fopen(sngname, "rb");
    if (!input) {
        std::fprintf(stderr, "%s: %s\n", sngname, std::strerror(errno));
        return 1;
    }
    // An input that cannot be moved to its start (a pipe, a terminal) is taken as empty: its
    // header's read comes up short, as it always has.
    if (SongFile::positionable(input)) sngfile.load(input);
    std::fclose(input);
    int status;
    {
        OutputFile out(midname);
        status = createwriter(out);
        if (status == 0) status = finishwriter(out, convertsong(songno));
    }
    sngfile.clear();
    return status;
}

void varnelreset() {
    discardwriter();
    sngfile.clear();
    clearnoteoffs();
}
