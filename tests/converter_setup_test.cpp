// Track setup: the seven events at time 0 that put a track's sound settings on its channel.
#include "convert.h"
#include "varnelrun.h"

#include <gtest/gtest.h>

using smfevents::Track;
using sngcomposer::SngComposer;
using sngcomposer::TrackParams;

namespace {

// Settings 0 to 30 climb from 0 to 127, though not in equal steps, so each result is spelled out.
// 31 falls outside that climb and gives the centre value 64, the same as setting 15.
TEST(Setup, PanValues) {
    const int16_t expected[32] = {0,  4,  8,   12,  17,  21,  25,  29,  34,  38, 42,
                                  46, 51, 55,  59,  64,  68,  72,  76,  81,  85, 89,
                                  93, 98, 102, 106, 110, 115, 119, 123, 127, 64};
    for (int x = 0; x < 32; ++x) EXPECT_EQ(panvalue(static_cast<uint8_t>(x)), expected[x]) << x;
    // Past the table's 32 settings the result stays at 127, up to the largest byte.
    for (int x : {32, 100, 255}) EXPECT_EQ(panvalue(static_cast<uint8_t>(x)), 127) << x;
}

TEST(Setup, EffectValues) {
    // Each step adds 8, except that setting 2 gives 39 where the steps would give 16.
    const int16_t expected[16] = {0, 8, 39, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120};
    for (int x = 0; x < 16; ++x) EXPECT_EQ(effectvalue(static_cast<uint8_t>(x)), expected[x]) << x;
}

TEST(Setup, TrackWithOnlyItsEndEvent) {
    SngComposer sng;
    // The effects byte holds two settings: the low four bits are reverb and the high four chorus.
    // 0x21 is therefore reverb setting 1, giving 8, and chorus setting 2, giving 39.
    sng.song(0).channel(0, 5).params(0, {.program = 10, .volume = 90, .pan = 30, .effects = 0x21});
    sng.song(0).track(0).end();
    varnelrun::Conversion c = varnelrun::convert(sng);
    ASSERT_EQ(c.result.status, 0) << c.result.err;
    // The whole file is compared, so chunk lengths count too: six control changes of 4 bytes, a
    // program change of 3 and the end event of 4 make 31, or 1F. The unnamed song's first track
    // holds just its tempo and end.
    EXPECT_EQ(testutil::hexstring(c.mid), testutil::hexstring(testutil::hex(R"(
        4D 54 68 64 00 00 00 06 00 01 00 02 00 60
        4D 54 72 6B 00 00 00 0B 00 FF 51 03 07 A1 20 00 FF 2F 00
        4D 54 72 6B 00 00 00 1F
        00 B5 00 00     # bank select MSB
        00 B5 20 01     # bank select LSB
        00 C5 4A        # program 74
        00 B5 0A 7F     # pan 127
        00 B5 5B 08     # reverb 8
        00 B5 5D 27     # chorus 39
        00 B5 07 5A     # volume 90
        00 FF 2F 00)")));
}

// The cases sit on both sides of each point where the mapping changes. With the flag clear, 63
// becomes 63 + 64 = 127 (7F) in bank LSB 1, while 64 moves to bank MSB 3E. With it set, 127 is
// kept as it is, and 197 becomes 197 - 134 = 63 (3F). Settings past the last range give bank 0,
// program 0.
TEST(Setup, ProgramMappings) {
    struct Case {
        uint8_t setting;
        bool altmapping;
        const char* msb;
        const char* lsb;
        const char* program;
    } cases[] = {
        {0, false, "00", "01", "40"},  {10, false, "00", "01", "4A"},
        {63, false, "00", "01", "7F"}, {64, false, "3E", "00", "00"},
        {65, false, "3E", "00", "10"}, {66, false, "00", "00", "00"},
        {70, false, "00", "00", "00"}, {255, false, "00", "00", "00"},
        {10, true, "38", "00", "0A"},  {127, true, "38", "00", "7F"},
        {128, true, "3E", "00", "00"}, {130, true, "3E", "00", "19"},
        {133, true, "3E", "00", "40"}, {134, true, "00", "01", "00"},
        {140, true, "00", "01", "06"}, {197, true, "00", "01", "3F"},
        {198, true, "00", "00", "00"}, {200, true, "00", "00", "00"},
    };
    for (const Case& k : cases) {
        SngComposer sng;
        sng.song(0).params(0, {.program = k.setting, .altmapping = k.altmapping});
        sng.song(0).track(0).end();
        varnelrun::Conversion c = varnelrun::convert(sng);
        // Stops the test before the track is indexed if the conversion gave no song track.
        ASSERT_EQ(c.smf.tracks.size(), 2u);
        const Track& t = c.smf.tracks[1];
        std::string what = std::to_string(k.setting) + (k.altmapping ? " set" : " clear");
        // The order matters as much as the values: a MIDI bank select takes effect with the
        // program change that follows it.
        EXPECT_EQ(t.at(0).bytes, std::string("B0 00 ") + k.msb) << what;
        EXPECT_EQ(t.at(1).bytes, std::string("B0 20 ") + k.lsb) << what;
        EXPECT_EQ(t.at(2).bytes, std::string("C0 ") + k.program) << what;
    }
}

TEST(Setup, EachTrackOnItsChannelInTrackOrder) {
    SngComposer sng;
    // Track 7 is filled before track 3, so the output order can't come from the order of these
    // calls.
    sng.song(1).channel(3, 9).channel(7, 2).params(7, {.pan = 0, .effects = 0xF0});
    sng.song(1).track(7).bar().note(0, 40, 100, 500).note(10, 41, 100, 20).end();
    sng.song(1).track(3).bar().note(0, 36, 100, 10).end();
    varnelrun::Conversion c = varnelrun::convert(sng, {"-s", "1"});
    ASSERT_EQ(c.smf.tracks.size(), 3u);
    EXPECT_EQ(c.smf.ntracks, 3);
    // Events 0 to 6 are the setup, so index 7 is the track's first note on.
    EXPECT_EQ(c.smf.tracks[1].at(7).bytes, "99 24 64"); // track 3 on channel 9 comes first
    Track seven = c.smf.tracks[2];
    EXPECT_EQ(seven.at(3).bytes, "B2 0A 00"); // pan 0
    EXPECT_EQ(seven.at(4).bytes, "B2 5B 00"); // reverb 0
    EXPECT_EQ(seven.at(5).bytes, "B2 5D 78"); // chorus 120
    // No volume was given for this track, so this is the default, 100.
    EXPECT_EQ(seven.at(6).bytes, "B2 07 64");
    // The note still sounding at the end event is switched off at its due time, last.
    Track rest(seven.begin() + 7, seven.end());
    // Key 40 has length 500, but its note off is expected at 384, the end of its bar.
    EXPECT_EQ(rest, (Track{{0, "92 28 64"},
                           {10, "92 29 64"},
                           {30, "92 29 00"},
                           {384, "92 28 00"},
                           {384, "FF 2F 00"}}));
}

// 16 is the first value that doesn't fit the four channel bits of a MIDI status byte.
TEST(Setup, ChannelByteAbove15StopsAtTheFirstSetupEvent) {
    SngComposer sng;
    sng.song(0).channel(2, 16).track(2).bar().note(0, 60, 100, 10).end();
    varnelrun::Conversion c = varnelrun::convert(sng);
    EXPECT_EQ(c.result.status, 3);
    EXPECT_NE(
        c.result.err.find("Assertion failed: channel >= 0 && channel < 16, file ..\\MIDI\\TOBRIN"),
        std::string::npos)
        << c.result.err;
    // The song is still the folder's sole file, so the stopped run leaves no partial output
    // behind.
    EXPECT_EQ(c.folder, std::vector<std::string>{"song.sng"});
}

} // namespace
