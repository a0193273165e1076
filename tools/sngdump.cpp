// sngdump: lists the ten songs of a Korg SNG file, so that the song to convert can be chosen
// with varnel's -song option: each song's name, tempo and first meter, and for each track that
// holds data its channel, sound, size and the patterns it calls.
#include "convert.h"
#include "sng.h"
#include "songfacts.h"
#include "songfile.h"
#include "songjson.h"
#include "tobrin.h"
#include "toolentries.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

const char HELP[] =
    "usage: sngdump [--json] file.sng\n"
    "Lists the ten songs of a Korg SNG file, to choose the song that varnel converts\n"
    "(varnel -song # file.sng file.mid). For each song: its number (0 to 9, as -song takes\n"
    "it), name, tempo and the meter of its first bar; for each track that holds data (0 to\n"
    "15, as varnel's report counts them): its channel (1 to 16, as musicians count them),\n"
    "bank select (MSB/LSB) and program with its General MIDI name, its size in bytes and the\n"
    "patterns its bars call.\n"
    "\n"
    "  --json     the same facts as one JSON document (for scripts)\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 listed, 1 the file cannot be read or is not an SNG file, 2 bad arguments.\n";

std::string patternlist(const std::set<int>& patterns) {
    if (patterns.empty()) return "none";
    std::string text;
    for (int p : patterns) {
        if (!text.empty()) text += ' ';
        text += std::to_string(p);
        if (p >= SNGPATTERNS) text += " (not in the pool)";
    }
    return text;
}

void listtrack(const TrackFacts& track) {
    std::string channeltext = track.channelbyte <= 15
                                  ? std::to_string(track.channelbyte + 1)
                                  : std::to_string(track.channelbyte) + " (invalid)";
    std::string program = std::to_string(track.sound.program);
    if (!track.programname.empty()) program += " " + track.programname;
    std::printf("  track %2d: channel %s, bank %d/%d, program %s, %d bytes%s, patterns %s\n",
                track.track, channeltext.c_str(), track.sound.bankmsb, track.sound.banklsb,
                program.c_str(), static_cast<int>(track.size),
                track.cut ? " (cut off by the end of the file)" : "",
                patternlist(track.patterns).c_str());
}

void listsong(SongFile& file, const SngAddressTable& adr, const SngParam& param, int16_t song) {
    SongFacts facts = songfacts(file, adr, param, song);
    std::string meter =
        facts.meterdenom ? std::to_string(facts.meternum) + "/" + std::to_string(facts.meterdenom)
                         : "none";
    std::printf("song %d '%s': tempo %d, meter %s%s\n", song, facts.name.c_str(), facts.tempo,
                meter.c_str(), facts.empty ? ", no track holds data" : "");
    for (const TrackFacts& track : facts.tracks) listtrack(track);
}

// The same facts as one JSON document.
void listjson(const char* name, SongFile& file, const SngAddressTable& adr,
              const SngParam (&params)[SNGSONGS]) {
    std::vector<SongFacts> songs;
    for (int16_t song = 0; song < SNGSONGS; ++song)
        songs.push_back(songfacts(file, adr, params[song], song));
    std::fputs(songjson(name, songs).c_str(), stdout);
}

int dump(const char* name, bool json = false) {
    FILE* f = std::fopen(name, "rb");
    if (!f) {
        std::fprintf(stderr, "%s: %s\n", name, std::strerror(errno));
        return 1;
    }
    // An input that cannot be moved to its start (a pipe) is taken in, but its records cannot
    // be read by position: it is listed as too short, as it always has been.
    bool positionable = SongFile::positionable(f);
    SongFile file;
    file.load(f);
    std::fclose(f);
    // A header cut short still shows whether the file begins with "KORG": the bytes it lacks
    // stay zero.
    SngHead head;
    file.readhead(head);
    if (!head.iskorg()) {
        std::fprintf(stderr, "%s is not a korg file\n", name);
        return 1;
    }
    SngParam params[SNGSONGS];
    SngAddressTable adr;
    if (!positionable || !readfixedrecords(file, params, adr)) {
        std::fprintf(stderr, "%s: too short for an SNG file (%zu bytes; its fixed part is %d)\n",
                     name, file.size(), static_cast<int>(SNGDATAOFS));
        return 1;
    }
    if (json) {
        listjson(name, file, adr, params);
        return 0;
    }
    for (int16_t song = 0; song < SNGSONGS; ++song) listsong(file, adr, params[song], song);
    return 0;
}

// Arguments, --help and --version, then the listing.
int run(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(HELP, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("sngdump (%s)\n", MidiFile::version());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--json") == 0) return dump(argv[2], true);
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: sngdump file.sng (see --help)\n");
        return 2;
    }
    return dump(argv[1]);
}

} // namespace

int sngdumpmain(int argc, char** argv) {
    const int status = run(argc, argv);
    std::fflush(stdout);
    return status;
}
