// Writes the SNG files on which scripts/compare-behaviour runs two builds of sngdump and varnel
// side by side: a few hundred songs composed from a fixed seed, so that every run writes the
// same bytes. Each file is of one kind, named in its file name (017-ties.sng), and the kinds
// take turns. Well-formed files reach the converter's paths: several named songs per file with
// their tempos, channels and track setup; notes tied over one and several bar lines; every
// event kind and unknown ones; meter changes with every denominator code; pattern calls of
// every option, nested and self-calling patterns; tempo changes; long songs. Damaged files
// reach its checks and refusals: cut short, not a Korg file, blocks past the end or of negative
// size, pattern numbers above 99, channel bytes above 15, more than 50 notes at once, blocks
// without an end event.
//
// usage: makesongs FOLDER [COUNT]     (COUNT files, default 400)
#include "sngcomposer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace sngcomposer;

namespace {

constexpr uint64_t SEED = 0x5EED2024;
constexpr int DEFAULTCOUNT = 400;
constexpr int SONGMASTER = 16; // the master track's number

// splitmix64: the same numbers on every machine and with every standard library.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int between(int lo, int hi) {
        return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1));
    }
    bool chance(int percent) { return between(0, 99) < percent; }
    uint8_t byte() { return static_cast<uint8_t>(next() & 0xFF); }
    template <class T> const T& pick(const std::vector<T>& items) {
        return items[next() % items.size()];
    }

  private:
    uint64_t state_;
};

struct Meter {
    int num = 4;
    int denom = 4;
    int length() const { return num * 384 / denom; }
};

Meter randommeter(Random& r) {
    if (r.chance(40)) return {};
    static const std::vector<int> denoms = {2, 4, 8, 16}; // codes 0 to 3
    return {r.between(1, 16), r.pick(denoms)};
}

// Byte 1 values that are none of the known kinds (notes have bit 7 set).
std::vector<uint8_t> unknownkinds() {
    std::vector<uint8_t> kinds;
    for (int b1 = 0; b1 < 0x80; ++b1) {
        int code = b1 >> 1;
        bool bar = (b1 >> 2) == 0x18;
        if (!bar && code != 0x08 && code != 0x10 && code != 0x18 && code != 0x20 && code != 0x38)
            kinds.push_back(static_cast<uint8_t>(b1));
    }
    return kinds;
}

// Arguments are drawn one statement at a time: the order of a call's arguments is unspecified.
void rawevent(Events& e, Random& r, uint8_t b1) {
    uint8_t b0 = r.byte();
    uint8_t b2 = r.byte();
    e.raw(b0, b1, b2, r.byte());
}

void unknownevent(Events& e, Random& r) {
    static const std::vector<uint8_t> kinds = unknownkinds();
    rawevent(e, r, r.pick(kinds));
}

// How a block of events is composed.
struct Style {
    int bars = 8;
    int events = 5;            // at most this many events in a bar
    int ties = 10;             // percent of notes tied over the bar line
    int holds = 40;            // percent of continuations tied on over the next bar line too
    int unknown = 0;           // percent of events of an unknown kind
    int meterchanges = 20;     // percent of bars with a new meter
    int calls = 0;             // percent of bars that call a pattern
    std::vector<int> patterns; // the patterns a call picks from
    int latetimes = 5;         // percent of events timed past their bar's end
    bool end = true;
};

int eventtime(Random& r, const Style& style, int barlength) {
    if (r.chance(style.latetimes)) return r.between(barlength, 511);
    return r.between(0, std::max(0, barlength - 1));
}

int notelength(Random& r, const Style& style) {
    if (r.chance(style.ties)) return TIE;
    if (r.chance(10)) return r.pick(std::vector<int>{0, 1, 511});
    return r.between(1, 400);
}

// One timed event of a random kind at `time`; a note tied over the bar line adds its key.
void timedevent(Events& e, Random& r, const Style& style, int time, std::vector<int>& tied) {
    if (r.chance(style.unknown)) return unknownevent(e, r);
    int kind = r.between(0, 99);
    if (kind < 55) {
        int key = r.between(0, 127), len = notelength(r, style);
        e.note(time, key, r.between(0, 127), len);
        if (len == TIE) tied.push_back(key);
    } else if (kind < 70) {
        int controller = r.chance(10) ? 107 : r.between(0, 127);
        e.control(time, controller, r.between(0, 127));
    } else if (kind < 78) {
        e.aftertouch(time, r.between(0, 0xFFFF));
    } else if (kind < 86) {
        e.program(time, r.between(0, 255));
    } else {
        e.pitch(time, r.between(0, 32767));
    }
}

