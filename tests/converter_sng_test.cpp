// Decoding of the SNG records and the address table arithmetic, in-process.
#include "sng.h"
#include "sngcomposer.h"
#include "songfile.h"
#include "testutil.h"

#include <cstdio>
#include <gtest/gtest.h>

using testutil::Bytes;
using testutil::hex;

namespace {

// Neighbouring values mark the edges of each range: 0x60 to 0x63 are bars, while 0x64 is already
// unknown. Likewise 0x70 ends a block, but 0x7F is no kind at all.
TEST(SngEvents, KindsAreToldFromByte1) {
    struct Case {
        const char* bytes;
        SngKind kind;
    } cases[] = {
        {"10 DB 06 79", SngKind::note},    {"00 60 05 13", SngKind::bar},
        {"00 61 05 13", SngKind::bar},     {"00 62 05 13", SngKind::bar}, // bar numbers 512 up
        {"FF 63 05 13", SngKind::bar},     {"00 40 6B 5A", SngKind::control},
        {"00 41 07 5A", SngKind::control}, {"00 20 34 12", SngKind::aftertouch},
        {"00 30 05 00", SngKind::program}, {"00 10 00 40", SngKind::pitch},
        {"00 70 00 00", SngKind::end},     {"00 02 00 00", SngKind::unknown},
        {"00 00 00 00", SngKind::unknown}, {"00 64 00 00", SngKind::unknown},
        {"00 7F 00 00", SngKind::unknown},
    };
    for (const Case& k : cases) EXPECT_EQ(sngkind(hex(k.bytes).data()), k.kind) << k.bytes;
}

// Compares sngkind() with the chain of single tests for all 256 values, so a changed table entry
// or a changed macro shows up as a disagreement between the two.
TEST(SngEvents, TheKindTableGivesWhatTheTestsGive) {
    // Every byte 1, with the other bytes of the record at either extreme: byte 1 alone counts.
    for (int byte1 = 0; byte1 < 256; ++byte1) {
        for (uint8_t other : {uint8_t{0x00}, uint8_t{0xFF}}) {
            const uint8_t event[SNGEVENTSIZE] = {other, static_cast<uint8_t>(byte1), other, other};
            SngKind bytests = SngKind::unknown;
            if (ISNOTE(event)) {
                bytests = SngKind::note;
            } else if (ISBAR(event)) {
                // Control and end records are compared after a shift, because bit 0 of byte 1
                // belongs to the data: 0x40 and 0x41 both give 0x20, and 0x70 and 0x71 both give
                // 0x38.
                bytests = SngKind::bar;
            } else if ((event[1] >> 1) == 0x20) {
                bytests = SngKind::control;
            } else if (ISAFTERTOUCH(event)) {
                bytests = SngKind::aftertouch;
            } else if (ISPROGRAM(event)) {
                bytests = SngKind::program;
            } else if (ISPITCH(event)) {
                bytests = SngKind::pitch;
            } else if ((event[1] >> 1) == 0x38) {
                bytests = SngKind::end;
            }
            EXPECT_EQ(sngkind(event), bytests) << byte1;
        }
    }
}

TEST(SngEvents, Decoding) {
    // Each byte pair holds a 9-bit number whose top bit is bit 0 of the second byte. 10 DB gives
    // time 0x110 = 272 and velocity 0xDB & 0x7E = 90; 06 79 gives length 0x106 = 262 and key 0x79
    // >> 1 = 60.
    SngNote note(hex("10 DB 06 79").data());
    EXPECT_EQ(note.time, 272);
    EXPECT_EQ(note.vel, 90);
    EXPECT_EQ(note.len, 262);
    EXPECT_EQ(note.key, 60);

    // The length 0x1FE is the tie mark rather than a duration. The same value in the time field is
    // just read back as a number.
    SngNote tie(hex("FE 81 FE 81").data());
    EXPECT_EQ(tie.time, TIE);
    EXPECT_EQ(tie.vel, 0);
    EXPECT_EQ(tie.len, TIE);
    EXPECT_EQ(tie.key, 64);

    SngBar bar(hex("00 60 05 13").data());
    EXPECT_EQ(bar.bar, 0);
    EXPECT_EQ(bar.pattern, 5);
    EXPECT_EQ(bar.num, 4);
    EXPECT_EQ(bar.denom, 4);
    EXPECT_EQ(bar.option, 0);
    EXPECT_EQ(bar.length(), 384);

    // The last byte packs three fields. 0xE5 is 11 10 0101 in binary: option 3, denominator code 2
    // for 8, and numerator 5 + 1 = 6. The length is 6 * 384 / 8 = 288 ticks.
    SngBar sixeight(hex("00 60 00 E5").data());
    EXPECT_EQ(sixeight.num, 6);
    EXPECT_EQ(sixeight.denom, 8);
    EXPECT_EQ(sixeight.option, 3);
    EXPECT_EQ(sixeight.length(), 288);

    // The two low bits of byte 1 extend the bar number: 0x63 contributes 0x300, and byte 0 adds
    // 0x2A.
    SngBar high(hex("2A 63 00 06").data());
    EXPECT_EQ(high.bar, 0x32A);
    EXPECT_EQ(high.length(), 7 * 384 / 2);                  // code 0: a half note
    EXPECT_EQ(SngBar(hex("00 60 00 3F").data()).denom, 16); // code 3
    EXPECT_EQ(SngBar(hex("00 60 00 3F").data()).length(), 384);

    SngControl tempo(hex("00 40 6B 5A").data());
    // Controller 107 carries the tempo, stored less TEMPOOFFSET so that it fits a byte: 0x5A = 90
    // stands for 120.
    EXPECT_EQ(tempo.controller, 107);
    EXPECT_EQ(tempo.value + TEMPOOFFSET, 120);

    SngControl late(hex("FF 41 07 FF").data());
    EXPECT_EQ(late.time, 511);
    EXPECT_EQ(late.value, 255);

    EXPECT_EQ(SngPitch(hex("00 10 00 40").data()).value, 8192);
    // The high byte counts in units of 128 and keeps all its eight bits, so the value can reach
    // 32767, beyond the 14 bits of a MIDI pitch bend.
    EXPECT_EQ(SngPitch(hex("00 10 FF FF").data()).value, 32767);
    EXPECT_EQ(SngAftertouch(hex("05 20 34 12").data()).value, 0x1234);
    EXPECT_EQ(SngAftertouch(hex("05 20 34 12").data()).time, 5);
    EXPECT_EQ(SngProgram(hex("00 30 85 77").data()).programno, 5);
    // The end record reuses the layout of a time for its track number, 0x100 from bit 0 of byte 1
    // plus 0x10, and stores the bar low byte first.
    SngEnd end(hex("10 71 34 12").data());
    EXPECT_EQ(end.track, 0x110);
    EXPECT_EQ(end.bar, 0x1234);
}

TEST(SngEvents, DecodingTheWrongKindFailsItsCheck) {
    // The failing check ends the process with status 3, so each statement runs in a child process.
    // The pattern is a regular expression, hence the escaped parentheses.
    EXPECT_EXIT(SngNote(hex("00 60 05 13").data()), testing::ExitedWithCode(3),
                "Assertion failed: ISNOTE\\(event\\), file VARNEL, line [0-9]+");
    EXPECT_EXIT(SngBar(hex("00 70 00 00").data()), testing::ExitedWithCode(3), "ISBAR\\(event\\)");
    EXPECT_EXIT(SngControl(hex("00 70 00 00").data()), testing::ExitedWithCode(3),
                "\\(event\\[1\\] >> 1\\) == 0x20");
    EXPECT_EXIT(SngEnd(hex("00 40 00 00").data()), testing::ExitedWithCode(3),
                "\\(event\\[1\\] >> 1\\) == 0x38");
}

// Reads the records of a composed file through the same calls a listing tool uses.
struct Opened {
    SongFile file;
    explicit Opened(const Bytes& bytes) {
        FILE* f = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Writing leaves the position at the end, and C requires a repositioning call between
        // writing and reading the same stream.
        std::rewind(f);
        // load() copies the bytes into the object, which is why the stream can be closed before
        // any record is read.
        file.load(f);
        std::fclose(f);
    }
};

TEST(SngAddressTable, OffsetsAndSizes) {
    sngcomposer::SngComposer sng;
    // Entries count 16-byte units from an arbitrary start, so a first entry other than 0 shows
    // that offsets are taken relative to it.
    sng.firstentry(0x100);
    sng.song(0).track(0).bar().end();                         // 1 unit
    sng.song(0).track(1).bar().bar().bar();                   // 16 bytes: 1 unit
    // Six records of 4 bytes make 24, padded to 32.
    sng.song(0).track(2).bar().bar().bar().bar().bar().end(); // 2 units
    sng.song(4).master().bar().end();
    sng.song(9).master().bar().end().bar().end().bar();
    sng.pattern(99).bar().end();
    Opened file(sng.build());

    SngHead head;
    ASSERT_TRUE(file.file.readhead(head));
    EXPECT_TRUE(head.iskorg());
    SngPatParams patparams;
    ASSERT_TRUE(file.file.readpatparams(patparams));
    SngAddressTable adr;
    ASSERT_TRUE(adr.load(file.file));
    EXPECT_EQ(file.file.position(), 3718);
    // The base is where an entry of 0 would lie, here 3718 - 4096 = -378, before the start of the
    // file. Entry 0x103 then gives -378 + 4144 = 3766.
    EXPECT_EQ(adr.base(), 3718 - 16 * 0x100);
    EXPECT_EQ(adr.entryofs(0x103), 3766);
    EXPECT_EQ(adr.trackofs(0, 0), 3718);
    EXPECT_EQ(adr.tracksize(0, 0), 16);
    EXPECT_EQ(adr.trackofs(0, 2), 3718 + 32);
    EXPECT_EQ(adr.tracksize(0, 2), 32);
    // An empty block shares its entry with the next one, and a size is the distance between the
    // two.
    EXPECT_EQ(adr.tracksize(0, 3), 0);
    EXPECT_EQ(adr.tracksize(4, 16), 16); // measured to song 5, track 0
    EXPECT_EQ(adr.trackofs(5, 0), adr.trackofs(4, 16) + 16);
    EXPECT_EQ(adr.tracksize(9, 16), 32); // measured to pattern 0
    EXPECT_EQ(adr.patternofs(0), adr.trackofs(9, 16) + 32);
    EXPECT_EQ(adr.patternsize(99), 16); // measured to the end entry
    // The table has 10 * 17 track entries and 100 pattern entries, so index 270 is the closing
    // entry that gives pattern 99 its size.
    EXPECT_EQ(adr.patternofs(99) + 16, 3718 + 16 * (adr.entry(270) - 0x100));
}

TEST(SngAddressTable, NegativeSizesAndWrapAround) {
    sngcomposer::SngComposer sng;
    // The first entry is the largest possible and the second is 0, which gives the widest distance
    // in both directions. Differences must be taken in a signed type wider than 16 bits, or -16 *
    // 0xFFFF would come out as a small positive size.
    sng.firstentry(0xFFFF).overrideentry(sngcomposer::trackentry(0, 1), 0);
    Opened file(sng.build());
    // read() takes the table from the cursor, so the cursor must first be put at the table's
    // offset.
    file.file.seek(3176);
    SngAddressTable adr;
    adr.read(file.file);
    EXPECT_EQ(adr.trackofs(0, 0), 3718);
    EXPECT_EQ(adr.tracksize(0, 0), -16 * 0xFFFF);
    EXPECT_EQ(adr.trackofs(0, 1), 3718 - 16 * 0xFFFF);
    EXPECT_EQ(adr.tracksize(0, 1), 16 * 0xFFFF);
}

TEST(SngAddressTable, RangeChecks) {
    SngAddressTable adr;
    EXPECT_EXIT(adr.patternofs(100), testing::ExitedWithCode(3), "patno >= 0 && patno < 100");
    EXPECT_EXIT(adr.patternsize(-1), testing::ExitedWithCode(3), "patno >= 0 && patno < 100");
    EXPECT_EXIT(adr.trackofs(10, 0), testing::ExitedWithCode(3), "songno >= 0 && songno < 10");
    // Track 16, the master track, is still valid; 17 is the first number refused.
    EXPECT_EXIT(adr.tracksize(0, 17), testing::ExitedWithCode(3), "trackno >= 0 && trackno <= 16");
    // A hundred bytes cannot fill the table of 271 two-byte entries, so the read comes up short.
    Opened empty(Bytes(100, 0));
    EXPECT_EXIT(adr.read(empty.file), testing::ExitedWithCode(3),
                "fread\\(&adr_, 1, sizeof\\(SNGADR\\), f\\) == sizeof\\(SNGADR\\)");
}

TEST(SngParam, Fields) {
    sngcomposer::SngComposer sng;
    // Program 130 does not fit in seven bits, so it shows that the whole value survives. The
    // effects byte 0x21 splits into reverb 1 from the low half and chorus 2 from the high half.
    sng.song(7).name("BLUE").tempo(95).channel(3, 9).params(
        3, {.program = 130, .volume = 90, .pan = 20, .effects = 0x21, .altmapping = true});
    Opened file(sng.build());
    SngParam param;
    ASSERT_TRUE(file.file.readparam(7, param));
    EXPECT_EQ(param.name(), "BLUE");
    EXPECT_EQ(param.namelength(), 4);
    EXPECT_EQ(param.tempo(), 95);
    EXPECT_EQ(param.channel(3), 9);
    // Only track 3 has the alternative mapping set; track 4 is read as well to show that the flag
    // does not spill over to its neighbour.
    SngTrackParams t = param.trackparams(3);
    EXPECT_EQ(t.program, 130);
    EXPECT_EQ(t.volume, 90);
    EXPECT_EQ(t.pan, 20);
    EXPECT_EQ(t.reverb, 1);
    EXPECT_EQ(t.chorus, 2);
    EXPECT_TRUE(t.altmapping);
    EXPECT_FALSE(param.trackparams(4).altmapping);
}

} // namespace
