// Writes the song files that the web page's tests open, byte for byte the same on every run:
//
//   bounds.sng   four songs in 84 KB:
//                0 "BEFORE" and 3 "AFTER": four bars of quarter notes each;
//                1 "RUNAWAY": pattern 0's bar calls itself and holds 3,000 control changes
//                  inside its bar, which every level of the nesting writes again; its track
//                  calls it from each of 1,000 bars: 96 MB of MIDI, past the converter's bound
//                  of 64 MiB for one song;
//                2 "CROWDED": pattern 1's bar calls itself and holds 5 notes one after the other
//                  (8 at once across the levels, below the converter's 50); each of 16 tracks
//                  calls it from each of 1,000 bars: 640,000 notes in 3.8 MB of MIDI, more than
//                  the page draws as a piano roll, and a listing of 84 MB, more than it keeps.
//   checks.sng   one good song and one that stops at each check that the song data of a file
//                the listing takes can reach (the meter's is none: the converter reads every
//                meter's code as 2, 4, 8 or 16), each told as the listing shows it or not;
//                for the tests of the page's summaries:
//                0 "GOOD": four bars of quarter notes;
//                1 "PATTERN": its second bar calls pattern 120 (the pool holds 0 to 99);
//                2 "CROWD": 51 notes at once in one bar of track 0 (the converter holds 50);
//                3 "CHANNEL": track 0 is good, track 1 is set to channel byte 20 (0 to 15);
//                4 "NESTED": its second bar calls pattern 5, whose bar calls pattern 130;
//                5 "CHANNELS": tracks 0 and 1 are good, 2 and 3 on channel bytes 16 and 31;
//                6 "PATTERNS": track 0 calls pattern 100, track 1 pattern 255;
//                7 "CUTPATTERN": its bar calls pattern 99, the last block of the file, which is
//                  cut off after 4 of its events by the end of the file;
//                8 and 9: empty.
//   cut.sng      0 "GOOD" as above; 1 "CUT": track 0, the last block of the file, is cut off
//                after 16 of its events by the end of the file.
//   single.sng   song 0 "ALONE", four bars of quarter notes, and nine songs that hold no data.
//   empty.sng    ten songs that hold no data.
//
// usage: webinputs FOLDER
#include "benchfiles.h"
#include "sngcomposer.h"

#include <cstdio>
#include <string>

namespace {

using sngcomposer::Events;
using sngcomposer::FIRSTBAR;
using sngcomposer::SngComposer;

constexpr int BARS = 1000;

void tune(SngComposer& sng, int songno, const char* name, int key) {
    Events& track = sng.song(songno).name(name).track(0);
    for (int bar = 0; bar < 4; ++bar) {
        track.bar();
        for (int beat = 0; beat < 4; ++beat) track.note(beat * 96, key + bar + beat, 100, 90);
    }
    track.end();
}

// Song songno: each of its first `tracks` tracks calls bar 0 of pattern patno from each of BARS
// bars.
void callingsong(SngComposer& sng, int songno, const char* name, int patno, int tracks) {
    sngcomposer::Song& song = sng.song(songno).name(name);
    for (int t = 0; t < tracks; ++t) {
        Events& track = song.track(t);
        for (int bar = 0; bar < BARS; ++bar) track.call(patno, FIRSTBAR);
        track.end();
    }
}

sngcomposer::Bytes boundssong() {
    SngComposer sng;
    Events& runaway = sng.pattern(0).bar(4, 4, FIRSTBAR, 0);
    for (int i = 0; i < 3000; ++i) runaway.control(i % 384, 7, i % 128);
    runaway.end();
    Events& crowded = sng.pattern(1).bar(4, 4, FIRSTBAR, 1);
    for (int i = 0; i < 5; ++i) crowded.note(i * 76, 48 + i, 100, 70);
    crowded.end();
    tune(sng, 0, "BEFORE", 60);
    callingsong(sng, 1, "RUNAWAY", 0, 1);
    callingsong(sng, 2, "CROWDED", 1, 16);
    tune(sng, 3, "AFTER", 64);
    return sng.build();
}

// A song of one track of one bar with a note on each of `tracks` tracks.
sngcomposer::Song& notesong(SngComposer& sng, int songno, const char* name, int tracks) {
    sngcomposer::Song& song = sng.song(songno).name(name);
    for (int t = 0; t < tracks; ++t) song.track(t).bar().note(0, 60 + t, 100, 90).end();
    return song;
}

// A track of a bar with a note, then a bar that calls pattern patno.
void callingtrack(sngcomposer::Song& song, int track, int patno) {
    song.track(track).bar().note(0, 60, 100, 90).call(patno, FIRSTBAR).end();
}

// The bytes cut off after the first `events` events of the block of table entry `entry`, which
// is the last block of the file.
sngcomposer::Bytes cutafter(const SngComposer& sng, int entry, int32_t events) {
    sngcomposer::Bytes bytes = sng.build();
    const int32_t start = SngComposer::blockoffset(sng.entries(), entry);
    bytes.resize(static_cast<size_t>(start + events * 4));
    return bytes;
}

sngcomposer::Bytes checkssong() {
    SngComposer sng;
    tune(sng, 0, "GOOD", 60);
    callingtrack(sng.song(1).name("PATTERN"), 0, 120);
    Events& crowd = sng.song(2).name("CROWD").track(0).bar();
    for (int key = 0; key < 51; ++key) crowd.note(key, 36 + key, 100, 300);
    crowd.end();
    notesong(sng, 3, "CHANNEL", 2).channel(1, 20);
    callingtrack(sng.song(4).name("NESTED"), 0, 5);
    sng.pattern(5).call(130, FIRSTBAR).end();
    notesong(sng, 5, "CHANNELS", 4).channel(2, 16).channel(3, 31);
    sngcomposer::Song& patterns = sng.song(6).name("PATTERNS");
    callingtrack(patterns, 0, 100);
    callingtrack(patterns, 1, 255);
    callingtrack(sng.song(7).name("CUTPATTERN"), 0, 99);
    Events& last = sng.pattern(99).bar();
    for (int i = 0; i < 16; ++i) last.note(i * 24, 60 + i, 100, 20);
    last.end();
    return cutafter(sng, sngcomposer::patternentry(99), 4);
}

sngcomposer::Bytes cutsong() {
    SngComposer sng;
    tune(sng, 0, "GOOD", 60);
    Events& cut = sng.song(1).name("CUT").track(0);
    for (int bar = 0; bar < 8; ++bar) {
        cut.bar();
        for (int beat = 0; beat < 4; ++beat) cut.note(beat * 96, 60 + beat, 100, 90);
    }
    cut.end();
    return cutafter(sng, sngcomposer::trackentry(1, 0), 16);
}

sngcomposer::Bytes singlesong() {
    SngComposer sng;
    tune(sng, 0, "ALONE", 62);
    return sng.build();
}

bool write(const std::string& folder, const char* name, const sngcomposer::Bytes& bytes) {
    const std::string path = folder + "/" + name;
    if (benchfiles::save(path, bytes)) return true;
    std::fprintf(stderr, "webinputs: cannot write %s\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: webinputs FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool written = write(folder, "bounds.sng", boundssong()) &&
                         write(folder, "checks.sng", checkssong()) &&
                         write(folder, "cut.sng", cutsong()) &&
                         write(folder, "single.sng", singlesong()) &&
                         write(folder, "empty.sng", SngComposer().build());
    return written ? 0 : 1;
}
