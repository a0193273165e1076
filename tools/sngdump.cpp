// sngdump: lists the ten songs of a Korg SNG file, so that the song to convert can be chosen
// with varnel's -song option: each song's name, tempo and first meter, and for each track that
// holds data its channel, sound, size and the patterns it calls.
#include "convert.h"
#include "escaped.h"
#include "sng.h"
#include "songfile.h"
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
    "usage: sngdump file.sng\n"
    "Lists the ten songs of a Korg SNG file, to choose the song that varnel converts\n"
    "(varnel -song # file.sng file.mid). For each song: its number (0 to 9, as -song takes\n"
    "it), name, tempo and the meter of its first bar; for each track that holds data (0 to\n"
    "15, as varnel's report counts them): its channel (1 to 16, as musicians count them),\n"
    "bank select (MSB/LSB) and program with its General MIDI name, its size in bytes and the\n"
    "patterns its bars call.\n"
    "\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the version\n"
    "\n"
    "Exit status: 0 listed, 1 the file cannot be read or is not an SNG file, 2 bad arguments.\n";

// What a scan of one block of event records found.
struct BlockScan {
    int16_t num = 0, denom = 0; // the meter of the first bar; 0 when there is none
    std::set<int> patterns;     // the patterns its bars call
    bool cut = false;           // the block runs past the end of the file
};

// Walks the 4-byte event records of a block, as far as its size, its end event or the end of
// the file allow.
BlockScan scanblock(SongFile& file, int32_t ofs, int32_t size) {
    BlockScan scan;
    if (size <= 0) return scan;
    file.seek(ofs);
    for (int64_t done = 0; done < size; done += SNGEVENTSIZE) {
        uint8_t event[SNGEVENTSIZE];
        if (!file.readevent(event)) {
            scan.cut = true;
            break;
        }
        SngKind kind = sngkind(event);
        if (kind == SngKind::end) break;
        if (kind != SngKind::bar) continue;
        SngBar bar(event);
        if (scan.denom == 0) {
            scan.num = bar.num;
            scan.denom = bar.denom;
        }
        if (bar.option != 0) scan.patterns.insert(bar.pattern);
    }
    return scan;
}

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

void listtrack(SongFile& file, const SngAddressTable& adr, const SngParam& param, int16_t song,
               int16_t track) {
    int32_t size = adr.tracksize(song, track);
    if (size == 0) return;
    BlockScan scan = scanblock(file, adr.trackofs(song, track), size);
    uint8_t channel = param.channel(track);
    SngTrackParams params = param.trackparams(track);
    Sound sound = mapprogram(params.program, params.altmapping);
    std::string channeltext =
        channel <= 15 ? std::to_string(channel + 1) : std::to_string(channel) + " (invalid)";
    // On the drum channel a program that is no kit has no name, only its number.
    std::string program = std::to_string(sound.program);
    std::string name = programname(sound.program, channel);
    if (name != program) program += " " + name;
    std::printf("  track %2d: channel %s, bank %d/%d, program %s, %d bytes%s, patterns %s\n", track,
                channeltext.c_str(), sound.bankmsb, sound.banklsb, program.c_str(),
                static_cast<int>(size), scan.cut ? " (cut off by the end of the file)" : "",
                patternlist(scan.patterns).c_str());
}

void listsong(SongFile& file, const SngAddressTable& adr, const SngParam& param, int16_t song) {
    BlockScan master =
        scanblock(file, adr.trackofs(song, SNGMASTERTRACK), adr.tracksize(song, SNGMASTERTRACK));
    std::string meter =
        master.denom ? std::to_string(master.num) + "/" + std::to_string(master.denom) : "none";
    bool empty = true;
    for (int16_t track = 0; track < SNGMASTERTRACK; ++track)
        if (adr.tracksize(song, track) != 0) empty = false;
    // The name in single quotes, with control characters and other bytes escaped.
    std::printf("song %d %s: tempo %d, meter %s%s\n", song,
                escaped::quoted(param.name(), '\'').c_str(), param.tempo(), meter.c_str(),
                empty ? ", no track holds data" : "");
    for (int16_t track = 0; track < SNGMASTERTRACK; ++track)
        listtrack(file, adr, param, song, track);
}

// The fixed records: every song's parameters and the address table; false on a short read.
bool readfixedrecords(SongFile& file, SngParam (&params)[SNGSONGS], SngAddressTable& adr) {
    for (int16_t song = 0; song < SNGSONGS; ++song)
        if (!file.readparam(song, params[song])) return false;
    SngPatParams patparams; // not listed, but the table follows it
    return file.readpatparams(patparams) && adr.load(file);
}

// The mark comes first: an input that does not begin with "KORG" (a device that never ends, a
// large file of anything else) is refused before any more of it is read. An input holding more
// than an SNG file can (the fixed part and the farthest block its table can name) is refused
// too; SongFile takes in no more than that. A pipe is read like a file: in order.
int dumpfile(const char* name, FILE* f) {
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
    for (int16_t song = 0; song < SNGSONGS; ++song) listsong(file, adr, params[song], song);
    return 0;
}

// "-" is standard input.
int dump(const char* name) {
    const bool dash = std::strcmp(name, "-") == 0;
    FILE* f = dash ? stdin : std::fopen(name, "rb");
    if (!f) {
        std::fprintf(stderr, "sngdump: %s: %s\n", name, std::strerror(errno));
        return 1;
    }
    const int status = dumpfile(name, f);
    if (!dash) std::fclose(f);
    return status;
}

// Arguments, --help and --version, then the listing.
int run(int argc, char** argv) {
    std::vector<std::string> names;
    auto nooption = [](size_t, const char*) { return std::string(); };
    if (std::optional<int> status =
            toolcommandline::readoptions({"sngdump", HELP}, {}, argc, argv, nooption, names))
        return *status;
    if (names.empty()) return toolcommandline::badusage("sngdump", "missing file operand");
    if (names.size() > 1)
        return toolcommandline::badusage("sngdump", "extra operand '" + names[1] + "'");
    return dump(names[0].c_str());
}

} // namespace

int sngdumpmain(int argc, char** argv) {
    const int status = run(argc, argv);
    std::fflush(stdout);
    return status;
}