// The continuations of the notes tied over the bar line; those tied on stay in `tied`.
void continueties(Events& e, Random& r, const Style& style, std::vector<int>& tied) {
    std::vector<int> still;
    for (int key : tied) {
        bool hold = r.chance(style.holds);
        e.note(TIE, key, 0, hold ? TIE : r.between(0, 300));
        if (hold) still.push_back(key);
    }
    if (r.chance(3)) e.note(TIE, r.between(0, 127), 0, 20); // continues nothing
    tied = still;
}

void fillbar(Events& e, Random& r, const Style& style, int barlength, std::vector<int>& tied) {
    std::vector<int> times(static_cast<size_t>(r.between(0, style.events)));
    for (int& t : times) t = eventtime(r, style, barlength);
    if (!r.chance(5)) std::sort(times.begin(), times.end()); // now and then out of order
    for (int t : times) timedevent(e, r, style, t, tied);
}

Events& composeblock(Events& e, Random& r, const Style& style) {
    Meter meter = randommeter(r);
    std::vector<int> tied;
    for (int b = 0; b < style.bars; ++b) {
        if (r.chance(style.meterchanges)) meter = randommeter(r);
        if (!style.patterns.empty() && r.chance(style.calls)) {
            int pattern = r.pick(style.patterns);
            e.call(pattern, r.between(1, 3), meter.num, meter.denom);
        } else
            e.bar(meter.num, meter.denom, NOCALL, 0, b & 0x3FF);
        continueties(e, r, style, tied);
        fillbar(e, r, style, meter.length(), tied);
    }
    if (style.end) e.end();
    return e;
}

// The master track: meters, tempo changes (some to the tempo in force) and other controllers.
Events& composemaster(Events& e, Random& r, int bars, int tempos, int meterchanges) {
    Meter meter = randommeter(r);
    for (int b = 0; b < bars; ++b) {
        if (r.chance(meterchanges)) meter = randommeter(r);
        e.bar(meter.num, meter.denom);
        while (r.chance(tempos)) {
            int time = r.between(0, 511);
            e.tempo(time, r.between(30, 285));
        }
        if (r.chance(10)) {
            int time = r.between(0, 200);
            int controller = r.between(0, 127);
            e.control(time, controller, r.between(0, 127));
        }
        if (r.chance(5)) e.note(0, 60, 100, 96); // not the master track's business
    }
    return e.end();
}

std::string randomname(Random& r) {
    static const std::vector<std::string> names = {
        "", "A", "BALLAD", "TENLETTERS", "TOOLONGNAME12", "x y z", "SONG\x7F", "\xC4\xD6"};
    if (r.chance(50)) return r.pick(names);
    std::string name(static_cast<size_t>(r.between(1, 10)), ' ');
    for (char& c : name) c = static_cast<char>(r.between(32, 126));
    return name;
}

void setupsong(Song& song, Random& r) {
    song.name(randomname(r)).tempo(r.between(30, 285));
    for (int t = 0; t < 16; ++t) {
        song.channel(t, r.chance(50) ? t : r.between(0, 15));
        song.params(t, {.program = r.byte(),
                        .volume = static_cast<uint8_t>(r.between(0, 127)),
                        .pan = static_cast<uint8_t>(r.between(0, 31)),
                        .effects = r.byte(),
                        .altmapping = r.chance(50)});
    }
}

// Patterns 0 to count - 1 (or fewer), each a few bars, some calling others.
std::vector<int> composepatterns(SngComposer& sng, Random& r, int count, Style style) {
    std::vector<int> used;
    for (int i = 0; i < count; ++i) used.push_back(r.between(0, 99));
    style.patterns = used;
    for (int p : used) {
        if (sng.pattern(p).count() > 0) continue;
        style.bars = r.between(1, 6);
        style.end = r.chance(85);
        composeblock(sng.pattern(p), r, style);
    }
    if (r.chance(30)) used.push_back(r.between(0, 99)); // perhaps an empty one
    return used;
}

// Most of the ten songs, each with a master track and some of its sixteen tracks.
void composesong(Song& song, Random& r, const Style& style) {
    setupsong(song, r);
    if (r.chance(90)) composemaster(song.master(), r, style.bars, 20, style.meterchanges);
    const int tracks = r.between(1, 16);
    for (int t = 0; t < tracks; ++t) {
        Events& track = song.track(r.between(0, 15));
        if (track.count() == 0) composeblock(track, r, style);
    }
}

