// The master track: song name, starting tempo, time signatures where the meter changes and
// tempo changes from controller 107, written from track 16 of the chosen song.
#include "varnelrun.h"

#include <gtest/gtest.h>

using smfevents::Track;
using sngcomposer::SngComposer;
using testutil::hex;

namespace {

const char* HEADER1 = "4D 54 68 64 00 00 00 06 00 01 00 01 00 60"; // format 1, 1 track, 96

Track mastertrack(const SngComposer& sng) {
    varnelrun::Conversion c = varnelrun::convert(sng);
    EXPECT_EQ(c.result.status, 0) << c.result.err;
    EXPECT_FALSE(c.smf.tracks.empty());
    return c.smf.tracks.empty() ? Track{} : c.smf.tracks[0];
}

TEST(MasterTrack, EmptySongIsHeaderNameTempoAndEnd) {
    SngComposer sng;
    sng.song(0).name("DEMO").tempo(120);
    varnelrun::Conversion c = varnelrun::convert(sng);
    ASSERT_EQ(c.result.status, 0) << c.result.err;
    EXPECT_EQ(testutil::hexstring(c.mid), testutil::hexstring(hex(std::string(HEADER1) + R"(
        4D 54 72 6B 00 00 00 13
        00 FF 03 04 44 45 4D 4F    # song name
        00 FF 51 03 07 A1 20       # 120 bpm
        00 FF 2F 00)")));
}

TEST(MasterTrack, NameLengths) {
    struct Case {
        std::string name;
        const char* meta; // "" when no name event is expected
    } cases[] = {
        {"", ""},
        {"ABCDEFGHIJKLMN", "FF 03 0A 41 42 43 44 45 46 47 48 49 4A"}, // ten bytes, no zero
        {"X", "FF 03 01 58"},
    };
    for (const Case& k : cases) {
        SngComposer sng;
        sng.song(0).name(k.name);
        Track t = mastertrack(sng);
        ASSERT_FALSE(t.empty());
        if (*k.meta)
            EXPECT_EQ(t[0], (smfevents::Event{0, k.meta})) << k.name;
        else
            EXPECT_EQ(t[0].bytes.substr(0, 5), "FF 51") << "no name event expected";
    }
}

TEST(MasterTrack, StartingTempoFromByte49) {
    struct Case {
        uint8_t byte49;
        const char* tempo;
    } cases[] = {
        {90, "FF 51 03 07 A1 20"},  // 120 bpm: 500000
        {0, "FF 51 03 1E 84 80"},   // 30 bpm: 2000000
        {255, "FF 51 03 03 36 5E"}, // 285 bpm: 210526
    };
    for (const Case& k : cases) {
        SngComposer sng;
        sng.song(0).parambyte(49, k.byte49);
        Track t = mastertrack(sng);
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0], (smfevents::Event{0, k.tempo}));
    }
}

TEST(MasterTrack, TimeSignaturesWhereTheMeterChanges) {
    SngComposer sng;
    sng.song(0).master().bar(4, 4).bar(4, 4).bar(3, 4).bar(6, 8).bar(6, 8).end();
    Track t = mastertrack(sng);
    Track expected = {
        {0, "FF 51 03 07 A1 20"},
        {0, "FF 58 04 04 02 18 08"},    // the first bar always writes its meter
        {768, "FF 58 04 03 02 18 08"},  // after two bars of 4/4
        {1056, "FF 58 04 06 03 18 08"}, // after 288 ticks of 3/4
        {1056, "FF 2F 00"},             // the track is not lengthened to its last bar's end
    };
    EXPECT_EQ(t, expected);
}

TEST(MasterTrack, TempoChanges) {
    SngComposer sng;
    sng.song(0)
        .tempo(100)
        .master()
        .bar()
        .tempo(0, 100)       // the current tempo: nothing
        .tempo(96, 120)      // 500000 at tick 96 of bar 0
        .control(100, 7, 50) // other controllers are ignored
        .note(10, 60, 100, 10)
        .program(5, 3)
        .pitch(5, 100)
        .aftertouch(5, 3)
        .raw(0x00, 0x02, 0x00, 0x00) // not recognised: ignored without a line
        .bar()
        .tempo(500, 60) // beyond its bar's 384 ticks: written at that later time
        .bar()
        .tempo(0, 90) // due before the writer's time: written at the writer's time
        .end();
    varnelrun::Conversion c = varnelrun::convert(sng);
    ASSERT_EQ(c.result.status, 0);
    EXPECT_EQ(c.result.out, "track 16: ofs=00E86 size=64\n");
    Track expected = {
        {0, "FF 51 03 09 27 C0"}, // 100 bpm: 600000
        {0, "FF 58 04 04 02 18 08"},
        {96, "FF 51 03 07 A1 20"},
        {384 + 500, "FF 51 03 0F 42 40"}, // 60 bpm: 1000000
        {884, "FF 51 03 0A 2C 2A"},       // 90 bpm: 666666, at the writer's time
        {884, "FF 2F 00"},
    };
    EXPECT_EQ(c.smf.tracks.at(0), expected);
}

TEST(MasterTrack, OtherSongsAndTheEndEventStopTheTrack) {
    SngComposer sng;
    sng.song(3).name("THREE").master().bar(3, 4).end().bar(5, 4).end();
    sng.song(0).master().bar(7, 8).end();
    varnelrun::Conversion c = varnelrun::convert(sng, {"-song", "3"});
    ASSERT_EQ(c.result.status, 0) << c.result.err;
    Track expected = {
        {0, "FF 03 05 54 48 52 45 45"},
        {0, "FF 51 03 07 A1 20"},
        {0, "FF 58 04 03 02 18 08"},
        {0, "FF 2F 00"},
    };
    EXPECT_EQ(c.smf.tracks.at(0), expected);
}

} // namespace
