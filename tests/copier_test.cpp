// MidiCopier: what reading a file through the copier writes, byte for byte.
#include "smfbytes.h"
#include "testutil.h"
#include "tobrin.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

using testutil::Bytes;
using testutil::hex;
using testutil::hexstring;
using testutil::smf;

namespace {

struct Copy {
    int read = -1;   // what readfile returned
    Bytes out;       // the written file
    std::string err; // what the run reported
};

// Copies `input` through a MidiCopier into a fresh file; `setup` may change the channel map.
Copy copy(const Bytes& input, const std::function<void(MidiCopier&)>& setup = {}) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.mid"), input);
    Copy result;
    // Capturing starts before the copier is built, so messages from opening the input are caught
    // too. It must be ended by GetCapturedStderr below, since googletest allows one stderr capture
    // at a time.
    testing::internal::CaptureStderr();
    {
        MidiCopier copier(dir.file("in.mid").c_str(), nullptr, MidiFile::READWHOLE);
        MidiWriter* writer = new MidiWriter(dir.file("out.mid").c_str());
        copier.setwriter(writer);
        // The map is set before the first event is read, so it holds for the whole copy. An empty
        // std::function tests false and leaves the map alone.
        if (setup) setup(copier);
        result.read = copier.readfile();
        // The writer belongs to this function, not to the copier, and is deleted before the output
        // is read back.
        delete writer;
    }
    result.err = testing::internal::GetCapturedStderr();
    result.out = testutil::readfile(dir.file("out.mid"));
    return result;
}

TEST(Copier, IdentityCopyReproducesEveryKindOfEvent) {
    // The input is already in the form the writer uses, or it could not come back unchanged: delta
    // times are unpadded, each control change carries its B0, and the note-off of velocity 0 runs
    // on from 90 while the one of velocity 40 has its own 80. An event added here has to keep to
    // that form.
    Bytes input = smf(1, 96,
                      {R"(00 FF 03 04 53 6F 6E 67   # track name "Song"
                          00 FF 51 03 07 A1 20      # tempo 500000
                          00 FF 58 04 06 03 18 08   # 6/8
                          00 FF 59 02 FD 01         # 3 flats, minor
                          00 FF 54 05 21 00 00 00 00  # SMPTE offset, rate 1, hour 1
                          00 FF 00 02 00 07         # sequence number 7
                          00 FF 21 01 02            # port 2
                          00 FF 7F 03 00 00 41      # sequencer specific
                          60 FF 2F 00)",
                       R"(00 FF 20 01 00            # channel prefix 0
                          00 C0 05                  # program
                          00 B0 07 64               # volume
                          00 B0 50 10               # controller 80
                          00 E0 00 40               # pitch bend centre
                          00 A0 3C 20               # key pressure
                          00 D0 30                  # channel pressure
                          00 F0 05 7E 7F 09 01 F7   # GM on
                          00 F0 03 43 12 F7         # other system exclusive
                          00 90 3C 40               # note on
                          30 3C 00                  # note off as note on, running status
                          00 F2 10 02               # song position
                          00 F8                     # clock
                          10 80 3C 40               # note off with velocity
                          00 FF 2F 00)"});
    Copy c = copy(input);
    EXPECT_EQ(c.read, 1);
    EXPECT_EQ(hexstring(c.out), hexstring(input));
}

