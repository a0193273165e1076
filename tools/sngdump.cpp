// sngdump: lists the ten songs of a Korg SNG file, so that the song to convert can be chosen
// with varnel's -song option: each song's name, tempo and first meter, and for each track that
// holds data its channel, sound, size and the patterns it calls.
#include "escaped.h"
#include "sng.h"
#include "songfacts.h"
#include "songfile.h"
#include "songjson.h"
#include "standardstreams.h"
#include "tobrin.h"
#include "toolcommandline.h"
#include "toolentries.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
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
    "  -j, --json     the same facts as one JSON document (for scripts)\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the version\n"
    "\n"
    "Exit status: 0 listed, 1 the file cannot be read or is not an SNG file, 2 bad arguments.\n";

constexpr const char* PROGRAM = "sngdump";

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
    standardstreams::print(
        stdout, "  track %2d: channel %s, bank %d/%d, program %s, %d bytes%s, patterns %s\n",
        track.track, channeltext.c_str(), track.sound.bankmsb, track.sound.banklsb, program.c_str(),
        static_cast<int>(track.size), track.cut ? " (cut off by the end of the file)" : "",
        patternlist(track.patterns).c_str());
}

void listsong(SongFile& file, const SngAddressTable& adr, const SngParam& param, int16_t song) {
    SongFacts facts = songfacts(file, adr, param, song);
    std::string meter =
        facts.meterdenom ? std::to_string(facts.meternum) + "/" + std::to_string(facts.meterdenom)
                         : "none";
    // The name in single quotes, with control characters and other bytes escaped.
    standardstreams::print(stdout, "song %d %s: tempo %d, meter %s%s\n", song,
                           escaped::quoted(facts.name, '\'').c_str(), facts.tempo, meter.c_str(),
                           facts.empty ? ", no track holds data" : "");
    for (const TrackFacts& track : facts.tracks) listtrack(track);
}

// The same facts as one JSON document.
void listjson(const char* name, SongFile& file, const SngAddressTable& adr,
              const SngParam (&params)[SNGSONGS]) {
    std::vector<SongFacts> songs;
    for (int16_t song = 0; song < SNGSONGS; ++song)
        songs.push_back(songfacts(file, adr, params[song], song));
    standardstreams::put(songjson(name, songs).c_str());
}

// The mark comes first: an input that does not begin with "KORG" (a device that never ends, a
// large file of anything else) is refused before any more of it is read. An input holding more
// than an SNG file can (the fixed part and the farthest block its table can name) is refused
// too; SongFile takes in no more than that. A pipe is read like a file: in order.
int dumpfile(const char* name, FILE* f, bool json) {
    SngHead head;
    const size_t marked = std::fread(head.bytes, 1, 4, f);
    if (marked < 4 || !head.iskorg()) {
        std::fprintf(stderr, "sngdump: %s: not a korg file\n", name);
        return 1;
    }
    SongFile file;
    file.load(f, head.bytes, marked);
    if (std::fgetc(f) != EOF) {
        std::fprintf(stderr, "sngdump: %s: larger than an SNG file can be (more than %zu bytes)\n",
                     name, SongFile::LIMIT);
        return 1;
    }
    SngParam params[SNGSONGS];
    SngAddressTable adr;
    if (!readfixedrecords(file, params, adr)) {
        std::fprintf(stderr,
                     "sngdump: %s: too short for an SNG file (%zu bytes; its fixed part is %d)\n",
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

// "-" is standard input.
int dump(const char* name, bool json) {
    const bool dash = std::strcmp(name, "-") == 0;
    FILE* f = dash ? stdin : std::fopen(name, "rb");
    if (!f) {
        std::fprintf(stderr, "sngdump: %s: %s\n", name, std::strerror(errno));
        return 1;
    }
    const int status = dumpfile(name, f, json);
    if (!dash) std::fclose(f);
    return status;
}

// Arguments, --help and --version, then the listing.
int run(int argc, char** argv) {
    bool json = false;
    std::vector<std::string> names;
    auto take = [&json](size_t, const char*) {
        json = true; // --json, the one option of sngdump's own
        return std::string();
    };
    const toolcommandline::Tool tool = {PROGRAM, HELP};
    if (std::optional<int> status =
            toolcommandline::readoptions(tool, {{"json", 'j', false}}, argc, argv, take, names))
        return *status;
    if (std::optional<int> status = toolcommandline::onefile(tool, names)) return *status;
    return dump(names[0].c_str(), json);
}

} // namespace

int sngdumpmain(int argc, char** argv) {
    standardstreams::begin();
    return standardstreams::finish(PROGRAM, run(argc, argv));
}
