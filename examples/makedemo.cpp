// Writes demo.sng: a short piece for the Korg sequencer format, made with the SNG composer.
//
// Song 0, "DEMO SONG": drums (channel 9) from two patterns called with options 1, 2 and 3,
// a bass line, chords and a flute melody on their own channels and programs. Four bars of 4/4,
// two of 3/4 and two of 4/4 again, with a tempo change; the melody ties one note over two bar
// lines. Songs 1 and 2 are a short waltz and a drum loop.
//
// usage: makedemo [FILE.sng]   (default demo.sng)
#include "sngcomposer.h"

#include <cstdio>
#include <exception>

#include "sngcomposer.h"

using namespace sngcomposer;

namespace {

constexpr int KICK = 36, SNARE = 38, HIHAT = 42, CRASH = 49, RIDE = 51;

void drumpatterns(SngComposer& sng) {
    // Pattern 0: bar 0 the groove, bar 1 a fill into the next bar.
    // Events of a bar come in time order, as the sequencer stores them.
    Events& groove = sng.pattern(0).bar();
    for (int t = 0; t < 384; t += 48) {
        groove.note(t, HIHAT, t % 96 ? 60 : 90, 24);
        if (t == 0 || t == 192) groove.note(t, KICK, 110, 48);
        if (t == 96 || t == 288) groove.note(t, SNARE, 100, 48);
        if (t == 240) groove.note(t, KICK, 80, 24);
    }
    Events& fill = groove.bar();
    fill.note(0, CRASH, 110, 96).note(0, KICK, 110, 48);
    for (int t = 192; t < 384; t += 24) fill.note(t, SNARE, 60 + (t - 192) / 4, 24);
    fill.end();

    // Pattern 2: a waltz bar, kick on one, hi-hat on two and three.
    sng.pattern(2)
        .bar(3, 4)
        .note(0, KICK, 110, 48)
        .note(0, RIDE, 70, 96)
        .note(96, HIHAT, 80, 24)
        .note(192, HIHAT, 80, 24)
        .end();
}

void chord(Events& t, int len, int a, int b, int c) {
    t.note(0, a, 84, len).note(0, b, 80, len).note(0, c, 80, len);
}

void demosong(SngComposer& sng) {
    Song& song = sng.song(0);
    song.name("DEMO SONG").tempo(112);
    song.channel(0, 9).channel(1, 1).channel(2, 2).channel(3, 3);
    song.params(0, {.program = 0, .volume = 110, .pan = 15, .effects = 0x03, .altmapping = true});
    song.params(1, {.program = 33, .volume = 100, .pan = 12, .effects = 0x01, .altmapping = true});
    song.params(2, {.program = 0, .volume = 80, .pan = 20, .effects = 0x24, .altmapping = true});
    song.params(3, {.program = 73, .volume = 96, .pan = 10, .effects = 0x35, .altmapping = true});

    // Master track: the meter and a slower ending.
    song.master().bar().bar().bar().bar().bar(3, 4).bar(3, 4).bar().tempo(0, 96).bar().end();

    // Drums: groove, fill (option 1), groove (option 3), fill (option 2), two waltz bars, then
    // groove and fill again.
    song.track(0)
        .call(0, FIRSTBAR)
        .call(0, NEXTBAR)
        .call(0, FIRSTBAR)
        .call(0, NEXTBAR2)
        .call(2, FIRSTBAR, 3, 4)
        .call(2, FIRSTBAR, 3, 4)
        .call(0, FIRSTBAR)
        .call(0, NEXTBAR)
        .end();

    // Bass: root, fifth and root again in each bar.
    Events& bass = song.track(1);
    const int roots[8] = {36, 33, 41, 43, 38, 43, 36, 36};
    for (int bar = 0; bar < 8; ++bar) {
        bool waltz = bar == 4 || bar == 5;
        bass.bar(waltz ? 3 : 4, 4).note(0, roots[bar], 100, 180).note(192, roots[bar] + 7, 90, 90);
        if (!waltz) bass.note(288, roots[bar], 96, 90);
    }
    bass.end();

    // Chords: C, Am, F, G, Dm, G7, C, C; electric piano from the waltz bars on.
    Events& chords = song.track(2);
    chords.bar();
    chord(chords, 380, 60, 64, 67);
    chords.bar();
    chord(chords, 380, 57, 60, 64);
    chords.bar();
    chord(chords, 380, 57, 60, 65);
    chords.bar();
    chord(chords, 380, 55, 59, 62);
    chords.bar(3, 4).program(0, 4).control(0, 7, 70);
    chord(chords, 284, 57, 62, 65);
    chords.bar(3, 4);
    chord(chords, 284, 55, 59, 65);
    chords.bar();
    chord(chords, 380, 60, 64, 67);
    chords.bar().control(0, 64, 127);
    chord(chords, 380, 60, 64, 67);
    chords.control(380, 64, 0).end();

    // Melody: the note at bar 3, tick 192 is tied over two bar lines into bar 5.
    song.track(3)
        .bar()
        .note(0, 72, 96, 90)
        .note(96, 74, 90, 90)
        .note(192, 76, 100, 180)
        .bar()
        .note(0, 76, 96, 90)
        .note(96, 74, 90, 90)
        .note(192, 72, 96, 180)
        .bar()
        .note(0, 69, 90, 180)
        .note(192, 72, 90, 90)
        .note(288, 77, 96, 90)
        .bar()
        .note(0, 79, 110, 180)
        .note(192, 76, 100, TIE)
        .bar(3, 4)
        .note(TIE, 76, 0, TIE)
        .control(100, 1, 40)
        .aftertouch(150, 60)
        .bar(3, 4)
        .note(TIE, 76, 0, 144)
        .control(0, 1, 0)
        .bar()
        .note(0, 72, 96, 90)
        .note(96, 74, 96, 90)
        .note(192, 76, 100, 90)
        .note(288, 79, 104, 90)
        .bar()
        .note(0, 84, 110, 380)
        .pitch(200, 9000)
        .pitch(300, 8192)
        .end();
}

void waltz(SngComposer& sng) {
    Song& song = sng.song(1);
    song.name("WALTZ").tempo(150).channel(0, 0).channel(1, 1).channel(9, 9);
    song.params(0, {.program = 0, .volume = 90, .pan = 18, .altmapping = true});
    song.params(1, {.program = 32, .volume = 100, .pan = 15, .altmapping = true});
    song.params(9, {.program = 0, .volume = 100, .pan = 15, .altmapping = true});
    song.master().bar(3, 4).end();
    Events& piano = song.track(0);
    Events& bass = song.track(1);
    Events& drums = song.track(9);
    const int roots[4] = {43, 36, 38, 43};
    for (int bar = 0; bar < 4; ++bar) {
        int r = roots[bar] + 24;
        piano.bar(3, 4)
            .note(96, r + 4, 70, 90)
            .note(96, r + 7, 70, 90)
            .note(192, r + 4, 64, 90)
            .note(192, r + 7, 64, 90);
        bass.bar(3, 4).note(0, roots[bar], 100, 90);
        drums.call(2, FIRSTBAR, 3, 4); // the pattern has one bar: play it each time
    }
    piano.end();
    bass.end();
    drums.end();
}

void drumloop(SngComposer& sng) {
    Song& song = sng.song(2);
    song.name("GROOVE").tempo(100).channel(0, 9);
    song.params(0, {.program = 0, .volume = 110, .pan = 15, .altmapping = true});
    song.master().bar().end();
    song.track(0).call(0, FIRSTBAR).call(0, FIRSTBAR).call(0, FIRSTBAR).call(0, NEXTBAR).end();
}

} // namespace

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "demo.sng";
    try {
        SngComposer sng;
        drumpatterns(sng);
        demosong(sng);
        waltz(sng);
        drumloop(sng);
        Bytes file = sng.build();
        FILE* f = std::fopen(name, "wb");
        if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() ||
            std::fclose(f) != 0) {
            std::perror(name);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "makedemo: %s\n", e.what());
        return 1;
    }
    std::printf("wrote %s\n", name);
    return 0;
}