// What a copy changes: the writer's own rules and the messages the reader recognises.
TEST(Copier, CopyNormalisesAsTheWriterWrites) {
    struct Case {
        const char* what;
        std::string in, out;
    };
    // The delta time 80 80 80 10 holds the seven-bit groups 0, 0, 0 and 16, so it shrinks to the
    // single byte 10. In the GS reset without a length, the 0A that is added counts the ten bytes
    // from 41 to F7.
    const Case cases[] = {
        {"note-off of velocity 0 after a note-on runs on as a note-on",
         "00 90 3C 40 10 80 3C 00 00 FF 2F 00", "00 90 3C 40 10 3C 00 00 FF 2F 00"},
        {"control changes get their status byte back", "00 B0 07 64 00 0A 40 00 FF 2F 00",
         "00 B0 07 64 00 B0 0A 40 00 FF 2F 00"},
        {"delta times are written in their shortest form", "80 80 80 10 90 3C 40 00 FF 2F 00",
         "10 90 3C 40 00 FF 2F 00"},
        {"GS reset of device 11h is written with the writer's bytes",
         "00 F0 0A 41 11 42 12 40 00 7F 00 41 F7 00 FF 2F 00",
         "00 F0 0A 41 10 42 12 40 00 7F 00 41 F7 00 FF 2F 00"},
        {"GS reset without a length field gets one", "00 F0 41 10 42 12 40 00 7F 00 41 F7",
         "00 F0 0A 41 10 42 12 40 00 7F 00 41 F7 00 FF 2F 00"},
        {"an F7 packet is written as a system exclusive message", "00 F7 03 43 12 F7 00 FF 2F 00",
         "00 F0 03 43 12 F7 00 FF 2F 00"},
        {"the pitch-bend-sensitivity sequence keeps its bytes",
         "00 B0 65 00 00 B0 64 00 00 B0 06 0C 00 FF 2F 00",
         "00 B0 65 00 00 B0 64 00 00 B0 06 0C 00 FF 2F 00"},
        {"the end of track keeps its delta time", "00 90 3C 40 60 FF 2F 00",
         "00 90 3C 40 60 FF 2F 00"},
        {"a track without end of track gets one", "00 90 3C 40 10 80 3C 40",
         "00 90 3C 40 10 80 3C 40 00 FF 2F 00"},
    };
    for (const Case& k : cases) {
        Copy c = copy(smf(0, 96, {k.in}));
        EXPECT_EQ(c.read, 1) << k.what;
        EXPECT_EQ(hexstring(c.out), hexstring(smf(0, 96, {k.out}))) << k.what;
    }
}

TEST(Copier, DroppedChannelLeavesItsTimeToTheNextEvent) {
    Copy c = copy(smf(0, 96, {"00 93 3C 40 10 90 3C 40 20 83 3C 00 30 80 3C 00 00 FF 2F 00"}),
                  [](MidiCopier& copier) { copier.dropchannel(3); });
    // Times are in hex. The dropped note-off passes its 20 on to the following 30, which gives 50;
    // if it were lost, the last note would end too early.
    EXPECT_EQ(hexstring(c.out), hexstring(smf(0, 96, {"10 90 3C 40 50 3C 00 00 FF 2F 00"})));
}

TEST(Copier, TwoChannelsMappedOntoOneInterleaveAsInTheInput) {
    // Once mapped, both note-ons have status 99 and both note-offs 89, so the second of each pair
    // is written without a status byte.
    Copy c = copy(smf(0, 96, {"00 90 3C 40 10 91 3E 40 10 80 3C 40 10 81 3E 40 00 FF 2F 00"}),
                  [](MidiCopier& copier) {
                      copier.mapchannel(0, 9);
                      copier.mapchannel(1, 9);
                  });
    EXPECT_EQ(hexstring(c.out),
              hexstring(smf(0, 96, {"00 99 3C 40 10 3E 40 10 89 3C 40 10 3E 40 00 FF 2F 00"})));
}

TEST(Copier, Channel15IsMappedAsEveryOtherChannel) {
    // 15 is the last valid channel, the one an off-by-one bound would miss. The prefix's data byte
    // 0F has to become 02 along with the channel in 9F and 8F.
    Copy c = copy(smf(0, 96, {"00 9F 3C 40 10 8F 3C 40 00 FF 20 01 0F 00 FF 2F 00"}),
                  [](MidiCopier& copier) { copier.mapchannel(15, 2); });
    EXPECT_EQ(c.read, 1);
    EXPECT_EQ(hexstring(c.out),
              hexstring(smf(0, 96, {"00 92 3C 40 10 82 3C 40 00 FF 20 01 02 00 FF 2F 00"})));
}

TEST(Copier, ChannelPrefixFollowsTheMapAndOneAbove15IsCopiedUnchanged) {
    // Prefix 00 becomes 05, prefix 01 goes with its dropped channel, and prefix 10, which is 16,
    // has no entry in the map.
    Copy c = copy(smf(0, 96, {"00 FF 20 01 00  00 FF 20 01 01  00 FF 20 01 10  00 FF 2F 00"}),
                  [](MidiCopier& copier) {
                      copier.mapchannel(0, 5);
                      copier.dropchannel(1);
                  });
    EXPECT_EQ(c.read, 1);
    EXPECT_EQ(hexstring(c.out),
              hexstring(smf(0, 96, {"00 FF 20 01 05  00 FF 20 01 10  00 FF 2F 00"})));
}

