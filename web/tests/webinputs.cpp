// Writes the song file that the web page's tests of its bounds open, byte for byte the same on
// every run:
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: webinputs FOLDER\n");
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/bounds.sng";
    if (!benchfiles::save(path, boundssong())) {
        std::fprintf(stderr, "webinputs: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
