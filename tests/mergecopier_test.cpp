// MidiMergeCopier: the format 0 file that merging a file writes, byte for byte.
#include "smfbytes.h"
#include "testutil.h"
#include "tobrin.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

using testutil::Bytes;
using testutil::concat;
using testutil::hex;
using testutil::hexstring;
using testutil::mthd;
using testutil::mtrk;
using testutil::smf;

namespace {

// Each test but the last passes a small input through merge() and compares the file written with
// bytes spelled out in hex. A read of -1 means readfile() never returned a result, so it can't be
// taken for the 0 of a failed read or the 1 of a complete one.
struct Merge {
    int read = -1;
    Bytes out;
};

// The setup callback runs once the writer is attached and before readfile(), so channel settings
// are in place when the first event is merged. Text on stderr is captured and dropped, so these
// tests don't check messages.
Merge merge(const Bytes& input, const std::function<void(MidiMergeCopier&)>& setup = {}) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.mid"), input);
    Merge result;
    testing::internal::CaptureStderr();
    {
        MidiMergeCopier merger(dir.file("in.mid").c_str(), nullptr, MidiFile::READWHOLE);
        MidiWriter* writer = new MidiWriter(dir.file("out.mid").c_str());
        merger.setwriter(writer);
        if (setup) setup(merger);
        result.read = merger.readfile();
        // The writer must be gone before the output is read back, or bytes it still holds could be
        // absent from the result.
        delete writer;
    }
    testing::internal::GetCapturedStderr();
    result.out = testutil::readfile(dir.file("out.mid"));
    return result;
}

// One output track: the header of a format 0 file and the track's body.
Bytes format0(uint16_t division, const std::string& body) {
    return smf(0, division, {body});
}

TEST(MergeCopier, TempoTrackAndTwoNoteTracksBecomeOneTrack) {
    Bytes input = smf(1, 96,
                      {R"(00 FF 51 03 07 A1 20      # tempo at 0
                          00 FF 58 04 04 02 18 08   # 4/4 at 0
                          83 00 FF 51 03 0F 42 40   # tempo at 384
                          00 FF 2F 00)",
                       R"(00 FF 03 02 41 42         # track name at 0
                          00 C0 05 00 90 3C 40      # program, note on at 0
                          83 00 80 3C 00            # note off at 384
                          00 FF 2F 00)",
                       R"(00 C1 06                  # program at 0
                          60 91 40 40 60 81 40 00   # note at 96 to 192
                          00 FF 2F 00)"});
    Merge m = merge(input);
    EXPECT_EQ(m.read, 1);
    // Deltas are recomputed between merged events. The third track's note ends at 96 + 96 = 192,
    // and the tempo at 384 follows 192 ticks later, written 81 40 (1 * 128 + 64). The note off
    // with velocity 0 shares status 91 as a note on; the one after the tempo needs its own status
    // byte, since a meta event ends running status.
    EXPECT_EQ(hexstring(m.out), hexstring(format0(96, R"(
        00 FF 51 03 07 A1 20  00 FF 58 04 04 02 18 08   # the tempo track's events at 0 first,
        00 FF 03 02 41 42  00 C0 05  00 90 3C 40        # then the first note track's,
        00 C1 06                                        # then the second's
        60 91 40 40
        60 40 00                                        # note off runs on as a note on
        81 40 FF 51 03 0F 42 40                         # at 384: tempo, then the note off
        00 80 3C 00
        00 FF 2F 00)")));
}

TEST(MergeCopier, LongerInputHeaderGivesAHeaderOfLengthSix) {
    // The header declares 10 bytes: the usual six, then AA BB CC DD, which must be skipped to find
    // the track chunk.
    Bytes input = concat(hex("4D 54 68 64 00 00 00 0A 00 01 00 01 00 60 AA BB CC DD"),
                         mtrk(hex("00 90 3C 40 60 3C 00 00 FF 2F 00")));
    Merge m = merge(input);
    EXPECT_EQ(m.read, 1);
    EXPECT_EQ(hexstring(m.out), hexstring(format0(96, "00 90 3C 40 60 3C 00 00 FF 2F 00")));
}

// Neither input track holds an end of track event, yet the output must have one.
TEST(MergeCopier, EmptyTracksGiveOneTrackWithTheEndOfTrackAtZero) {
    Merge m = merge(concat(concat(mthd(1, 2, 96), mtrk({})), mtrk({})));
    EXPECT_EQ(m.read, 1);
    EXPECT_EQ(hexstring(m.out), hexstring(format0(96, "00 FF 2F 00")));
}

TEST(MergeCopier, HeaderWithoutTracksWritesNothing) {
    Merge m = merge(mthd(1, 0, 96));
    EXPECT_EQ(m.read, 0);
    EXPECT_TRUE(m.out.empty());
}

// The dropped note on lies at tick 48, so the note off after it must carry 48 + 48 = 96 ticks (60
// hex), not 48.
TEST(MergeCopier, DroppedChannelLeavesItsTimeToTheNextEvent) {
    Merge m = merge(smf(1, 96, {"00 90 3C 40 60 80 3C 00 00 FF 2F 00", "30 91 40 40 00 FF 2F 00"}),
                    [](MidiMergeCopier& merger) { merger.dropchannel(1); });
    EXPECT_EQ(hexstring(m.out), hexstring(format0(96, "00 90 3C 40 60 3C 00 00 FF 2F 00")));
}

// Prefix 0 becomes 2 through the map, while 11 hex is 17, outside the 16 channels that can be
// mapped.
TEST(MergeCopier, ChannelPrefixFollowsTheMapAndOneAbove15IsCopiedUnchanged) {
    Merge m = merge(smf(0, 96, {"00 FF 20 01 00  00 FF 20 01 11  00 FF 2F 00"}),
                    [](MidiMergeCopier& merger) { merger.mapchannel(0, 2); });
    EXPECT_EQ(hexstring(m.out),
              hexstring(format0(96, "00 FF 20 01 02  00 FF 20 01 11  00 FF 2F 00")));
}

// Status B0 is repeated for all three controllers, and the output must not shorten them to running
// status.
TEST(MergeCopier, PitchBendSensitivityKeepsItsBytes) {
    const char* body = "00 B0 65 00 00 B0 64 00 00 B0 06 0C 00 FF 2F 00";
    Merge m = merge(smf(0, 96, {body}));
    EXPECT_EQ(hexstring(m.out), hexstring(format0(96, body)));
}

// The delta of 16 before the bad byte F1 is kept, so the end of track falls at tick 16 although
// the read fails.
TEST(MergeCopier, MalformedEventLeavesATrackEndedByTheWriter) {
    Merge m = merge(smf(0, 96, {"00 90 3C 40 10 F1 00 FF 2F 00"}));
    EXPECT_EQ(m.read, 0);
    EXPECT_EQ(hexstring(m.out), hexstring(format0(96, "00 90 3C 40 10 FF 2F 00")));
}

TEST(MergeCopierDeathTest, ChannelArgumentsAreChecked) {
    MidiMergeCopier merger(nullptr, nullptr, MidiFile::READWHOLE);
    // Channel 16 is the first value out of range. The pattern is a regular expression, so the
    // path's dots and backslashes are escaped for it and again for the C++ string.
    EXPECT_EXIT(
        merger.mapchannel(0, 16), testing::ExitedWithCode(3),
        "Assertion failed: newchannel >= 0 && newchannel < 16, file \\.\\.\\\\MIDI\\\\TOBRIN");
    EXPECT_EXIT(merger.dropchannel(16), testing::ExitedWithCode(3),
                "Assertion failed: channel >= 0 && channel < 16");
}

} // namespace