TEST(Copier, LongerHeaderChunkKeepsItsLengthAndExtraBytes) {
    // The length 0A covers the usual six header bytes plus AA BB CC DD, so the track chunk starts
    // only after those four.
    Bytes input = testutil::concat(hex("4D 54 68 64 00 00 00 0A 00 01 00 01 00 60 AA BB CC DD"),
                                   testutil::mtrk(hex("00 90 3C 40 60 3C 00 00 FF 2F 00")));
    Copy c = copy(input);
    EXPECT_EQ(c.read, 1);
    EXPECT_EQ(hexstring(c.out), hexstring(input));
}

TEST(Copier, InputEndingInsideTheHeaderExtraBytesCopiesWhatIsThere) {
    // The header says 10 bytes; the file holds 8 of them.
    Copy c = copy(hex("4D 54 68 64 00 00 00 0A 00 00 00 01 00 60 AA BB"));
    EXPECT_EQ(c.read, 0);
    // The length is corrected to 8, the six fixed bytes plus the two that were there, and the
    // track count goes from 1 to 0 because no track was copied.
    EXPECT_EQ(hexstring(c.out), "4D 54 68 64 00 00 00 08 00 00 00 00 00 60 AA BB");
    EXPECT_EQ(c.err, "error: unexpected end of file\n");
}

TEST(Copier, TrackCutShortByALargePauseIsEndedByTheNextTrack) {
    // The delta time 88 80 80 00 is 8 * 128^3 = 16777216 ticks. The reader gives up the track
    // there, its note-off is lost, and the output track is closed at delta 0. The second track is
    // copied whole and readfile still returns 1.
    Copy c = copy(smf(
        1, 96,
        {"00 90 3C 40 88 80 80 00 80 3C 00 00 FF 2F 00", "00 91 3C 40 10 81 3C 40 00 FF 2F 00"}));
    EXPECT_EQ(c.read, 1);
    EXPECT_EQ(
        hexstring(c.out),
        hexstring(smf(1, 96, {"00 90 3C 40 00 FF 2F 00", "00 91 3C 40 10 81 3C 40 00 FF 2F 00"})));
    EXPECT_NE(c.err.find("Unrealistic large pause found"), std::string::npos);
}

TEST(Copier, WithoutAWriterReadsThroughAndOpenDetachesTheWriter) {
    testutil::TempDir dir;
    testutil::writefile(dir.file("in.mid"), smf(0, 96, {"00 90 3C 40 60 3C 00 00 FF 2F 00"}));
    MidiWriter* writer = new MidiWriter(dir.file("out.mid").c_str());
    MidiCopier copier(dir.file("in.mid").c_str(), nullptr, MidiFile::READWHOLE);
    copier.setwriter(writer);
    ASSERT_EQ(copier.writer(), writer);
    // Opening again detaches the writer without deleting it, so the reading below has nowhere to
    // write and the test still has to delete the writer itself.
    EXPECT_EQ(copier.open(dir.file("in.mid").c_str(), nullptr, MidiFile::READWHOLE), 1);
    EXPECT_EQ(copier.writer(), nullptr);
    EXPECT_EQ(copier.readfile(), 1);
    delete writer;
    EXPECT_TRUE(testutil::readfile(dir.file("out.mid")).empty());
}

TEST(CopierDeathTest, ChannelArgumentsAreChecked) {
    MidiCopier copier(nullptr, nullptr, MidiFile::READWHOLE);
    // Each check runs in a child process, so the failed assertion does not end the test program. A
    // new channel of -1 is refused here although a map entry of -1 means dropped: dropping goes
    // through dropchannel.
    EXPECT_EXIT(copier.mapchannel(16, 0), testing::ExitedWithCode(3),
                "Assertion failed: channel >= 0 && channel < 16, file \\.\\.\\\\MIDI\\\\TOBRIN");
    EXPECT_EXIT(copier.mapchannel(0, -1), testing::ExitedWithCode(3),
                "Assertion failed: newchannel >= 0 && newchannel < 16");
    EXPECT_EXIT(copier.dropchannel(-1), testing::ExitedWithCode(3),
                "Assertion failed: channel >= 0 && channel < 16");
}

} // namespace