Bytes composed(Random& r, Style style, int patterns = 4) {
    SngComposer sng;
    style.patterns = composepatterns(sng, r, patterns, style);
    const int filled = r.between(0, 9); // one song at least
    for (int s = 0; s < 10; ++s)
        if (s == filled || r.chance(70)) composesong(sng.song(s), r, style);
    return sng.build();
}

// ---- well-formed files ----------------------------------------------------------------------

Bytes mixed(Random& r) {
    Style style;
    style.bars = r.between(1, 24);
    style.calls = 20;
    style.unknown = 2;
    return composed(r, style, r.between(0, 10));
}

Bytes ties(Random& r) {
    Style style;
    style.ties = 45;
    style.holds = r.between(30, 80);
    style.bars = r.between(2, 16);
    style.calls = 15;
    return composed(r, style);
}

Bytes meters(Random& r) {
    Style style;
    style.meterchanges = 70;
    style.bars = r.between(4, 20);
    style.calls = 20;
    return composed(r, style);
}

Bytes calls(Random& r) {
    Style style;
    style.calls = 70;
    style.bars = r.between(2, 20);
    return composed(r, style, r.between(1, 12));
}

// A chain of patterns, each calling the next, that ends in a self-call, a call back to the
// chain's start or nothing; long chains pass the nesting limit of 8.
Bytes nesting(Random& r) {
    SngComposer sng;
    int length = r.between(1, 14);
    std::vector<int> chain;
    for (int i = 0; i < length; ++i) chain.push_back(r.between(0, 99));
    for (size_t i = 0; i < chain.size(); ++i) {
        Events& p = sng.pattern(chain[i]);
        if (p.count() > 0) continue; // a pattern that appears twice keeps its first bars
        int next = i + 1 < chain.size() ? chain[i + 1] : r.chance(50) ? chain[i] : chain[0];
        // The first bar calls the next pattern (the last one perhaps none), the others play.
        if (i + 1 < chain.size() || r.chance(80))
            p.call(next, r.between(1, 3));
        else
            p.bar();
        p.note(0, 40 + static_cast<int>(i), 100, 48).note(10, 50, 90, 30).bar(3, 4);
        p.call(next, NEXTBAR).note(0, 52, 80, TIE).bar().note(TIE, 52, 0, 20).end();
    }
    Song& song = sng.song(r.between(0, 9));
    setupsong(song, r);
    Events& t = song.track(r.between(0, 15));
    const int bars = r.between(1, 6);
    for (int bar = 0; bar < bars; ++bar) t.call(chain[0], r.between(1, 3)).note(20, 70, 100, 40);
    t.end();
    return sng.build();
}

Bytes unknown(Random& r) {
    Style style;
    style.unknown = 30;
    style.bars = r.between(1, 10);
    style.calls = 20;
    return composed(r, style, 3);
}

Bytes tempos(Random& r) {
    SngComposer sng;
    const int songs = r.between(1, 10);
    for (int i = 0; i < songs; ++i) {
        Song& song = sng.song(r.between(0, 9));
        setupsong(song, r);
        composemaster(song.master(), r, r.between(1, 40), 70, 30);
        Style style;
        style.bars = r.between(1, 8);
        composeblock(song.track(r.between(0, 15)), r, style);
    }
    return sng.build();
}

// Every track of every song with a bar of data, so that each one's setup is written.
Bytes setup(Random& r) {
    SngComposer sng;
    for (int s = 0; s < 10; ++s) {
        Song& song = sng.song(s);
        setupsong(song, r);
        for (int i = 0; i < 4; ++i) {
            int offset = r.between(16, 295);
            song.parambyte(offset, r.byte());
        }
        for (int t = 0; t < 16; ++t)
            if (r.chance(70)) song.track(t).bar().note(0, 60, 100, 10).end();
    }
    return sng.build();
}

// Thousands of bars: past the tick limit with long bars, past the bar limit with short ones.
Bytes longsong(Random& r) {
    SngComposer sng;
    Song& song = sng.song(r.between(0, 9));
    setupsong(song, r);
    Meter meter = r.chance(50) ? Meter{16, 2} : Meter{r.between(1, 4), 16};
    int bars = r.between(2000, 12000);
    Events& t = song.track(r.between(0, 15));
    for (int b = 0; b < bars; ++b) {
        if (r.chance(2))
            t.call(1, r.between(1, 3), meter.num, meter.denom);
        else
            t.bar(meter.num, meter.denom, NOCALL, 0, b & 0x3FF);
        if (r.chance(20)) {
            int key = r.between(30, 90);
            t.note(0, key, 100, r.chance(20) ? TIE : 50);
        }
    }
    t.end();
    Style style;
    style.bars = 16;
    composeblock(sng.pattern(1), r, style);
    composemaster(song.master(), r, r.between(100, 3000), 5, 2);
    return sng.build();
}

