// Track conversion: bars laid end to end, events at their bar's start plus their time, notes
// clipped to their bar, pattern calls expanded in place, and the limits of a track.
#include "varnelrun.h"

#include <gtest/gtest.h>

using smfevents::Track;
using sngcomposer::FIRSTBAR;
using sngcomposer::NEXTBAR;
using sngcomposer::NEXTBAR2;
using sngcomposer::SngComposer;
using sngcomposer::TIE;

namespace {

constexpr size_t SETUPEVENTS = 7;

// The events of MIDI track index after its seven setup events.
Track body(const varnelrun::Conversion& c, size_t index = 1) {
    EXPECT_GT(c.smf.tracks.size(), index) << c.result.err;
    if (c.smf.tracks.size() <= index) return {};
    const Track& t = c.smf.tracks[index];
    return Track(t.begin() + SETUPEVENTS, t.end());
}

Track body(const SngComposer& sng) {
    varnelrun::Conversion c = varnelrun::convert(sng);
    EXPECT_EQ(c.result.status, 0) << c.result.err;
    return body(c);
}

TEST(Tracks, EventsBeforeTheFirstBarAreLost) {
    SngComposer sng;
    sng.song(0).track(0).note(0, 50, 100, 10).control(0, 7, 1).bar().note(0, 62, 100, 96).end();
    EXPECT_EQ(body(sng), (Track{{0, "90 3E 64"}, {96, "90 3E 00"}, {96, "FF 2F 00"}}));
}

TEST(Tracks, NotesAreClippedToTheirBar) {
    SngComposer sng;
    sng.song(0)
        .track(0)
        .bar(3, 4)
        .note(300, 60, 100, 10)
        .note(200, 62, 100, 200)
        .bar(3, 4)
        .note(287, 64, 100, 511)
        .end();
    Track expected = {{200, "90 3E 64"},
                      {288, "90 3E 00"},
                      {575, "90 40 64"},
                      {576, "90 40 00"},
                      {576, "FF 2F 00"}};
    EXPECT_EQ(body(sng), expected);
}

TEST(Tracks, TiedNoteLastsToItsBarLine) {
    SngComposer sng;
    sng.song(0).track(0).bar().bar().bar().note(96, 60, 100, TIE).end();
    EXPECT_EQ(body(sng), (Track{{864, "90 3C 64"}, {1152, "90 3C 00"}, {1152, "FF 2F 00"}}));
}

TEST(Tracks, EveryKindOfEvent) {
    SngComposer sng;
    sng.song(0)
        .track(0)
        .bar()
        .control(10, 1, 64)
        .control(20, 107, 90)   // a tempo: nothing in a track
        .aftertouch(30, 0x1234) // the low 8 bits
        .program(40, 0x85)      // bit 7 cleared
        .pitch(50, 8192)
        .pitch(60, 32767)   // the writer sends the low 14 bits
        .control(384, 7, 1) // not inside its bar: dropped
        .raw(0x00, 0x02, 0x00, 0x00)
        .note(70, 72, 126, 10)
        .end();
    varnelrun::Conversion c = varnelrun::convert(sng);
    EXPECT_EQ(c.result.status, 0);
    EXPECT_EQ(c.result.out, "track 0: ofs=00E86 size=48\n00 02 00 00 \n");
    Track expected = {{10, "B0 01 40"}, {30, "D0 34"},    {40, "C0 05"},    {50, "E0 00 40"},
                      {60, "E0 7F 7F"}, {70, "90 48 7E"}, {80, "90 48 00"}, {80, "FF 2F 00"}};
    EXPECT_EQ(body(c), expected);
}

TEST(Tracks, BarEventsWithHighBarNumbersAndEveryDenominator) {
    // Byte 1 of a bar carries bits 8 and 9 of its number; the denominator codes 0 to 3 stand
    // for 2, 4, 8 and 16.
    SngComposer sng;
    sng.song(0).master().bar(4, 2).bar(4, 16, 0, 0, 600).bar(3, 8, 0, 0, 1023).end();
    sng.song(0)
        .track(0)
        .bar(4, 2)
        .note(0, 60, 100, 10)
        .bar(4, 16, 0, 0, 600)
        .note(0, 61, 100, 10)
        .bar(3, 8, 0, 0, 1023)
        .note(0, 62, 100, 10)
        .raw(0x00, 0x64, 0x00, 0x13)
        .end();
    varnelrun::Conversion c = varnelrun::convert(sng);
    ASSERT_EQ(c.result.status, 0) << c.result.err;
    EXPECT_EQ(c.result.out,
              "track 0: ofs=00E86 size=32\ntrack 16: ofs=00EA6 size=16\n00 64 00 13 \n");
    Track master = {{0, "FF 51 03 07 A1 20"},
                    {0, "FF 58 04 04 01 18 08"},
                    {768, "FF 58 04 04 04 18 08"},
                    {864, "FF 58 04 03 03 18 08"},
                    {864, "FF 2F 00"}};
    EXPECT_EQ(c.smf.tracks.at(0), master);
    EXPECT_EQ(smfevents::filter(body(c), 0x90, 0x9F), (Track{{0, "90 3C 64"},
                                                             {10, "90 3C 00"},
                                                             {768, "90 3D 64"},
                                                             {778, "90 3D 00"},
                                                             {864, "90 3E 64"},
                                                             {874, "90 3E 00"}}));
}

TEST(Tracks, PatternOptionsPickThePatternBar) {
    SngComposer sng;
    sng.pattern(5)
        .bar()
        .note(0, 60, 100, 10)
        .bar()
        .note(0, 61, 100, 10)
        .bar()
        .note(0, 62, 100, 10)
        .end();
    sng.pattern(6).bar().note(0, 70, 100, 10).bar().note(0, 71, 100, 10).end();
    sng.song(0)
        .track(0)
        .call(5, FIRSTBAR)
        .call(5, NEXTBAR)
        .call(5, NEXTBAR2)
        .call(5, FIRSTBAR)
        .call(6, NEXTBAR) // the pattern bar counts calls of any pattern: bar 1 of pattern 6
        .call(5, NEXTBAR) // bar 2 of pattern 5
        .call(5, NEXTBAR) // pattern 5 has no bar 3: nothing
        .bar()
        .note(0, 90, 100, 10)
        .end();
    Track expected = {
        {0, "90 3C 64"},    {10, "90 3C 00"},   {384, "90 3D 64"},  {394, "90 3D 00"},
        {768, "90 3E 64"},  {778, "90 3E 00"},  {1152, "90 3C 64"}, {1162, "90 3C 00"},
        {1536, "90 47 64"}, {1546, "90 47 00"}, {1920, "90 3E 64"}, {1930, "90 3E 00"},
        {2688, "90 5A 64"}, {2698, "90 5A 00"}, {2698, "FF 2F 00"},
    };
    EXPECT_EQ(body(sng), expected);
}

TEST(Tracks, PatternBarsTakeTheLengthOfTheCallingBar) {
    SngComposer sng;
    // A 4/4 pattern bar called from a 3/4 bar is cut to 288 ticks.
    sng.pattern(1)
        .bar()
        .note(0, 60, 100, 384)
        .note(288, 61, 100, 10)
        .control(287, 7, 5)
        .bar()
        .end();
    // A 3/4 pattern bar called from a 4/4 bar fills its first 288 ticks.
    sng.pattern(2).bar(3, 4).note(100, 62, 100, 10).bar(3, 4).end();
    // Without a next bar event the call ends at the pattern's last event.
    sng.pattern(3).bar(3, 4).note(20, 63, 100, 10).end();
    sng.song(0)
        .track(0)
        .call(1, FIRSTBAR, 3, 4)
        .call(2, FIRSTBAR)
        .note(0, 70, 100, 10) // the calling bar's own events follow
        .call(3, FIRSTBAR)
        .control(5, 11, 9)
        .end(); // at the writer's time when it is later
    Track expected = {
        {0, "90 3C 64"},   {287, "B0 07 05"}, {288, "80 3C 00"}, // cut at tick 288
        {388, "90 3E 64"}, {398, "90 3E 00"}, {576, "90 46 64"}, // writer at 288 + 288
        {586, "90 46 00"}, {692, "90 3F 64"}, {692, "B0 0B 09"}, // pattern 3 at bar 672
        {702, "80 3F 00"}, {702, "FF 2F 00"},
    };
    EXPECT_EQ(body(sng), expected);
}

TEST(Tracks, PatternCallsNestEightDeep) {
    // Pattern 1 calls itself in its only bar: the track's call and seven more are expanded.
    SngComposer sng;
    sng.pattern(1).call(1, FIRSTBAR).note(0, 60, 100, 96).end();
    sng.song(0).track(0).call(1, FIRSTBAR).note(200, 62, 100, 10).end();
    varnelrun::Conversion c = varnelrun::convert(sng);
    EXPECT_EQ(c.result.status, 0);
    EXPECT_EQ(c.result.err,
              "extracting song 0 ''\npos: 00000E86\nwarning: pattern 1 nested too deeply\n");
    Track n = smfevents::filter(body(c), 0x80, 0x9F);
    ASSERT_EQ(n.size(), 18u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(n[i], (smfevents::Event{0, "90 3C 64"}));
    for (size_t i = 8; i < 16; ++i) EXPECT_EQ(n[i], (smfevents::Event{96, "90 3C 00"}));
    EXPECT_EQ(n[16], (smfevents::Event{200, "90 3E 64"}));
}

TEST(Tracks, TheNestingWarningComesOncePerRecordThatNestsTooDeeply) {
    // Patterns 1 and 2 call themselves from their bar 0; pattern 3 calls pattern 1. A warning
    // comes the first time a bar record makes a call nested too deeply, however many calls
    // above it reach that record again: the warnings are bounded by the file.
    struct Case {
        const char* name;
        std::vector<int> calls; // the pattern each of the track's bars calls
        const char* warned;     // the patterns named by the warnings, in order
    };
    const Case cases[] = {
        {"one call", {1}, "1"},
        {"called from every bar", {1, 1, 1, 1}, "1"},
        {"two records", {1, 2, 1, 2}, "12"},
        {"reached through another pattern", {3, 1, 3}, "1"},
        {"no self-call", {4, 4}, ""},
    };
    for (const Case& c : cases) {
        SngComposer sng;
        sng.pattern(1).call(1, FIRSTBAR).note(0, 60, 100, 10).end();
        sng.pattern(2).call(2, FIRSTBAR).note(0, 62, 100, 10).end();
        sng.pattern(3).call(1, FIRSTBAR).end();
        sng.pattern(4).bar().note(0, 64, 100, 10).end();
        sngcomposer::Events& track = sng.song(0).track(0);
        for (int pattern : c.calls) track.call(pattern, FIRSTBAR);
        track.end();
        varnelrun::Conversion r = varnelrun::convert(sng);
        EXPECT_EQ(r.result.status, 0) << c.name;
        std::string expected = "extracting song 0 ''\npos: 00000E86\n";
        for (const char* p = c.warned; *p; ++p)
            expected += std::string("warning: pattern ") + *p + " nested too deeply\n";
        EXPECT_EQ(r.result.err, expected) << c.name;
    }
}

TEST(Tracks, PatternNumberAbove99StopsEvenTooDeep) {
    SngComposer sng;
    for (int p = 1; p < 8; ++p) sng.pattern(p).call(p + 1, FIRSTBAR).end();
    sng.pattern(8).call(200, FIRSTBAR).end(); // the eighth nested call
    sng.song(0).track(0).call(1, FIRSTBAR).end();
    varnelrun::Conversion c = varnelrun::convert(sng);
    EXPECT_EQ(c.result.status, 3);
    EXPECT_NE(c.result.err.find(varnelrun::checkfailure("patno >= 0 && patno < 100")),
              std::string::npos);
    EXPECT_EQ(c.result.err.find("nested too deeply"), std::string::npos);
    EXPECT_FALSE(c.written);
}

TEST(Tracks, TheTrackStopsAtItsBarLimit) {
    SngComposer sng;
    sngcomposer::Events& t = sng.song(0).track(0);
    for (int bar = 0; bar < 10000; ++bar) t.bar(1, 16); // 24 ticks each
    t.note(0, 60, 100, 10).bar(1, 16).note(0, 61, 100, 10).end();
    Track expected = {{239976, "90 3C 64"}, {239986, "90 3C 00"}, {240000, "FF 2F 00"}};
    EXPECT_EQ(body(sng), expected);
}

TEST(Tracks, TheTrackStopsAtTick8388607) {
    // 2730 bars of 16/2 (3072 ticks) and one of 16/4 end at tick 8388096; the next bar of 16/4
    // is cut to the 511 ticks left. The bar after it begins at the limit: nothing from there on
    // is read, the unknown record in it included.
    SngComposer sng;
    sngcomposer::Events& t = sng.song(0).track(0);
    for (int bar = 0; bar < 2730; ++bar) t.bar(16, 2);
    t.bar(16, 4).bar(16, 4).note(500, 60, 100, 96).note(511, 61, 100, 10);
    t.bar().raw(0x00, 0x02, 0x00, 0x00).note(0, 62, 100, 10).end();
    varnelrun::Conversion c = varnelrun::convert(sng);
    EXPECT_EQ(c.result.status, 0) << c.result.err;
    EXPECT_EQ(c.result.out.find("00 02 00 00"), std::string::npos) << c.result.out;
    Track expected = {{8388596, "90 3C 64"}, {8388607, "90 3C 00"}, {8388607, "FF 2F 00"}};
    EXPECT_EQ(body(c), expected);
}

TEST(Tracks, BlocksWithoutEndEvent) {
    SngComposer sng;
    // Four events and no end: the following block is not read.
    sng.song(0).track(0).bar().note(0, 60, 100, 10).note(20, 61, 100, 10).note(40, 62, 100, 10);
    sng.song(0).track(1).bar().note(0, 70, 100, 10).end();
    varnelrun::Conversion c = varnelrun::convert(sng);
    EXPECT_EQ(c.result.status, 0);
    EXPECT_EQ(smfevents::filter(body(c, 1), 0x90, 0x90).size(), 6u);
    EXPECT_EQ(smfevents::filter(body(c, 2), 0x91, 0x91).size(), 2u);

    // At the end of the file: the read after the last event comes up short.
    testutil::Bytes file = sng.build();
    file.resize(3718 + 16 + 8);
    varnelrun::Conversion cut = varnelrun::convert(file);
    EXPECT_EQ(cut.result.status, 3);
    EXPECT_NE(
        cut.result.err.find(varnelrun::checkfailure("fread(event, sizeof(event), 1, sngf) == 1")),
        std::string::npos);
    EXPECT_EQ(cut.folder, std::vector<std::string>{"song.sng"});
}

TEST(Tracks, BlockBeyondTheEndOfTheFile) {
    SngComposer sng;
    sng.song(0).track(0).bar().end();
    // Track 1 starts 64 KiB after the table, far past the end of the file.
    sng.overrideentry(sngcomposer::trackentry(0, 1), 0x1000);
    sng.overrideentry(sngcomposer::trackentry(0, 2), 0x1001);
    varnelrun::Conversion c = varnelrun::convert(sng);
    EXPECT_EQ(c.result.status, 3);
    EXPECT_EQ(c.result.out, "track 0: ofs=00E86 size=65536\n"
                            "track 1: ofs=10E86 size=16\n"
                            "track 2: ofs=10E96 size=-65536\n");
    EXPECT_NE(
        c.result.err.find(varnelrun::checkfailure("fread(event, sizeof(event), 1, sngf) == 1")),
        std::string::npos);
    EXPECT_FALSE(c.written);
}

} // namespace

namespace {

constexpr const char* TRACKLINES = "track 0: ofs=00E86 size=";

} // namespace

TEST(Tracks, UnknownRecordsArePrintedOnceEach) {
    // Pattern 1 holds one unknown record in its bar 0 and one before its first bar event,
    // pattern 2 one in its bar 1. A record is printed the first time the conversion meets it,
    // whichever call meets it; a track's own records print every time the track meets them.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> calls; // (pattern, option) of the track's bars
        bool ownrecord;                         // the track's bars hold an unknown record too
        const char* printed;
    };
    const Case cases[] = {
        {"called twice", {{1, FIRSTBAR}, {1, FIRSTBAR}}, false, "0A 02 00 00 \n01 02 00 00 \n"},
        {"called from every bar",
         {{1, FIRSTBAR}, {1, FIRSTBAR}, {1, FIRSTBAR}, {1, FIRSTBAR}},
         false,
         "0A 02 00 00 \n01 02 00 00 \n"},
        {"its other bar",
         {{2, FIRSTBAR}, {2, NEXTBAR}, {2, FIRSTBAR}, {2, NEXTBAR}},
         false,
         "02 02 00 00 \n"},
        {"two patterns",
         {{2, NEXTBAR}, {1, FIRSTBAR}, {2, NEXTBAR}},
         false,
         "0A 02 00 00 \n01 02 00 00 \n02 02 00 00 \n"},
        {"the track's own",
         {{1, FIRSTBAR}, {1, FIRSTBAR}},
         true,
         "0A 02 00 00 \n01 02 00 00 \n03 02 00 00 \n03 02 00 00 \n"},
    };
    for (const Case& c : cases) {
        SngComposer sng;
        sng.pattern(1).raw(0x0A, 0x02, 0, 0).bar().raw(0x01, 0x02, 0, 0).note(0, 60, 100, 10);
        sng.pattern(1).end();
        sng.pattern(2).bar().note(0, 61, 100, 10).bar().raw(0x02, 0x02, 0, 0).end();
        sngcomposer::Events& track = sng.song(0).track(0);
        for (const auto& [pattern, option] : c.calls) {
            track.call(pattern, option);
            if (c.ownrecord) track.raw(0x03, 0x02, 0, 0);
        }
        track.end();
        varnelrun::Conversion r = varnelrun::convert(sng);
        EXPECT_EQ(r.result.status, 0) << c.name;
        const size_t records = c.calls.size() * (c.ownrecord ? 2 : 1) + 1;
        const size_t size = (4 * records + 15) / 16 * 16; // blocks are padded to 16 bytes
        EXPECT_EQ(r.result.out, TRACKLINES + std::to_string(size) + "\n" + c.printed) << c.name;
    }
}

TEST(Tracks, TracksOverOneBlockPrintItsRecordsEachTime) {
    // Without pattern calls the report is as it always was: a track prints what it meets, even
    // a record that another track's block holds. Track 2's entry names track 0's block, so that
    // track 2 runs over the blocks of tracks 0 and 1 (and track 1's size is negative).
    SngComposer sng;
    sng.song(0).track(0).bar().raw(0x05, 0x02, 0, 0).end();
    sng.song(0).track(1).bar().raw(0x06, 0x02, 0, 0).end();
    sng.build();
    const uint16_t first = sng.entries()[sngcomposer::trackentry(0, 0)];
    sng.overrideentry(sngcomposer::trackentry(0, 2), first);
    varnelrun::Conversion r = varnelrun::convert(sng);
    EXPECT_EQ(r.result.status, 0) << r.result.err;
    EXPECT_EQ(r.result.out, "track 0: ofs=00E86 size=16\n"
                            "track 1: ofs=00E96 size=-16\n"
                            "track 2: ofs=00E86 size=32\n"
                            "05 02 00 00 \n"
                            "05 02 00 00 \n");
}
