// The facts of a song: its parameters as they stand, and what a scan of its blocks finds (the
// first meter, the patterns called, a block cut off by the end of the file).
#include "songfacts.h"

#include "tobrin.h"

namespace {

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

TrackFacts trackfacts(SongFile& file, const SngAddressTable& adr, const SngParam& param,
                      int16_t song, int16_t track) {
    TrackFacts facts;
    facts.track = track;
    facts.size = adr.tracksize(song, track);
    BlockScan scan = scanblock(file, adr.trackofs(song, track), facts.size);
    facts.cut = scan.cut;
    facts.patterns = std::move(scan.patterns);
    facts.channelbyte = param.channel(track);
    SngTrackParams params = param.trackparams(track);
    facts.sound = mapprogram(params.program, params.altmapping);
    // On the drum channel a program that is no kit has no name, only its number.
    std::string name = programname(facts.sound.program, facts.channelbyte);
    if (name != std::to_string(facts.sound.program)) facts.programname = name;
    return facts;
}

} // namespace

bool readfixedrecords(SongFile& file, SngParam (&params)[SNGSONGS], SngAddressTable& adr) {
    for (int16_t song = 0; song < SNGSONGS; ++song)
        if (!file.readparam(song, params[song])) return false;
    SngPatParams patparams; // not listed, but the table follows it
    return file.readpatparams(patparams) && adr.load(file);
}

bool holdsdata(const SngAddressTable& adr, int16_t song) {
    for (int16_t track = 0; track < SNGMASTERTRACK; ++track)
        if (adr.tracksize(song, track) != 0) return true;
    return false;
}

SongFacts songfacts(SongFile& file, const SngAddressTable& adr, const SngParam& param,
                    int16_t song) {
    SongFacts facts;
    facts.song = song;
    facts.name = param.name();
    facts.namefield.assign(param.namebytes(), SNGNAMELENGTH);
    facts.tempo = param.tempo();
    BlockScan master =
        scanblock(file, adr.trackofs(song, SNGMASTERTRACK), adr.tracksize(song, SNGMASTERTRACK));
    facts.meternum = master.num;
    facts.meterdenom = master.denom;
    facts.empty = !holdsdata(adr, song);
    for (int16_t track = 0; track < SNGMASTERTRACK; ++track)
        if (adr.tracksize(song, track) != 0)
            facts.tracks.push_back(trackfacts(file, adr, param, song, track));
    return facts;
}