// Many notes at once, up to the 50 the converter can hold, and notes of no length.
Bytes chords(Random& r) {
    SngComposer sng;
    Song& song = sng.song(r.between(0, 9));
    Events& t = song.track(0);
    const int bars = r.between(1, 4);
    for (int bar = 0; bar < bars; ++bar) {
        t.bar();
        const int notes = r.between(30, 50);
        for (int n = 0; n < notes; ++n) {
            int time = r.between(0, 3);
            t.note(time, r.between(0, 127), 100, 300);
        }
        t.note(350, 20, 100, 0);
    }
    t.end();
    return sng.build();
}

// After a bar, events of random bytes of every kind.
Bytes rawevents(Random& r) {
    SngComposer sng;
    Events& t = sng.song(r.between(0, 9)).track(r.between(0, 15));
    t.bar();
    const int events = r.between(1, 60);
    for (int i = 0; i < events; ++i) rawevent(t, r, r.byte());
    if (r.chance(70)) t.end();
    Events& p = sng.pattern(r.between(0, 99));
    p.bar();
    const int patternevents = r.between(0, 20);
    for (int i = 0; i < patternevents; ++i) rawevent(p, r, r.byte());
    return sng.build();
}

// ---- damaged files --------------------------------------------------------------------------

Bytes small(Random& r) {
    Style style;
    style.bars = r.between(1, 6);
    return composed(r, style, 2);
}

// Cut short: inside the fixed part (near the ends of its records) or inside the event data.
Bytes cut(Random& r) {
    Bytes file = small(r);
    static const std::vector<int> edges = {0, 4, 16, 312, 16 + 296 * 5, 2976, 3176, 3718};
    int length = r.between(0, static_cast<int>(file.size()));
    if (r.chance(60)) {
        int edge = r.pick(edges);
        length = std::max(0, edge + r.between(-3, 3));
    }
    file.resize(std::min(static_cast<size_t>(length), file.size() - 1));
    return file;
}

Bytes notkorg(Random& r) {
    Bytes file = small(r);
    static const std::vector<std::string> heads = {"KORH", "korg", "MThd", "KOR ",
                                                   std::string(4, '\0')};
    std::string head = r.pick(heads);
    std::copy(head.begin(), head.end(), file.begin());
    return file;
}

SngComposer smallsongs(Random& r) {
    SngComposer sng;
    for (int s = 0; s < 10; ++s) {
        Style style;
        style.bars = r.between(1, 4);
        style.patterns = {0, 1};
        style.calls = 30;
        composeblock(sng.song(s).track(0), r, style);
        composemaster(sng.song(s).master(), r, style.bars, 30, 30);
    }
    composeblock(sng.pattern(0), r, Style{});
    composeblock(sng.pattern(1), r, Style{});
    return sng;
}

int randomentry(Random& r) {
    if (r.chance(70)) {
        int songno = r.between(0, 9);
        return trackentry(songno, r.chance(30) ? SONGMASTER : 0);
    }
    return r.chance(50) ? patternentry(r.between(0, 1)) : r.between(0, ENDENTRY);
}

// Table entries that point past the end of the file.
Bytes pastend(Random& r) {
    SngComposer sng = smallsongs(r);
    const uint16_t last = sng.entries().back();
    const int overrides = r.between(1, 3);
    for (int i = 0; i < overrides; ++i) {
        int index = std::min(randomentry(r), ENDENTRY - 1);
        uint16_t past = static_cast<uint16_t>(r.chance(20) ? 0xFFFF : last + r.between(1, 200));
        sng.overrideentry(index, past);
        // With the entry after it further on still, the block has a size and lies past the end.
        if (r.chance(60))
            sng.overrideentry(index + 1, static_cast<uint16_t>(past + r.between(1, 4)));
    }
    return sng.build();
}

