// Writes the SNG seeds of the conversion fuzz target into a folder: small songs that reach the
// converter's paths (ties over bar lines, pattern calls of every option and nested ones, every
// event kind, meter codes without a bar length, a full note-off table, every song number), so
// that mutation starts from inputs that convert far.
//
// usage: sngseeds FOLDER
#include "sngcomposer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace sngcomposer;

namespace {

void write(const std::string& folder, const char* name, const SngComposer& sng) {
    const Bytes bytes = sng.build();
    const std::string path = folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

// A bar event as stored: meter code (denominator / 4) and option in byte 3.
Events& rawbar(Events& e, int num, int code, int option = 0, int pattern = 0) {
    return e.raw(0, 0x60, static_cast<uint8_t>(pattern),
                 static_cast<uint8_t>((num - 1) | (code << 4) | (option << 6)));
}

SngComposer everykind() {
    SngComposer sng;
    for (int s = 0; s < 10; ++s) {
        Song& song = sng.song(s);
        song.name("SONG " + std::to_string(s)).tempo(90 + 10 * s).channel(0, s).channel(1, 15 - s);
        song.params(0, {.program = static_cast<uint8_t>(40 * s),
                        .volume = 100,
                        .pan = 31,
                        .effects = 0x21,
                        .altmapping = s % 2 == 0});
        song.master().bar().bar(3, 4).tempo(96, 150 + s).bar(6, 8).tempo(600, 40).bar(7, 8).end();
        Events& t = song.track(0);
        t.note(0, 60, 100, 96).note(TIE, 61, 0, 48); // before any bar: dropped, passed on
        t.bar().note(0, 60, 100, 96).note(96, 62, 90, 400).note(192, 64, 80, TIE);
        t.control(10, 7, 100).control(20, 107, 90).aftertouch(30, 0x1234).program(40, 200);
        t.pitch(50, 32767).raw(0, 0x02, 0, 0).note(500, 65, 10, 10);
        t.call(5, FIRSTBAR, 3, 4).note(TIE, 64, 0, TIE).note(TIE, 99, 0, 10);
        t.call(5, NEXTBAR).note(TIE, 64, 0, 30).call(6, NEXTBAR2, 2, 2).call(5, FIRSTBAR);
        t.end();
        song.track(1).bar(16, 16).note(0, 40, 126, 511).end();
        song.track(15).bar().end();
    }
    sng.pattern(5).bar().note(0, 36, 110, 48).note(288, 38, 100, 200).bar(3, 8);
    sng.pattern(5).note(0, 42, 60, 24).bar().call(6, FIRSTBAR).note(0, 49, 100, 96).end();
    sng.pattern(6).bar(5, 4).note(0, 70, 70, TIE).bar().note(TIE, 70, 0, 10).end();
    return sng;
}

SngComposer selfcall() {
    SngComposer sng;
    sng.song(0).track(0).call(7, FIRSTBAR).note(0, 60, 100, 10).end();
    sng.pattern(7).call(7, FIRSTBAR).note(0, 61, 100, 10).end();
    return sng;
}

SngComposer oddmeters() {
    SngComposer sng;
    Events& t = sng.song(0).track(0);
    rawbar(t, 4, 0).note(0, 60, 100, 96); // code 0: no bar length
    rawbar(t, 4, 3).note(0, 62, 100, 96); // code 3: bars of 4 * 32 ticks
    rawbar(t, 4, 0, 3, 8).note(0, 64, 100, 96).end();
    rawbar(sng.pattern(8), 3, 3).note(0, 50, 90, 50).end();
    rawbar(sng.song(1).master(), 4, 0).end();
    rawbar(sng.song(2).master(), 4, 3).end();
    return sng;
}

SngComposer fullchord() {
    SngComposer sng;
    Events& t = sng.song(0).track(0).bar();
    for (int key = 30; key < 80; ++key) t.note(0, key, 100, 300);
    t.bar().note(0, 90, 100, 10).end();
    sng.song(1).track(0).bar().note(0, 30, 100, 0).end(); // a note off due at tick 0
    return sng;
}

SngComposer badcalls() {
    SngComposer sng;
    sng.song(0).track(0).call(120, FIRSTBAR).end();
    sng.song(0).channel(1, 16);
    sng.song(0).track(1).bar().note(0, 60, 100, 10).end();
    sng.song(1).track(0).call(9, FIRSTBAR).call(9, NEXTBAR).end(); // pattern 9 has no bar 1
    sng.pattern(9).bar().note(0, 60, 100, 10);                     // and no end event
    return sng;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: sngseeds FOLDER\n", stderr);
        return 1;
    }
    write(argv[1], "everykind.sng", everykind());
    write(argv[1], "selfcall.sng", selfcall());
    write(argv[1], "oddmeters.sng", oddmeters());
    write(argv[1], "fullchord.sng", fullchord());
    write(argv[1], "badcalls.sng", badcalls());
    write(argv[1], "empty.sng", SngComposer());
    return 0;
}
