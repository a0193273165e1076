// What an SNG file holds, song by song, as sngdump lists it and varnel --all chooses from: each
// song's name, tempo and first meter, and for each of its tracks 0 to 15 that holds data the
// channel, the sound its program setting selects, its size and the patterns its bars call.
// Read from the song file's records and blocks without the converter's run state, so that any
// number of files can be looked at in one process.
#ifndef SONGFACTS_H
#define SONGFACTS_H

#include "programsetting.h"
#include "sng.h"
#include "songfile.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct TrackFacts {
    int16_t track = 0;       // 0 to 15
    uint8_t channelbyte = 0; // as stored: the channel 0 to 15, a byte above 15 is no channel
    Sound sound = {};        // the bank select pair and program its program setting selects
    std::string programname; // the General MIDI name (a kit on channel 10); empty when none
    int32_t size = 0;        // the block's size in bytes as the table gives it (may be negative)
    bool cut = false;        // the block runs past the end of the file
    std::set<int> patterns;  // the patterns its bars call (numbers above 99 included)
};

struct SongFacts {
    int16_t song = 0;
    std::string name;               // the name's bytes up to the first zero byte, ten at most
    std::string namefield;          // every byte of the name's field as stored, ten
    int16_t tempo = 0;              // beats per minute
    int16_t meternum = 0;           // the meter of the master track's first bar,
    int16_t meterdenom = 0;         // 0/0 when it has none
    bool empty = true;              // no track 0 to 15 holds data
    std::vector<TrackFacts> tracks; // the tracks 0 to 15 that hold data, in order
};

// Every song's parameters and the address table; false on a short read.
bool readfixedrecords(SongFile& file, SngParam (&params)[SNGSONGS], SngAddressTable& adr);

// Whether a track 0 to 15 of song `song` holds data (the table alone tells).
bool holdsdata(const SngAddressTable& adr, int16_t song);

// The facts of song `song`, whose parameters are `param`, reading its blocks from `file`.
SongFacts songfacts(SongFile& file, const SngAddressTable& adr, const SngParam& param,
                    int16_t song);

#endif