// Entries smaller than the one before (negative block sizes), or a first entry so large that
// every block would lie before the start of the file.
Bytes negative(Random& r) {
    SngComposer sng = smallsongs(r);
    if (r.chance(20)) {
        sng.overrideentry(0, static_cast<uint16_t>(r.between(300, 0xFFFF)));
        return sng.build();
    }
    const std::vector<uint16_t> table = sng.entries();
    const int overrides = r.between(1, 3);
    for (int i = 0; i < overrides; ++i) {
        int index = std::max(1, randomentry(r));
        sng.overrideentry(index, static_cast<uint16_t>(table[static_cast<size_t>(index) - 1] -
                                                       static_cast<uint16_t>(r.between(1, 8))));
    }
    return sng.build();
}

// A bar calling a pattern numbered 100 to 255, in a track or inside a pattern.
Bytes badpattern(Random& r) {
    SngComposer sng = smallsongs(r);
    int bad = r.between(100, 255);
    const int option = r.between(1, 3);
    if (r.chance(30)) {
        sng.pattern(2).call(bad, option).note(0, 62, 100, 10).end();
        sng.song(r.between(0, 9)).track(2).call(2, FIRSTBAR).end();
    } else {
        Events& track = sng.song(r.between(0, 9)).track(1);
        track.bar().note(0, 60, 100, 10).call(bad, option).note(0, 62, 100, 10).end();
    }
    return sng.build();
}

Bytes badchannel(Random& r) {
    SngComposer sng = smallsongs(r);
    const int changes = r.between(1, 3);
    for (int i = 0; i < changes; ++i) {
        Song& song = sng.song(r.between(0, 9));
        int trackno = r.chance(70) ? 0 : r.between(1, 15);
        song.channel(trackno, r.between(16, 255));
    }
    return sng.build();
}

// More than 50 notes sounding at once: in one bar, or gathered by ties held over bar lines.
Bytes crowd(Random& r) {
    SngComposer sng;
    Events& t = sng.song(r.between(0, 9)).track(r.between(0, 15));
    if (r.chance(50)) {
        t.bar();
        const int notes = r.between(51, 60);
        for (int n = 0; n < notes; ++n) t.note(n % 4, n, 100, 200);
    } else {
        std::vector<int> held;
        for (int bar = 0; bar < 8; ++bar) {
            t.bar();
            for (int key : held) t.note(TIE, key, 0, TIE);
            for (int n = 0; n < 8; ++n) {
                held.push_back(8 * bar + n);
                t.note(n, 8 * bar + n, 100, TIE);
            }
        }
    }
    t.end();
    return sng.build();
}

// Blocks that stop without an end event: their size or the file's end stops the reading.
Bytes noend(Random& r) {
    SngComposer sng;
    Style style;
    style.end = false;
    style.bars = r.between(1, 4);
    style.patterns = {99};
    style.calls = 60;
    int songno = r.between(0, 9);
    composeblock(sng.song(songno).track(r.between(0, 15)), r, style);
    if (r.chance(50)) composeblock(sng.song(9).master(), r, style);
    style.bars = r.between(1, 2); // fewer bars than calls: a call reads on to the block's end
    composeblock(sng.pattern(99), r, style);
    if (r.chance(50)) sng.pattern(99).raw(0, 0x60, 0, 0x13); // a multiple of four events or not
    // The end entry past the file's end: the last pattern runs into it.
    if (r.chance(30))
        sng.overrideentry(ENDENTRY, static_cast<uint16_t>(sng.entries().back() + r.between(1, 9)));
    return sng.build();
}

struct Kind {
    const char* name;
    Bytes (*make)(Random&);
};

const Kind KINDS[] = {
    {"mixed", mixed},           {"ties", ties},
    {"meters", meters},         {"calls", calls},
    {"nesting", nesting},       {"unknown", unknown},
    {"tempos", tempos},         {"setup", setup},
    {"long", longsong},         {"chords", chords},
    {"rawevents", rawevents},   {"cut", cut},
    {"notkorg", notkorg},       {"pastend", pastend},
    {"negative", negative},     {"badpattern", badpattern},
    {"badchannel", badchannel}, {"crowd", crowd},
    {"noend", noend},
};

void writefile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f)) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: makesongs FOLDER [COUNT]\n", stderr);
        return 1;
    }
    const int count = argc == 3 ? std::atoi(argv[2]) : DEFAULTCOUNT;
    const int kinds = static_cast<int>(sizeof KINDS / sizeof KINDS[0]);
    for (int i = 0; i < count; ++i) {
        const Kind& kind = KINDS[i % kinds];
        Random r(SEED + static_cast<uint64_t>(i)); // each file from its own number
        char name[64];
        std::snprintf(name, sizeof name, "/%03d-%s.sng", i, kind.name);
        writefile(argv[1] + std::string(name), kind.make(r));
    }
    return 0;
}
